// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// ApplyFieldMap from outside: records go in, and the new record is checked
// at offsets the test knows from the layouts of both versions.
#include "records/field_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "record_gaps.h"

using namespace std::string_literals;

namespace {

// Printable, never 0 or 1 and never above 0x7F, so that it differs from
// every constant and from the markers the tests put into the old record.
uint8_t TemplateByte(size_t i) {
    return uint8_t(0x20 + (i * 37 + (i >> 8)) % 0x5F);
}

class FieldMapTest : public testing::Test {
  protected:
    void SetUp() override {
        for (size_t i = 0; i < kRecord300Size; ++i) template_->bytes[i] = TemplateByte(i);
        std::memset(old_->bytes, 0, kRecord151Size);
    }

    // Old bytes that follow no pattern, so that a byte taken from the wrong
    // offset shows.
    void FillOldWithNoise() {
        uint32_t state = 12345;
        for (size_t i = 0; i < kRecord151Size; ++i) {
            state = state * 1103515245u + 12345u;
            old_->bytes[i] = uint8_t(state >> 16);
        }
    }

    void Apply() {
        *new_ = *template_;
        ApplyFieldMap(*old_, *new_);
    }

    void PutOld(uint16_t at, const std::string& bytes) {
        std::memcpy(old_->bytes + at, bytes.data(), bytes.size());
    }
    std::string Old(uint32_t at, uint32_t count) const {
        return std::string(reinterpret_cast<const char*>(old_->bytes + at), count);
    }
    std::string New(uint32_t at, uint32_t count) const {
        return std::string(reinterpret_cast<const char*>(new_->bytes + at), count);
    }
    std::string Template(uint32_t at, uint32_t count) const {
        return std::string(reinterpret_cast<const char*>(template_->bytes + at), count);
    }

