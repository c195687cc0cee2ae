// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// The record layouts as the tests know them: the new bytes that no field of
// the map writes, and the old bytes it reads, typed in from the layouts of
// both versions (never taken from the map's tables).
#pragma once

#include <stdint.h>

#include <ostream>
#include <vector>

struct ByteRange {
    uint16_t first;
    uint16_t last;  // inclusive
    bool operator==(const ByteRange&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const ByteRange& range) {
    return out << range.first << ".." << range.last;
}

// Adds `count` ranges [first + step*i, last + step*i].
inline void AddRepeated(std::vector<ByteRange>& ranges, uint16_t first, uint16_t last,
                        uint16_t step, int count) {
    for (int i = 0; i < count; ++i)
        ranges.push_back({uint16_t(first + step * i), uint16_t(last + step * i)});
}

// New bytes 20 to 6255 that keep the template's value.
inline std::vector<ByteRange> UnwrittenLow() {
    std::vector<ByteRange> r = {{228, 228},   {255, 280},   {282, 282},   {403, 403},
                                {1860, 1860}, {1863, 1863}, {1868, 1868}, {1881, 1881},
                                {1882, 1882}, {1894, 1894}, {1897, 1897}};
    AddRepeated(r, 1921, 1933, 64, 10);  // in front of each of the ten strings at 1934
    r.push_back({2593, 2608});
    AddRepeated(r, 2645, 2660, 52, 5);  // behind the first five strings at 2609
    r.insert(r.end(), {{2905, 3164},
                       {3201, 3216},
                       {3253, 3268},
                       {3420, 3461},
                       {3770, 4004},
                       {4966, 5145},
                       {5864, 5884},
                       {5924, 5936},
                       {6232, 6232}});
    return r;
}

// New bytes 6256 to 21481 that keep the template's value.
inline std::vector<ByteRange> UnwrittenHigh() {
    std::vector<ByteRange> r = {{9414, 10102},  {10104, 10150}, {10500, 10552}, {10715, 10876},
                                {13947, 13956}, {16167, 16608}, {16651, 16652}, {16678, 16689},
                                {16694, 16696}, {16700, 16700}};
    AddRepeated(r, 16702 + 56, 16702 + 59, 60, 8);  // the tail of each 60-byte entry
    r.insert(r.end(), {{17278, 17309},
                       {17356, 17356},
                       {17403, 17403},
                       {17450, 17684},
                       {17698, 18387},
                       {19015, 19061},
                       {19392, 19394},
                       {19706, 19746},
                       {19838, 20878},
                       {20881, 21481}});
    return r;
}

// Old bytes read by the fields that land in new bytes 20 to 6255, each text
// counted with its full new capacity.
inline std::vector<ByteRange> ReadByLow() {
    return {{20, 235},      {237, 1835},    {1837, 1852},  {1854, 3085},
            {3087, 4764},   {4786, 4869},   {4871, 4893},  {14077, 14197},
            {14199, 14259}, {16627, 16628}, {16650, 16717}};
}

// Old bytes read by the fields that land in new bytes 6256 to 21481.
inline std::vector<ByteRange> ReadByHigh() {
    std::vector<ByteRange> r = {{4894, 8051}, {8517, 9001}, {9033, 12102}};
    AddRepeated(r, 12103, 12103 + 172, 190, 10);  // +0 to +172 of each 190-byte entry
    r.insert(r.end(), {{14003, 14043},
                       {14045, 14076},
                       {14269, 14717},
                       {14719, 14719},
                       {14721, 14965},
                       {15226, 15852},
                       {15912, 16626},
                       {16720, 16720}});
    return r;
}

// Old bytes 20 to 16776 that nothing reads.
inline std::vector<ByteRange> UnreadOld() {
    std::vector<ByteRange> r = {{236, 236},   {1836, 1836}, {1853, 1853}, {3086, 3086},
                                {4765, 4785}, {4870, 4870}, {8052, 8516}, {9002, 9032}};
    AddRepeated(r, 12103 + 173, 12103 + 189, 190, 10);  // +173 to +189 of each entry
    r.insert(r.end(), {{14044, 14044},
                       {14198, 14198},
                       {14260, 14268},
                       {14718, 14718},
                       {14720, 14720},
                       {14966, 15225},
                       {15853, 15911},
                       {16629, 16649},
                       {16718, 16719},
                       {16721, 16776}});
    return r;
}

// Marks the bytes of `ranges` in a map of `size` flags.
inline std::vector<bool> Marked(const std::vector<ByteRange>& ranges, size_t size) {
    std::vector<bool> marks(size, false);
    for (const ByteRange& range : ranges)
        for (size_t i = range.first; i <= range.last; ++i) marks.at(i) = true;
    return marks;
}

// The maximal runs of flags equal to `value` within [first, last].
inline std::vector<ByteRange> RunsOf(const std::vector<bool>& marks, uint16_t first, uint16_t last,
                                     bool value = true) {
    std::vector<ByteRange> runs;
    for (size_t i = first; i <= last; ++i) {
        if (marks[i] != value)
            continue;
        if (!runs.empty() && runs.back().last + 1u == i)
            runs.back().last = uint16_t(i);
        else
            runs.push_back({uint16_t(i), uint16_t(i)});
    }
    return runs;
}

// `ranges` as maximal runs, so that lists typed with adjacent pieces compare
// equal to computed ones.
inline std::vector<ByteRange> Normalized(const std::vector<ByteRange>& ranges, size_t size) {
    return RunsOf(Marked(ranges, size), 0, uint16_t(size - 1));
}
