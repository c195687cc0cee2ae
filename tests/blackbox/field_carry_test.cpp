// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// A complete upgrade seen from outside, field by field: the program runs on
// a 1.51 record whose fields the test fills itself, and the new record it
// writes is checked at the offsets of both layouts, as the tests know them
// (record_layout.h and the suite's own below), and in every byte that no
// field reaches. Plain and scrambled alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "../records/record_gaps.h"
#include "../records/record_layout.h"
#include "conditions.h"
#include "dosbox_session.h"
#include "file_names.h"
#include "fixtures.h"
#include "program_runner.h"

namespace blackbox {
namespace {

using layout::EightNew;
using layout::EightOld;
using layout::Run;
using layout::TenNew;
using layout::TenOld;

// The runs of the layout that this suite names nowhere else: a value, a
// run of bytes or a block, `count` new bytes from `oldAt` on.
const Run kOwnRuns[] = {
    {20, 20, 6},    // three 16-bit values
    {26, 26, 136},  // block
    {437, 381, 560},      {1026, 970, 4},   {1068, 1012, 792},
    {4006, 3087, 960},                                           // sixteen blocks of 60
    {6205, 4843, 16},     {6236, 4874, 20}, {10553, 8840, 162},  // three blocks of 54
    {10879, 9035, 1640},                                         // two blocks of 820
    {12519, 10675, 1312},                                        // two blocks of 656
    {18581, 15419, 280},
};

// Every run that the new record must carry: the suite's own, the tables of
// the layout, and the values of the first and last entries of both groups.
std::vector<Run> CopiedRuns() {
    std::vector<Run> runs(std::begin(kOwnRuns), std::end(kOwnRuns));
    for (const auto& table :
         {std::span<const Run>(layout::kValuesFrom226),
          std::span<const Run>(layout::kOverlappingBlocks),
          std::span<const Run>(layout::kSingleBytes), std::span<const Run>(layout::kFarValues)})
        runs.insert(runs.end(), table.begin(), table.end());
    for (int k : {0, 9}) {
        for (const Run& value : layout::kTenEntryValues)
            runs.push_back({TenNew(k, value.newAt), TenOld(k, value.oldAt), value.count});
    }
    for (int k : {0, 7}) {
        for (const Run& value : layout::kEightEntryValues)
            runs.push_back({EightNew(k, value.newAt), EightOld(k, value.oldAt), value.count});
    }
    return runs;
}

// A text field, whose old length byte the test sets to `oldLength` (above
// the capacity where the text must be cut).
struct CopiedText {
    layout::Text field;
    uint8_t oldLength;
};

const CopiedText kCopiedTexts[] = {
    {{162, 46, 162}, 3},
    {{1045, 1, 989}, 9},
    {layout::kTexts1934.Entry(0), 50},
    {layout::kTexts1934.Entry(9), 7},
    {layout::kTexts2609.Entry(0), 33},  // runs into the next old entry
    {layout::kTexts2609.Entry(5), 35},
    {layout::kTexts3165.Entry(0), 30},
    {{3305, 30, 2663}, 40},  // cut to the capacity
    {layout::kTexts5146.Entry(14), 12},
    {{5955, 29, 14138}, 29},
    {{6015, 46, 16650}, 46},
    {{6062, 20, 16697}, 20},
    {{6083, 60, 14199}, 0},
    {{6144, 60, 14077}, 60},
    {{10151, 57, 8518}, 20},
    {layout::kTexts10332.Entry(1), 45},  // runs past its old field
    {{TenNew(0, 0), 50, TenOld(0, 0)}, 40},
    {{TenNew(3, 51), 50, TenOld(3, 31)}, 31},
    {{TenNew(9, 160), 50, TenOld(9, 122)}, 50},
    {{EightNew(0, 0), 16, EightOld(0, 0)}, 16},
    {{EightNew(7, 17), 25, EightOld(7, 17)}, 5},
    {{EightNew(4, 45), 8, EightOld(4, 45)}, 8},
    {layout::kTexts17186.Entry(1), 45},
    {layout::kTexts17310.Entry(2), 44},
    {{19356, 35, 16104}, 35},
    {{19813, 24, 16600}, 24},
};

constexpr uint32_t kOldSeed = 0xFFFFFF00;  // wraps when the offset is added

// The old record: the suite's pattern, each probed text given its length.
Bytes OldRecordWithTexts(uint8_t scrambleFlag) {
    Bytes record = OldRecord({});  // plain
    for (const CopiedText& text : kCopiedTexts) record[text.field.oldAt] = text.oldLength;
    // Values that a template could hold by chance would prove nothing.
    for (const auto& [offset, value] : layout::kConstants) record[offset] = uint8_t(value ^ 0x5A);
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
    for (const auto& [offset, value] : layout::kConstants)
        templateRecord[offset] = uint8_t(value ^ 0xA5);
    dir.Write(file_names::kConfig, oldFile);
    dir.Write(file_names::kTemplate, templateRecord);

    RunRequest request;
    request.directory = dir.path();
    if (!runner->Unsupported(Need::kSettableClock))
        request.timeOfDay = "08:15:42.07";
    const RunResult result = runner->Run(request);
    ASSERT_TRUE(result.started) << result.problem;
    ASSERT_TRUE(result.exited);
    ASSERT_EQ(result.exitStatus, 0) << result.output;

    const DirectoryPicture after = PictureOf(dir.path());
    ASSERT_TRUE(after.count(file_names::kConfig));
    const Bytes written = after.at(file_names::kConfig).content;
    ASSERT_EQ(written.size(), kNewSize);
    EXPECT_EQ(LoadU32(written, 0), RecordChecksumOf(written));
    EXPECT_EQ(written[4], flag);
    const Bytes got = Plain(written);
    const Bytes old = Plain(oldFile);

    for (const layout::Run& field : CopiedRuns()) {
        for (uint16_t i = 0; i < field.count; ++i) {
            ASSERT_EQ(got[field.newAt + i], old[field.oldAt + i])
                << NewByte(uint16_t(field.newAt + i)) << " from old byte " << field.oldAt + i;
        }
    }
    for (const auto& [text, oldLength] : kCopiedTexts) {
        const uint8_t length = std::min(oldLength, text.capacity);
        ASSERT_EQ(got[text.newAt], length) << "length byte, " << NewByte(text.newAt);
        for (uint16_t i = 1; i <= text.capacity; ++i) {
            const uint8_t expected =
                i <= length ? old[text.oldAt + i] : templateRecord[text.newAt + i];
            ASSERT_EQ(got[text.newAt + i], expected)
                << "character " << i << " of the text at " << NewByte(text.newAt);
        }
    }
    for (const auto& [offset, value] : layout::kConstants)
        EXPECT_EQ(got[offset], value) << NewByte(offset);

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
