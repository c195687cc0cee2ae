// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// A complete upgrade seen from outside, field by field: the program runs on
// a 1.51 record whose fields the test fills itself, and the new record it
// writes is checked at the offsets of both layouts, typed in here, and in
// every byte that no field reaches. Plain and scrambled alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "../records/record_gaps.h"
#include "conditions.h"
#include "dosbox_session.h"
#include "fixtures.h"
#include "program_runner.h"

namespace blackbox {
namespace {

// A value, a run of bytes or a block: `width` new bytes from `oldOffset` on.
struct CopiedBytes {
    uint16_t newOffset;
    uint16_t oldOffset;
    uint16_t width;
};

// A text field of capacity `capacity`; the test gives the old field the
// length byte `oldLength` (above the capacity where the text must be cut).
struct CopiedText {
    uint16_t newOffset;
    uint8_t capacity;
    uint16_t oldOffset;
    uint8_t oldLength;
};

// Entry k of the ten-entry group: new 13957 + 221k, old 12103 + 190k; of the
// eight-entry group: new 16702 + 60k, old 14269 + 56k.
constexpr uint16_t TenNew(int k, int x) {
    return uint16_t(13957 + 221 * k + x);
}
constexpr uint16_t TenOld(int k, int y) {
    return uint16_t(12103 + 190 * k + y);
}
constexpr uint16_t EightNew(int k, int x) {
    return uint16_t(16702 + 60 * k + x);
}
constexpr uint16_t EightOld(int k, int y) {
    return uint16_t(14269 + 56 * k + y);
}

const CopiedBytes kCopiedBytes[] = {
    {20, 20, 6},    // three 16-bit values
    {26, 26, 136},  // block
    {226, 328, 2},  // taken from behind the fields that follow
    {229, 331, 17},
    {246, 226, 6},
    {252, 232, 2},
    {254, 234, 1},
    {281, 235, 1},
    {283, 237, 1},
    {284, 262, 84},  // reads old 262 to 269 ...
    {368, 238, 32},  // ... and so does this one
    {400, 325, 3},
    {437, 381, 560},
    {1026, 970, 4},
    {1068, 1012, 792},
    {1861, 1840, 1},  // single bytes in an order of their own
    {1864, 1804, 1},
    {1916, 1805, 1},
    {1918, 1837, 1},
    {1919, 16627, 2},   // from the far end of the old record
    {4006, 3087, 960},  // sixteen blocks of 60
    {6205, 4843, 16},
    {6236, 4874, 20},
    {6256, 4894, 3156},
    {10553, 8840, 162},    // three blocks of 54
    {10879, 9035, 1640},   // two blocks of 820
    {12519, 10675, 1312},  // two blocks of 656
    {TenNew(0, 152), TenOld(0, 153), 8},
    {TenNew(0, 211), TenOld(0, 112), 10},
    {TenNew(9, 152), TenOld(9, 153), 8},
    {TenNew(9, 211), TenOld(9, 112), 10},
    {16609, 14003, 1},
    {16610, 14004, 39},
    {16660, 14059, 8},
    {16690, 14045, 4},
    {16697, 14058, 1},
    {16698, 14056, 2},
    {16701, 16720, 1},
    {EightNew(0, 43), EightOld(0, 43), 2},
    {EightNew(7, 54), EightOld(7, 54), 2},
    {17182, 14717, 1},
    {17183, 14719, 1},
    {18581, 15419, 280},
    {19214, 16227, 1},
    {20879, 16625, 2},
};

const CopiedText kCopiedTexts[] = {
    {162, 46, 162, 3},
    {1045, 1, 989, 9},
    {1934, 50, 1857, 50},
    {1934 + 9 * 64, 50, 1857 + 9 * 51, 7},
    {2609, 35, 2399, 33},  // runs into the next old entry
    {2609 + 5 * 52, 35, 2399 + 5 * 31, 35},
    {3165, 35, 2585, 30},
    {3305, 30, 2663, 40},  // cut to the capacity
    {5146 + 14 * 47, 46, 4047 + 14 * 47, 12},
    {5955, 29, 14138, 29},
    {6015, 46, 16650, 46},
    {6062, 20, 16697, 20},
    {6083, 60, 14199, 0},
    {6144, 60, 14077, 60},
    {10151, 57, 8518, 20},
    {10332 + 58, 57, 8699 + 58, 45},  // runs past its old field
    {TenNew(0, 0), 50, TenOld(0, 0), 40},
    {TenNew(3, 51), 50, TenOld(3, 31), 31},
    {TenNew(9, 160), 50, TenOld(9, 122), 50},
    {EightNew(0, 0), 16, EightOld(0, 0), 16},
    {EightNew(7, 17), 25, EightOld(7, 17), 5},
    {EightNew(4, 45), 8, EightOld(4, 45), 8},
    {17186 + 46, 45, 14723 + 46, 45},
    {17310 + 2 * 47, 45, 14815 + 2 * 46, 44},
    {19356, 35, 16104, 35},
    {19813, 24, 16600, 24},
};

// Single new bytes that hold a constant whatever the inputs.
const std::pair<uint16_t, uint8_t> kConstants[] = {{1887, 1}, {4005, 0}, {16650, 1}};

constexpr uint32_t kOldSeed = 0xFFFFFF00;  // wraps when the offset is added

// The old record: the suite's pattern, each probed text given its length.
Bytes OldRecordWithTexts(uint8_t scrambleFlag) {
    Bytes record = OldRecord({});  // plain
    for (const CopiedText& text : kCopiedTexts) record[text.oldOffset] = text.oldLength;
    // Values that a template could hold by chance would prove nothing.
    for (const auto& [offset, value] : kConstants) record[offset] = uint8_t(value ^ 0x5A);
    record[4] = scrambleFlag;
    record[6] = uint8_t(kOldSeed);
    record[7] = uint8_t(kOldSeed >> 8);
    record[8] = uint8_t(kOldSeed >> 16);
    record[9] = uint8_t(kOldSeed >> 24);
    if (scrambleFlag != 0)
        ApplyKeystream(record, kOldSeed);
    return record;
}

Bytes Plain(Bytes record) {
    if (record[4] != 0)
        ApplyKeystream(record, LoadU32(record, 6));
    return record;
}

std::string NewByte(uint16_t offset) {
    char text[16];
    std::snprintf(text, sizeof text, "new byte %u", offset);
    return text;
}

class FieldCarry
    : public testing::TestWithParam<std::tuple<const ProgramRunner*, uint8_t /*flag*/>> {};

TEST_P(FieldCarry, EverySharedSettingArrivesAtItsNewPlace) {
    const auto [runner, flag] = GetParam();
    if (auto why = runner->Unavailable())
        SKIP_OR_FAIL_UNDER_CI(runner->Name() + ": " + *why);
    ScratchDirectory dir;
    const Bytes oldFile = OldRecordWithTexts(flag);
    Bytes templateRecord = TemplateRecord();
    for (const auto& [offset, value] : kConstants) templateRecord[offset] = uint8_t(value ^ 0xA5);
    dir.Write("VANTOREL.CFG", oldFile);
    dir.Write("UPGRADE.CFG", templateRecord);

    RunRequest request;
    request.directory = dir.path();
    if (!runner->Unsupported(Need::kSettableClock))
        request.timeOfDay = "08:15:42.07";
    const RunResult result = runner->Run(request);
    ASSERT_TRUE(result.started) << result.problem;
    ASSERT_TRUE(result.exited);
    ASSERT_EQ(result.exitStatus, 0) << result.output;

    const DirectoryPicture after = PictureOf(dir.path());
    ASSERT_TRUE(after.count("VANTOREL.CFG"));
    const Bytes written = after.at("VANTOREL.CFG").content;
    ASSERT_EQ(written.size(), kNewSize);
    EXPECT_EQ(LoadU32(written, 0), RecordChecksumOf(written));
    EXPECT_EQ(written[4], flag);
    const Bytes got = Plain(written);
    const Bytes old = Plain(oldFile);

    for (const CopiedBytes& field : kCopiedBytes) {
        for (uint16_t i = 0; i < field.width; ++i) {
            ASSERT_EQ(got[field.newOffset + i], old[field.oldOffset + i])
                << NewByte(uint16_t(field.newOffset + i)) << " from old byte "
                << field.oldOffset + i;
        }
    }
    for (const CopiedText& text : kCopiedTexts) {
        const uint8_t length = std::min(text.oldLength, text.capacity);
        ASSERT_EQ(got[text.newOffset], length) << "length byte, " << NewByte(text.newOffset);
        for (uint16_t i = 1; i <= text.capacity; ++i) {
            const uint8_t expected =
                i <= length ? old[text.oldOffset + i] : templateRecord[text.newOffset + i];
            ASSERT_EQ(got[text.newOffset + i], expected)
                << "character " << i << " of the text at " << NewByte(text.newOffset);
        }
    }
    for (const auto& [offset, value] : kConstants) EXPECT_EQ(got[offset], value) << NewByte(offset);

    std::vector<ByteRange> untouched = UnwrittenLow();
    const std::vector<ByteRange> high = UnwrittenHigh();
    untouched.insert(untouched.end(), high.begin(), high.end());
    untouched.push_back({10, 13});  // the template's fingerprint
    if (flag == 0)
        untouched.push_back({6, 9});  // and its seed, when nothing is scrambled
    for (const ByteRange& range : untouched) {
        for (uint32_t i = range.first; i <= range.last; ++i)
            ASSERT_EQ(got[i], templateRecord[i]) << NewByte(uint16_t(i)) << " keeps the template's";
    }
}

std::string CarryName(const testing::TestParamInfo<FieldCarry::ParamType>& info) {
    return std::get<0>(info.param)->Name() + (std::get<1>(info.param) ? "_Scrambled" : "_Plain");
}

INSTANTIATE_TEST_SUITE_P(Upgrade, FieldCarry,
                         testing::Combine(testing::ValuesIn(AllRunners()),
                                          testing::Values(uint8_t{0}, uint8_t{0x80})),
                         CarryName);

}  // namespace
}  // namespace blackbox
