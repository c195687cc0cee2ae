// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// Where the shared settings stand in both record layouts, as the tests know
// them: typed in from the layouts of both versions (never taken from the
// map's tables), for the tests of the map and of the whole program alike.
#pragma once

#include <stdint.h>

namespace layout {

// A run of `count` new bytes that is a copy of the old bytes from `oldAt`.
struct Run {
    uint16_t newAt;
    uint16_t oldAt;
    uint16_t count;
};

// A text field: its length byte at `newAt` in the new record, a room of
// `capacity` characters behind it, and the old length byte at `oldAt`.
struct Text {
    uint16_t newAt;
    uint8_t capacity;
    uint16_t oldAt;
};

// Entry k of the ten-entry group: new 13957 + 221k, old 12103 + 190k; of the
// eight-entry group: new 16702 + 60k, old 14269 + 56k. `at` is the offset
// within the entry.
constexpr uint16_t TenNew(int k, int at = 0) {
    return uint16_t(13957 + 221 * k + at);
}
constexpr uint16_t TenOld(int k, int at = 0) {
    return uint16_t(12103 + 190 * k + at);
}
constexpr uint16_t EightNew(int k, int at = 0) {
    return uint16_t(16702 + 60 * k + at);
}
constexpr uint16_t EightOld(int k, int at = 0) {
    return uint16_t(14269 + 56 * k + at);
}

// Rows of texts whose entries stand `newStep` apart in the new record and
// `oldStep` apart in the old one.
struct TextRow {
    uint16_t newFirst;
    uint16_t newStep;
    uint8_t capacity;
    uint16_t oldFirst;
    uint16_t oldStep;

    constexpr Text Entry(int i) const {
        return {uint16_t(newFirst + newStep * i), capacity, uint16_t(oldFirst + oldStep * i)};
    }
};
inline constexpr TextRow kTexts1934 = {1934, 64, 50, 1857, 51};  // ten entries
// Old entries 31 and 26 bytes apart under a capacity of 35: a long length
// byte reads on into the next old entry.
inline constexpr TextRow kTexts2609 = {2609, 52, 35, 2399, 31};
inline constexpr TextRow kTexts3165 = {3165, 52, 35, 2585, 26};
inline constexpr TextRow kTexts5146 = {5146, 47, 46, 4047, 47};
inline constexpr TextRow kTexts10332 = {10332, 58, 57, 8699, 58};
inline constexpr TextRow kTexts17186 = {17186, 46, 45, 14723, 46};
inline constexpr TextRow kTexts17310 = {17310, 47, 45, 14815, 46};  // steps 47 over 46

// Single new bytes that hold a constant whatever the inputs.
struct Constant {
    uint16_t at;
    uint8_t value;
};
inline constexpr Constant kConstants[] = {{1887, 1}, {4005, 0}, {16650, 1}};

// The values from new 226 to 283: the first two taken from behind the
// fields that follow them in the old record.
inline constexpr Run kValuesFrom226[] = {{226, 328, 2}, {229, 331, 17}, {246, 226, 6},
                                         {252, 232, 2}, {254, 234, 1},  {281, 235, 1},
                                         {283, 237, 1}};

// Two blocks that both read old 262 to 269, and a value that the first
// block reads too.
inline constexpr Run kOverlappingBlocks[] = {{368, 238, 32}, {284, 262, 84}, {400, 325, 3}};

// The one-byte fields at new 1861 to 1920, in an order of their own; the
// last two from the far end of the old record.
inline constexpr Run kSingleBytes[] = {
    {1861, 1840, 1}, {1862, 1854, 1},  {1864, 1804, 1},  {1865, 1807, 1}, {1866, 1833, 1},
    {1867, 1838, 1}, {1869, 1820, 1},  {1870, 1848, 1},  {1871, 1846, 1}, {1872, 1811, 1},
    {1873, 1816, 1}, {1874, 1852, 1},  {1875, 1823, 1},  {1876, 1828, 1}, {1877, 1842, 1},
    {1878, 1815, 1}, {1879, 1856, 1},  {1880, 1827, 1},  {1883, 1818, 1}, {1884, 1826, 1},
    {1885, 1821, 1}, {1886, 1829, 1},  {1888, 1847, 1},  {1889, 1824, 1}, {1890, 1825, 1},
    {1891, 1814, 1}, {1892, 1834, 1},  {1893, 1835, 1},  {1895, 1839, 1}, {1896, 1845, 1},
    {1898, 1806, 1}, {1899, 1841, 1},  {1900, 1819, 1},  {1901, 1812, 1}, {1902, 1813, 1},
    {1903, 1830, 1}, {1904, 1831, 1},  {1905, 1832, 1},  {1906, 1849, 1}, {1907, 1808, 1},
    {1908, 1817, 1}, {1909, 1810, 1},  {1910, 1822, 1},  {1911, 1844, 1}, {1912, 1851, 1},
    {1913, 1855, 1}, {1914, 1843, 1},  {1915, 1809, 1},  {1916, 1805, 1}, {1917, 1850, 1},
    {1918, 1837, 1}, {1919, 16627, 1}, {1920, 16628, 1},
};

// A long block, and values around the eight-entry group and behind it,
// read from all over the old record.
inline constexpr Run kFarValues[] = {
    {6256, 4894, 3156}, {16609, 14003, 1}, {16610, 14004, 39}, {16649, 14043, 1}, {16659, 14055, 1},
    {16660, 14059, 8},  {16674, 14073, 4}, {16690, 14045, 4},  {16697, 14058, 1}, {16698, 14056, 2},
    {16701, 16720, 1},  {17182, 14717, 1}, {17183, 14719, 1},  {19214, 16227, 1}, {20879, 16625, 2},
};

// The values of an entry of each group, by their offsets within it.
inline constexpr Run kTenEntryValues[] = {{211, 112, 10}, {152, 153, 8}};
inline constexpr Run kEightEntryValues[] = {{43, 43, 2}, {54, 54, 2}};

}  // namespace layout
