// SPDX-License-Identifier: MIT
// The two row tables of the field map, checked as data against the rules the
// map must keep and against the record layouts of both versions.
#include <gtest/gtest.h>

#include <vector>

#include "record_gaps.h"
#include "records/field_map.h"

namespace {

// The new bytes one instance of a row writes.
uint16_t NewWidth(const FieldMapRow& row) {
    switch (row.kind) {
        case kValue8:
        case kConstant:
            return 1;
        case kValue16:
            return 2;
        case kValue32:
            return 4;
        case kSingleBytes:
        case kRawBlock:
            return row.size;
        case kCountedString:
            return uint16_t(row.size + 1);
    }
    return 0;
}

// The old bytes one instance may read: a text with its largest length, that is
// its full new capacity; a constant reads nothing.
uint16_t OldWidth(const FieldMapRow& row) {
    return row.kind == kConstant ? 0 : NewWidth(row);
}

struct Instance {
    const FieldMapRow* row;
    uint32_t newAt;
    uint32_t oldAt;
};

std::vector<Instance> InstancesOf(const FieldMapTable& table) {
    std::vector<Instance> instances;
    for (uint16_t r = 0; r < table.count; ++r) {
        const FieldMapRow& row = table.rows[r];
        for (uint32_t i = 0; i < row.repeat; ++i)
            instances.push_back(
                {&row, row.newOffset + i * row.newStep, row.oldOffset + i * row.oldStep});
    }
    return instances;
}

const FieldMapTable* const kTables[] = {&kFieldMapLow, &kFieldMapHigh};

TEST(FieldMapTablesTest, RowsAreWellFormedAndListedByNewOffset) {
    for (const FieldMapTable* table : kTables) {
        ASSERT_GT(table->count, 0);
        for (uint16_t r = 0; r < table->count; ++r) {
            const FieldMapRow& row = table->rows[r];
            SCOPED_TRACE(testing::Message() << "row at new " << row.newOffset);
            if (r > 0) {
                EXPECT_LT(table->rows[r - 1].newOffset, row.newOffset);
            }
            EXPECT_GE(row.repeat, 1);
            if (row.repeat > 1) {
                EXPECT_GE(row.newStep, NewWidth(row)) << "instances overlap";
                EXPECT_GT(row.oldStep, 0);
            }
            switch (row.kind) {
                case kValue8:
                case kValue16:
                case kValue32:
                    EXPECT_EQ(row.size, 0);
                    break;
                case kSingleBytes:
                case kRawBlock:
                    EXPECT_GE(row.size, 1);
                    break;
                case kCountedString:
                    EXPECT_GE(row.size, 1);
                    EXPECT_LE(row.size, 255);
                    break;
                case kConstant:
                    EXPECT_LE(row.size, 255);
                    EXPECT_EQ(row.oldOffset, kNoOldOffset);
                    EXPECT_EQ(row.repeat, 1);
                    break;
            }
            if (row.kind != kConstant) {
                EXPECT_NE(row.oldOffset, kNoOldOffset);
            }
        }
    }
}

TEST(FieldMapTablesTest, EveryNewByteHasAtMostOneSourceOutsideTheHeader) {
    std::vector<int> writers(kRecord300Size, 0);
    const uint32_t tableFirst[] = {20, 6256};
    const uint32_t tableLast[] = {6255, 21481};
    for (int t = 0; t < 2; ++t) {
        for (const Instance& instance : InstancesOf(*kTables[t])) {
            uint32_t last = instance.newAt + NewWidth(*instance.row) - 1;
            SCOPED_TRACE(testing::Message() << "instance at new " << instance.newAt);
            ASSERT_GE(instance.newAt, tableFirst[t]);
            ASSERT_LE(last, tableLast[t]);
            for (uint32_t n = instance.newAt; n <= last; ++n) ++writers[n];
        }
    }
    for (size_t n = 0; n < writers.size(); ++n) EXPECT_LE(writers[n], 1) << "new byte " << n;
}

TEST(FieldMapTablesTest, ReadsStayWithinOldBytes20To16720) {
    for (const FieldMapTable* table : kTables) {
        for (const Instance& instance : InstancesOf(*table)) {
            if (instance.row->kind == kConstant)
                continue;
            SCOPED_TRACE(testing::Message() << "instance at new " << instance.newAt);
            EXPECT_GE(instance.oldAt, 20u);
            EXPECT_LE(instance.oldAt + OldWidth(*instance.row) - 1, 16720u);
        }
    }
}

std::vector<bool> WrittenBy(const FieldMapTable& table) {
    std::vector<bool> written(kRecord300Size, false);
    for (const Instance& instance : InstancesOf(table))
        for (uint32_t k = 0; k < NewWidth(*instance.row); ++k) written[instance.newAt + k] = true;
    return written;
}

std::vector<bool> ReadBy(const FieldMapTable& table) {
    std::vector<bool> read(kRecord151Size, false);
    for (const Instance& instance : InstancesOf(table))
        for (uint32_t k = 0; k < OldWidth(*instance.row); ++k) read[instance.oldAt + k] = true;
    return read;
}

TEST(FieldMapTablesTest, NewBytesLeftToTheTemplateAreExactlyTheKnownGaps) {
    EXPECT_EQ(RunsOf(WrittenBy(kFieldMapLow), 20, 6255, false),
              Normalized(UnwrittenLow(), kRecord300Size));
    EXPECT_EQ(RunsOf(WrittenBy(kFieldMapHigh), 6256, 21481, false),
              Normalized(UnwrittenHigh(), kRecord300Size));
}

TEST(FieldMapTablesTest, OldBytesReadAreExactlyTheKnownFields) {
    std::vector<bool> low = ReadBy(kFieldMapLow);
    std::vector<bool> high = ReadBy(kFieldMapHigh);
    EXPECT_EQ(RunsOf(low, 0, kRecord151Size - 1), Normalized(ReadByLow(), kRecord151Size));
    EXPECT_EQ(RunsOf(high, 0, kRecord151Size - 1), Normalized(ReadByHigh(), kRecord151Size));

    std::vector<bool> either(kRecord151Size), both(kRecord151Size);
    for (size_t o = 0; o < either.size(); ++o) {
        either[o] = low[o] || high[o];
        both[o] = low[o] && high[o];
    }
    EXPECT_EQ(RunsOf(either, 20, kRecord151Size - 1, false),
              Normalized(UnreadOld(), kRecord151Size));
    EXPECT_EQ(RunsOf(both, 0, kRecord151Size - 1), std::vector<ByteRange>{});
}

}  // namespace
