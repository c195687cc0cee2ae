// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// The two row tables of the field map, checked as data against the rules the
// map must keep and against the record layouts of both versions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "record_gaps.h"
#include "records/field_map.h"

namespace {

// The new bytes one instance of a row writes.
uint16_t NewWidth(const FieldMapRow& row) {
    // There is no default, so a compiler that warns about unhandled enumerators can point here
    // when a kind is added.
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
            // One more for the length byte: a text of capacity 12 takes 13 bytes.
            return uint16_t(row.size + 1);
    }
    return 0;
}

// The old bytes one instance may read: a text with its largest length, that is
// its full new capacity; a constant reads nothing.
uint16_t OldWidth(const FieldMapRow& row) {
    return row.kind == kConstant ? 0 : NewWidth(row);
}

// One repetition of a row with its offsets worked out. The row pointer refers into the table
// itself. For a constant, oldAt comes from kNoOldOffset and is no position in the old record, so
// it must not be used to read.
struct Instance {
    const FieldMapRow* row;
    uint32_t newAt;
    uint32_t oldAt;
};

// Unrolls the repeats, so the checks below need not deal with steps. A row at new offset 100 with
// step 13 and repeat 3 gives instances at 100, 113 and 126. A repeat of 0 would give none, which
// is why the row check demands at least 1.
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

// The order matters: the header test pairs entry 0 and entry 1 with its own bounds by index.
const FieldMapTable* const kTables[] = {&kFieldMapLow, &kFieldMapHigh};

TEST(FieldMapTablesTest, RowsAreWellFormedAndListedByNewOffset) {
    for (const FieldMapTable* table : kTables) {
        ASSERT_GT(table->count, 0);
        for (uint16_t r = 0; r < table->count; ++r) {
            const FieldMapRow& row = table->rows[r];
            SCOPED_TRACE(testing::Message() << "row at new " << row.newOffset);
            if (r > 0) {
                // Strictly rising, so two rows cannot start at the same byte. Only first instances
                // are compared here; overlap between repeated rows is left to the count of writers
                // per byte.
                EXPECT_LT(table->rows[r - 1].newOffset, row.newOffset);
            }
            EXPECT_GE(row.repeat, 1);
            if (row.repeat > 1) {
                // A step wider than the instance is allowed and leaves a gap between repeats. For
                // a text of capacity 12 the step must be at least 13.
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
                    // The length is held in one byte, so no capacity above 255 can be expressed.
                    EXPECT_LE(row.size, 255);
                    break;
                case kConstant:
                    EXPECT_EQ(row.size, 0);
                    EXPECT_EQ(row.oldOffset, kNoOldOffset);
                    EXPECT_EQ(row.repeat, 1);
                    break;
            }
            if (row.kind != kConstant) {
                EXPECT_NE(row.oldOffset, kNoOldOffset);
                EXPECT_EQ(row.value, 0) << "only a constant has a value";
            }
        }
    }
}

TEST(FieldMapTablesTest, EveryNewByteHasAtMostOneSourceOutsideTheHeader) {
    // Shared by both tables, so a byte written once by each of them is caught as well.
    std::vector<int> writers(kRecord300Size, 0);
    const uint32_t tableFirst[] = {20, 6256};
    const uint32_t tableLast[] = {6255, 21481};
    for (int t = 0; t < 2; ++t) {
        for (const Instance& instance : InstancesOf(*kTables[t])) {
            // The last byte is inclusive: a four-byte value at 20 ends at 23.
            uint32_t last = instance.newAt + NewWidth(*instance.row) - 1;
            SCOPED_TRACE(testing::Message() << "instance at new " << instance.newAt);
            // These two must be ASSERTs: they stop the test before the loop below could index
            // outside the counters.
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
            // Uses the full capacity of a text, since its length byte may claim that much:
            // capacity 12 at old byte 100 reads up to byte 112.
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

// A constant has an old width of 0, so its inner loop does not run and its oldAt is never used as
// an index.
std::vector<bool> ReadBy(const FieldMapTable& table) {
    std::vector<bool> read(kRecord151Size, false);
    for (const Instance& instance : InstancesOf(table))
        for (uint32_t k = 0; k < OldWidth(*instance.row); ++k) read[instance.oldAt + k] = true;
    return read;
}

// Compares in both directions: a row that stops writing a byte adds to the gaps, and one that
// grows into a gap shrinks them. Either way the expected ranges must be changed together with the
// table.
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
    // Starts at 20, so the header does not count as unread.
    EXPECT_EQ(RunsOf(either, 20, kRecord151Size - 1, false),
              Normalized(UnreadOld(), kRecord151Size));
    // No old byte may feed both tables. Two rows of one table reading the same byte would not show
    // here, because each table's reads are merged into flags first.
    EXPECT_EQ(RunsOf(both, 0, kRecord151Size - 1), std::vector<ByteRange>{});
}

// The program applies a plan that the compiler derives from the rows. Here
// the rows themselves are carried out one instance at a time, as they read,
// and both must give the same new record, whatever the old bytes hold.
void ApplyRowsOneByOne(const uint8_t* oldBytes, uint8_t* newBytes) {
    // The order of tables and rows does not affect the result, because no new byte has two
    // writers.
    for (const FieldMapTable* table : kTables) {
        for (const Instance& instance : InstancesOf(*table)) {
            const FieldMapRow& row = *instance.row;
            uint8_t* to = newBytes + instance.newAt;
            const uint8_t* from = oldBytes + instance.oldAt;
            if (row.kind == kConstant) {
                to[0] = row.value;
            } else if (row.kind == kCountedString) {
                // A length byte of 200 with capacity 12 stores 12, and 12 characters follow. A
                // length of 5 copies five and leaves the template's bytes behind them.
                uint8_t length = std::min<uint8_t>(from[0], uint8_t(row.size));
                to[0] = length;
                std::memcpy(to + 1, from + 1, length);
            } else {
                std::memcpy(to, from, NewWidth(row));
            }
        }
    }
}

// Runs both ways of applying the map from the same old record and the same starting new record, so
// any difference comes from the map alone.
TEST(FieldMapTablesTest, ApplyFieldMapDoesWhatTheRowsSay) {
    auto old = std::make_unique<ConfigRecord151>();
    auto expected = std::make_unique<ConfigRecord300>();
    auto actual = std::make_unique<ConfigRecord300>();
    // Noise gives every text a length byte of its own, some above the
    // capacity; FF gives all of them their full capacity, 0 none.
    const int kFills[] = {-1, 0x00, 0xFF};
    // A negative fill selects the noise; the others fill the whole old record with that byte.
    for (int fill : kFills) {
        SCOPED_TRACE(fill);
        uint32_t state = 99;
        for (size_t i = 0; i < kRecord151Size; ++i) {
            state = state * 1103515245u + 12345u;
            old->bytes[i] = fill < 0 ? uint8_t(state >> 16) : uint8_t(fill);
        }
        // Depends on the position, so a byte that should have kept its template value but was
        // written usually differs: byte 0 is 5Ah, byte 1 is 5Bh.
        for (size_t i = 0; i < kRecord300Size; ++i) expected->bytes[i] = uint8_t(0x5A ^ i);
        *actual = *expected;

        ApplyRowsOneByOne(old->bytes, expected->bytes);
        ApplyFieldMap(*old, *actual);

        // Covers the whole record, so header bytes and gaps that no row writes must come through
        // unchanged too.
        for (size_t n = 0; n < kRecord300Size; ++n) {
            ASSERT_EQ(actual->bytes[n], expected->bytes[n]) << "new byte " << n;
        }
    }
}

}  // namespace
