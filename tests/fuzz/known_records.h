// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// Old records and templates whose upgraded record the fuzz oracle knows
// without the program: the body of a 1.51 record comes from a small table
// of plain bodies (all zeros, or zeros but for bytes that no field reads),
// and a template is zero in every byte that the field map writes. The
// upgrade of such a pair is then, byte for byte: the template, the old
// flag and header byte 5, the version stamp, zeros where fields land but
// for the constants, a seed drawn from the time of day and the keystream
// where the old record was scrambled, and the checksum. All of it comes
// from the layouts as the tests know them (record_gaps.h, record_layout.h)
// and the suite's own keystream.
#pragma once

#include <stdint.h>
#include <zlib.h>

#include <cstddef>
#include <optional>
#include <vector>

#include "../records/record_gaps.h"
#include "../records/record_layout.h"
#include "platform/os.h"

namespace known_records {

constexpr size_t kOldSize = 16777;
constexpr size_t kNewSize = 21482;
constexpr size_t kScrambledFrom = 14;  // the keystream covers the rest of the record
constexpr size_t kFieldsFrom = 20;     // the field map reads and writes from here on
// The bodies of the table: 0 all zeros, the others zeros but for noise in
// the bytes that no field reads; the last is kept for the other program's
// saves, so that no file of the directory ever has it.
constexpr uint8_t kBodies = 4;
constexpr uint8_t kNeighbourBody = kBodies - 1;

constexpr uint32_t kSeedOffset = VANTOREL_SEED_OFFSET;

using Bytes = std::vector<uint8_t>;

inline uint32_t LoadU32(const uint8_t* bytes) {
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
           uint32_t{bytes[3]} << 24;
}

// XORs bytes from `from` on (to `size`) with the keystream that starts at
// byte 14 from stored seed `seed`: state * 08088405h + 1, each key byte
// bits 16 to 23 of the new state.
inline void XorKeystream(uint8_t* bytes, size_t from, size_t size, uint32_t seed) {
    uint32_t state = seed + kSeedOffset;
    for (size_t i = kScrambledFrom; i < size; ++i) {
        state = state * 0x08088405u + 1u;
        if (i >= from)
            bytes[i] ^= static_cast<uint8_t>(state >> 16);
    }
}

// The seed of a new scrambled record: the time packed (seconds and
// hundredths above, hours and minutes below), stepped once, its upper half
// modulo 40000.
inline uint32_t SeedAt(const TimeOfDay& time) {
    const uint32_t packed = uint32_t{time.seconds} << 24 | uint32_t{time.hundredths} << 16 |
                            uint32_t{time.hours} << 8 | uint32_t{time.minutes};
    return ((packed * 0x08088405u + 1u) >> 16) % 40000;
}

// The old bytes that no field reads.
inline const std::vector<bool>& Unread() {
    static const std::vector<bool> marks = Marked(UnreadOld(), kOldSize);
    return marks;
}

// Byte `at` of plain body `body`.
inline uint8_t PlainBodyByte(uint8_t body, size_t at) {
    if (body == 0 || !Unread()[at])
        return 0;
    return static_cast<uint8_t>(at * (2 * body + 1) + 17 * body);
}

// A 1.51 record of `size` bytes (at most kOldSize): the 20 bytes of
// `header` as stored, then the plain body `body`, scrambled where the
// header's flag says so under the header's seed.
inline Bytes OldRecord(const uint8_t* header, uint8_t body, size_t size) {
    Bytes record(size);
    for (size_t i = 0; i < size; ++i)
        record[i] = i < kFieldsFrom ? header[i] : PlainBodyByte(body, i);
    if (size > kFieldsFrom && header[4] != 0)
        XorKeystream(record.data(), kFieldsFrom, size, LoadU32(header + 6));
    return record;
}

// The bytes of the new record that the field map writes, from 20 on.
inline const std::vector<bool>& Written() {
    static const std::vector<bool> marks = [] {
        std::vector<bool> gaps = Marked(UnwrittenLow(), kNewSize);
        for (const ByteRange& range : UnwrittenHigh())
            for (size_t i = range.first; i <= range.last; ++i) gaps[i] = true;
        std::vector<bool> written(kNewSize, false);
        for (size_t i = kFieldsFrom; i < kNewSize; ++i) written[i] = !gaps[i];
        return written;
    }();
    return marks;
}

// Makes the first `size` bytes of a template known: zero where the map
// writes.
inline void MakeKnownTemplate(uint8_t* bytes, size_t size) {
    for (size_t i = kFieldsFrom; i < size && i < kNewSize; ++i)
        if (Written()[i])
            bytes[i] = 0;
}

// The record that upgrading `old` (kOldSize bytes) with the template
// `templ` (its first kNewSize bytes) at `time` makes, when both are known;
// nothing otherwise.
inline std::optional<Bytes> Upgraded(const Bytes& old, const Bytes& templ, const TimeOfDay& time) {
    if (old.size() != kOldSize || templ.size() < kNewSize)
        return std::nullopt;
    Bytes plain = old;
    if (plain[4] != 0)
        XorKeystream(plain.data(), kFieldsFrom, kOldSize, LoadU32(&plain[6]));
    std::optional<uint8_t> body;
    for (uint8_t candidate = 0; candidate < kBodies && !body; ++candidate) {
        bool same = true;
        for (size_t i = kFieldsFrom; i < kOldSize && same; ++i)
            same = plain[i] == PlainBodyByte(candidate, i);
        if (same)
            body = candidate;
    }
    if (!body)
        return std::nullopt;
    for (size_t i = kFieldsFrom; i < kNewSize; ++i)
        if (Written()[i] && templ[i] != 0)
            return std::nullopt;

    Bytes record(templ.begin(), templ.begin() + kNewSize);
    record[4] = old[4];
    record[5] = old[5];
    const uint8_t stamp[6] = {5, '3', '.', '0', '0', ' '};
    for (size_t i = 0; i < 6; ++i) record[14 + i] = stamp[i];
    for (const layout::Constant& constant : layout::kConstants)
        record[constant.at] = constant.value;
    if (record[4] != 0) {
        const uint32_t seed = SeedAt(time);
        for (int i = 0; i < 4; ++i) record[6 + i] = static_cast<uint8_t>(seed >> (8 * i));
        XorKeystream(record.data(), kScrambledFrom, kNewSize, seed);
    }
    const uint32_t crc =
        static_cast<uint32_t>(crc32(0L, record.data() + 4, static_cast<uInt>(kNewSize - 4))) ^
        0xFFFFFFFFu;
    for (int i = 0; i < 4; ++i) record[i] = static_cast<uint8_t>(crc >> (8 * i));
    return record;
}

}  // namespace known_records