    std::unique_ptr<ConfigRecord151> old_ = std::make_unique<ConfigRecord151>();
    std::unique_ptr<ConfigRecord300> template_ = std::make_unique<ConfigRecord300>();
    std::unique_ptr<ConfigRecord300> new_ = std::make_unique<ConfigRecord300>();
};

TEST_F(FieldMapTest, ConstantBytesHoldWhateverTheInputs) {
    for (uint8_t oldFill : {0x00, 0x01, 0xFF}) {
        for (uint8_t templateFill : {0x00, 0x01, 0xFF}) {
            std::memset(old_->bytes, oldFill, kRecord151Size);
            std::memset(template_->bytes, templateFill, kRecord300Size);
            Apply();
            EXPECT_EQ(new_->bytes[1887], 1);
            EXPECT_EQ(new_->bytes[4005], 0);
            EXPECT_EQ(new_->bytes[16650], 1);
        }
    }
}

// One text field: the old length byte at `oldAt`, the new field of
// `capacity` at `newAt`. The new field must hold the clipped length, that
// many bytes from behind the old length byte, and the template's bytes for
// the rest of its capacity.
struct TextCase {
    const char* what;
    uint16_t newAt;
    uint8_t capacity;
    uint16_t oldAt;
    uint8_t oldLength;
};

void PrintTo(const TextCase& c, std::ostream* out) {
    *out << c.what;
}

class CountedStringRowTest : public FieldMapTest, public testing::WithParamInterface<TextCase> {};

TEST_P(CountedStringRowTest, TakesTheClippedLengthFromBehindTheOldLengthByte) {
    const TextCase& c = GetParam();
    SCOPED_TRACE(c.what);
    FillOldWithNoise();
    old_->bytes[c.oldAt] = c.oldLength;
    Apply();
    uint8_t length = std::min(c.oldLength, c.capacity);
    EXPECT_EQ(new_->bytes[c.newAt], length);
    EXPECT_EQ(New(c.newAt + 1, length), Old(c.oldAt + 1, length));
    EXPECT_EQ(New(c.newAt + 1 + length, c.capacity - length),
              Template(c.newAt + 1 + length, c.capacity - length));
}

std::string CaseName(const testing::TestParamInfo<TextCase>& param) {
    return "New" + std::to_string(param.param.newAt);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CountedStringRowTest,
    testing::Values(
        TextCase{"length 40 clipped to 30", 3305, 30, 2663, 40},
        TextCase{"short text keeps the template behind it", 162, 46, 162, 3},
        TextCase{"empty text writes the length byte only", 6144, 60, 14077, 0},
        TextCase{"full text", 209, 16, 209, 16},
        TextCase{"capacity 1, third instance", 1049, 1, 993, 9},
        TextCase{"ten strings 64 apart from 51 apart, last one", 1934 + 9 * 64, 50, 1857 + 9 * 51,
                 50},
        // Old entries 31 and 26 bytes apart under a capacity of 35: a long
        // length byte reads on into the next old entry.
        TextCase{"2609 first entry, length 33", 2609, 35, 2399, 33},
        TextCase{"2609 last entry, length 255", 2609 + 5 * 52, 35, 2399 + 5 * 31, 255},
        TextCase{"3165 first entry, length 26", 3165, 35, 2585, 26},
        TextCase{"3165 last entry, length 35", 3165 + 2 * 52, 35, 2585 + 2 * 26, 35},
        TextCase{"10332 second instance, length 57", 10332 + 58, 57, 8699 + 58, 57},
        TextCase{"19356, room 16, length 35", 19356, 35, 16104, 35},
        TextCase{"ten-entry +0 of entry 3, length 40", 13957 + 3 * 221, 50, 12103 + 3 * 190, 40},
        TextCase{"ten-entry +51 of entry 0, length 50", 13957 + 51, 50, 12103 + 31, 50},
        TextCase{"ten-entry +160 of entry 9, length 50", 13957 + 9 * 221 + 160, 50,
                 12103 + 9 * 190 + 122, 50},
        TextCase{"eight-entry +17 of entry 7", 16702 + 7 * 60 + 17, 25, 14269 + 7 * 56 + 17, 20},
        TextCase{"string from far behind, 6015", 6015, 46, 16650, 46},
        TextCase{"last string read, 6062", 6062, 20, 16697, 255},
        TextCase{"17310 third instance, new step 47 over old step 46", 17310 + 2 * 47, 45,
                 14815 + 2 * 46, 45}),
    CaseName);

TEST_F(FieldMapTest, OverflowingTextCarriesTheNextOldEntryAndKeepsTheTemplateBehind) {
    // First old entry of the row at 2609: 30 characters fill its own room,
    // then come the second entry's length byte and text.
    PutOld(2399, "\41Harbour Road Depot, Bay 4 East");
    PutOld(2430, "\5North");
    // Ten-entry table, entry 0: a text of 40 at +0 runs into the field at +31.
    PutOld(12103, "\50Quarterly summary for the regional");
    PutOld(12103 + 31, "\6Report");
    Apply();

    EXPECT_EQ(New(2609, 34), "\41Harbour Road Depot, Bay 4 East\5No");
    EXPECT_EQ(New(2643, 2), Template(2643, 2));
    EXPECT_EQ(New(2661, 6), "\5North");
    EXPECT_EQ(New(2667, 30), Template(2667, 30));

    EXPECT_EQ(New(13957, 41), "\50Quarterly summary for the regi\6Report\0\0\0"s);
    EXPECT_EQ(New(13957 + 41, 10), Template(13957 + 41, 10));
    EXPECT_EQ(New(13957 + 51, 7), "\6Report");
}

// A run of new bytes that must be a copy of a run of old bytes.
struct Move {
    uint16_t newAt;
    uint16_t oldAt;
    uint16_t count;
};

// Each run in turn: marker bytes at the old run, on an old record of zeros,
// must arrive at the new run; a byte taken from anywhere else arrives as 0.
class MoveTest : public FieldMapTest {
  protected:
    void ExpectCopied(const std::vector<Move>& moves) {
        for (const Move& move : moves) {
            SCOPED_TRACE(testing::Message() << "new " << move.newAt << " from old " << move.oldAt);
            std::memset(old_->bytes, 0, kRecord151Size);
            std::string markers;
            for (uint16_t k = 0; k < move.count; ++k) markers += char(0x80 + k % 0x7F);
            PutOld(move.oldAt, markers);
            Apply();
            EXPECT_EQ(New(move.newAt, move.count), markers);
        }
    }
};

TEST_F(MoveTest, OverlappingBlocksCopyTheSharedOldBytesTwice) {
    ExpectCopied({
        {368, 238, 32},  // through old 269, not 261
        {284, 262, 84},  // through old 345
        {392, 262, 8},   // old 262 to 269 again, via the block at 368
        {347, 325, 5},   // old 325 to 329 inside the block at 284 ...
        {400, 325, 3},   // ... and again on their own
        {226, 328, 2},
        {353, 331, 15},
        {229, 331, 17},
        {246, 226, 6},
        {252, 232, 2},
        {254, 234, 1},
        {281, 235, 1},
        {283, 237, 1},
    });
}

TEST_F(MoveTest, ReorderedSingleBytesComeFromTheirOwnOldOffsets) {
    // new, old: the one-byte fields at new 1861 to 1920.
    const uint16_t pairs[][2] = {
        {1861, 1840}, {1862, 1854}, {1864, 1804}, {1865, 1807},  {1866, 1833},  {1867, 1838},
        {1869, 1820}, {1870, 1848}, {1871, 1846}, {1872, 1811},  {1873, 1816},  {1874, 1852},
        {1875, 1823}, {1876, 1828}, {1877, 1842}, {1878, 1815},  {1879, 1856},  {1880, 1827},
        {1883, 1818}, {1884, 1826}, {1885, 1821}, {1886, 1829},  {1888, 1847},  {1889, 1824},
        {1890, 1825}, {1891, 1814}, {1892, 1834}, {1893, 1835},  {1895, 1839},  {1896, 1845},
        {1898, 1806}, {1899, 1841}, {1900, 1819}, {1901, 1812},  {1902, 1813},  {1903, 1830},
        {1904, 1831}, {1905, 1832}, {1906, 1849}, {1907, 1808},  {1908, 1817},  {1909, 1810},
        {1910, 1822}, {1911, 1844}, {1912, 1851}, {1913, 1855},  {1914, 1843},  {1915, 1809},
        {1916, 1805}, {1917, 1850}, {1918, 1837}, {1919, 16627}, {1920, 16628},
    };
    std::vector<Move> moves;
    for (const auto& pair : pairs) moves.push_back({pair[0], pair[1], 1});
    ExpectCopied(moves);
}

TEST_F(MoveTest, ReorderedAndFarValuesLandInTheirNewPlaces) {
    ExpectCopied({
        {16609, 14003, 1},
        {16610, 14004, 39},
        {16649, 14043, 1},
        {16659, 14055, 1},
        {16660, 14059, 8},
        {16674, 14073, 4},
        {16690, 14045, 4},
        {16697, 14058, 1},
        {16698, 14056, 2},
        {16701, 16720, 1},
        {17182, 14717, 1},
        {17183, 14719, 1},
        {19214, 16227, 1},
        {20879, 16625, 2},
        {6256, 4894, 3156},
    });
}

TEST_F(MoveTest, TenEntryFieldsArriveInTheNewOrder) {
    for (uint16_t k : {0, 4, 9}) {
        uint16_t newEntry = uint16_t(13957 + 221 * k);
        uint16_t oldEntry = uint16_t(12103 + 190 * k);
        SCOPED_TRACE(testing::Message() << "entry " << k);
        ExpectCopied({
            {uint16_t(newEntry + 211), uint16_t(oldEntry + 112), 10},
            {uint16_t(newEntry + 152), uint16_t(oldEntry + 153), 8},
        });
    }
}

TEST_F(FieldMapTest, TenEntryTextsComeFromTheirOldPlaces) {
    for (uint16_t k : {0, 9}) {
        uint16_t newEntry = uint16_t(13957 + 221 * k);
        uint16_t oldEntry = uint16_t(12103 + 190 * k);
        std::memset(old_->bytes, 0, kRecord151Size);
        PutOld(oldEntry + 0, "\5Alpha");
        PutOld(oldEntry + 31, "\4Beta");
        PutOld(oldEntry + 62, "\5Gamma");
        PutOld(oldEntry + 87, "\5Delta");
        PutOld(oldEntry + 122, "\7Epsilon");
        Apply();
        SCOPED_TRACE(testing::Message() << "entry " << k);
        EXPECT_EQ(New(newEntry + 0, 6), "\5Alpha");
        EXPECT_EQ(New(newEntry + 51, 5), "\4Beta");
        EXPECT_EQ(New(newEntry + 102, 6), "\5Gamma");
        EXPECT_EQ(New(newEntry + 127, 6), "\5Delta");
        EXPECT_EQ(New(newEntry + 160, 8), "\7Epsilon");
    }
}

TEST_F(FieldMapTest, UnreadOldBytesChangeNothing) {
    FillOldWithNoise();
    Apply();
    std::string before = New(0, kRecord300Size);
    for (const ByteRange& range : UnreadOld())
        for (uint32_t o = range.first; o <= range.last; ++o) old_->bytes[o] ^= 0xFF;
    Apply();
    EXPECT_TRUE(New(0, kRecord300Size) == before);
}

TEST_F(FieldMapTest, WritesExactlyTheBytesOutsideTheTemplateGaps) {
    // Every old length byte 255: each text writes its whole field. A new byte
    // is written when its value does not depend on the template.
    std::memset(old_->bytes, 0xFF, kRecord151Size);
    std::memset(template_->bytes, 0x00, kRecord300Size);
    Apply();
    std::string withZeros = New(0, kRecord300Size);
    std::memset(template_->bytes, 0xEE, kRecord300Size);
    Apply();
    std::vector<bool> kept(kRecord300Size);
    for (size_t n = 0; n < kRecord300Size; ++n) kept[n] = uint8_t(withZeros[n]) != new_->bytes[n];

    std::vector<ByteRange> gaps = UnwrittenLow();
    for (const ByteRange& range : UnwrittenHigh()) gaps.push_back(range);
    gaps.push_back({0, 19});
    EXPECT_EQ(RunsOf(kept, 0, kRecord300Size - 1), Normalized(gaps, kRecord300Size));
}

TEST_F(FieldMapTest, AllZeroOldRecordWritesZerosAndEmptyTexts) {
    Apply();
    std::vector<bool> gap = Marked(UnwrittenLow(), kRecord300Size);
    for (const ByteRange& range : UnwrittenHigh())
        for (uint32_t n = range.first; n <= range.last; ++n) gap[n] = true;
    for (size_t n = 20; n < kRecord300Size; ++n) {
        uint8_t got = new_->bytes[n];
        if (n == 1887 || n == 16650) {
            EXPECT_EQ(got, 1) << n;
        } else if (gap[n]) {
            ASSERT_EQ(got, TemplateByte(n)) << "gap byte " << n;
        } else {
            // A written value, or a text's length byte (0), or one of the
            // text's characters, which keep the template's bytes.
            ASSERT_TRUE(got == 0 || got == TemplateByte(n)) << "new byte " << n;
        }
    }
    // Texts: only the length byte is written.
    for (uint16_t at : {162, 1005, 1934, 2609, 3305, 6144, 10151, 13957, 16702, 19813}) {
        EXPECT_EQ(new_->bytes[at], 0) << at;
        EXPECT_EQ(New(at + 1, 8), Template(at + 1, 8)) << at;
    }
    // Values and blocks: all zero.
    for (const Move& field : std::vector<Move>{
             {20, 0, 142}, {284, 0, 84}, {6256, 0, 3156}, {16660, 0, 8}, {20879, 0, 2}}) {
        EXPECT_EQ(New(field.newAt, field.count), std::string(field.count, '\0')) << field.newAt;
    }
    EXPECT_EQ(New(0, 20), Template(0, 20)) << "the header is not the map's";
}

}  // namespace
