// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// ApplyFieldMap from outside: records go in, and the new record is checked
// at offsets the test knows from the layouts of both versions.
#include "records/field_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "record_gaps.h"
#include "record_layout.h"

using namespace std::string_literals;

namespace {

using layout::EightNew;
using layout::EightOld;
using layout::TenNew;
using layout::TenOld;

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
            for (const auto& [at, value] : layout::kConstants)
                EXPECT_EQ(new_->bytes[at], value) << at;
        }
    }
}

// One text field: the old length byte at `oldAt`, the new field of
// `capacity` at `newAt`. The new field must hold the clipped length, that
// many bytes from behind the old length byte, and the template's bytes for
// the rest of its capacity.
struct TextCase {
    const char* what;
    layout::Text field;
    uint8_t oldLength;
};

void PrintTo(const TextCase& c, std::ostream* out) {
    *out << c.what;
}

class CountedStringRowTest : public FieldMapTest, public testing::WithParamInterface<TextCase> {};

TEST_P(CountedStringRowTest, TakesTheClippedLengthFromBehindTheOldLengthByte) {
    const TextCase& c = GetParam();
    const layout::Text& text = c.field;
    SCOPED_TRACE(c.what);
    FillOldWithNoise();
    old_->bytes[text.oldAt] = c.oldLength;
    Apply();
    uint8_t length = std::min(c.oldLength, text.capacity);
    EXPECT_EQ(new_->bytes[text.newAt], length);
    EXPECT_EQ(New(text.newAt + 1, length), Old(text.oldAt + 1, length));
    EXPECT_EQ(New(text.newAt + 1 + length, text.capacity - length),
              Template(text.newAt + 1 + length, text.capacity - length));
}

std::string CaseName(const testing::TestParamInfo<TextCase>& param) {
    return "New" + std::to_string(param.param.field.newAt);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CountedStringRowTest,
    testing::Values(
        TextCase{"length 40 clipped to 30", {3305, 30, 2663}, 40},
        TextCase{"short text keeps the template behind it", {162, 46, 162}, 3},
        TextCase{"empty text writes the length byte only", {6144, 60, 14077}, 0},
        TextCase{"full text", {209, 16, 209}, 16},
        TextCase{"capacity 1, third instance", {1049, 1, 993}, 9},
        TextCase{"ten strings 64 apart from 51 apart, last one", layout::kTexts1934.Entry(9), 50},
        // A long length byte reads on into the next old entry.
        TextCase{"2609 first entry, length 33", layout::kTexts2609.Entry(0), 33},
        TextCase{"2609 last entry, length 255", layout::kTexts2609.Entry(5), 255},
        TextCase{"3165 first entry, length 26", layout::kTexts3165.Entry(0), 26},
        TextCase{"3165 last entry, length 35", layout::kTexts3165.Entry(2), 35},
        TextCase{"10332 second instance, length 57", layout::kTexts10332.Entry(1), 57},
        TextCase{"19356, room 16, length 35", {19356, 35, 16104}, 35},
        TextCase{"ten-entry +0 of entry 3, length 40", {TenNew(3, 0), 50, TenOld(3, 0)}, 40},
        TextCase{"ten-entry +51 of entry 0, length 50", {TenNew(0, 51), 50, TenOld(0, 31)}, 50},
        TextCase{"ten-entry +160 of entry 9, length 50", {TenNew(9, 160), 50, TenOld(9, 122)}, 50},
        TextCase{"eight-entry +17 of entry 7", {EightNew(7, 17), 25, EightOld(7, 17)}, 20},
        TextCase{"string from far behind, 6015", {6015, 46, 16650}, 46},
        TextCase{"last string read, 6062", {6062, 20, 16697}, 255},
        TextCase{"17310 third instance, new step 47 over old step 46", layout::kTexts17310.Entry(2),
                 45}),
    CaseName);

TEST_F(FieldMapTest, OverflowingTextCarriesTheNextOldEntryAndKeepsTheTemplateBehind) {
    // First old entry of the row at 2609: 30 characters fill its own room,
    // then come the second entry's length byte and text.
    PutOld(2399, "\41Harbour Road Depot, Bay 4 East");
    PutOld(2430, "\5North");
    // Ten-entry table, entry 0: a text of 40 at +0 runs into the field at +31.
    PutOld(TenOld(0), "\50Quarterly summary for the regional");
    PutOld(TenOld(0, 31), "\6Report");
    Apply();

    EXPECT_EQ(New(2609, 34), "\41Harbour Road Depot, Bay 4 East\5No");
    EXPECT_EQ(New(2643, 2), Template(2643, 2));
    EXPECT_EQ(New(2661, 6), "\5North");
    EXPECT_EQ(New(2667, 30), Template(2667, 30));

    EXPECT_EQ(New(TenNew(0), 41), "\50Quarterly summary for the regi\6Report\0\0\0"s);
    EXPECT_EQ(New(TenNew(0, 41), 10), Template(TenNew(0, 41), 10));
    EXPECT_EQ(New(TenNew(0, 51), 7), "\6Report");
}

// A run of new bytes that must be a copy of a run of old bytes.
using Move = layout::Run;

// Each run in turn: marker bytes at the old run, on an old record of zeros,
// must arrive at the new run; a byte taken from anywhere else arrives as 0.
class MoveTest : public FieldMapTest {
  protected:
    void ExpectCopied(std::span<const Move> moves) {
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
    // The block at 368 reads through old 269, not 261; the one at 284
    // through old 345.
    ExpectCopied(layout::kOverlappingBlocks);
    ExpectCopied(std::vector<Move>{
        {392, 262, 8},  // old 262 to 269 again, via the block at 368
        {347, 325, 5},  // old 325 to 329 inside the block at 284, as at 400 on their own
        {353, 331, 15},
    });
    ExpectCopied(layout::kValuesFrom226);
}

TEST_F(MoveTest, ReorderedSingleBytesComeFromTheirOwnOldOffsets) {
    ExpectCopied(layout::kSingleBytes);
}

TEST_F(MoveTest, ReorderedAndFarValuesLandInTheirNewPlaces) {
    ExpectCopied(layout::kFarValues);
}

TEST_F(MoveTest, TenEntryFieldsArriveInTheNewOrder) {
    for (int k : {0, 4, 9}) {
        SCOPED_TRACE(testing::Message() << "entry " << k);
        std::vector<Move> moves;
        for (const Move& value : layout::kTenEntryValues)
            moves.push_back({TenNew(k, value.newAt), TenOld(k, value.oldAt), value.count});
        ExpectCopied(moves);
    }
}

TEST_F(FieldMapTest, TenEntryTextsComeFromTheirOldPlaces) {
    for (int k : {0, 9}) {
        const uint16_t newEntry = TenNew(k);
        const uint16_t oldEntry = TenOld(k);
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
        if (n == 1887 || n == 16650) {  // the constants that are not 0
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
