// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "records/record.h"

namespace {

// Byte 10 holds the length and bytes 11 to 13 the text. Each failing row departs from the matching
// one in one respect: a length of 2, 4 or 0, lower-case letters, or a different last letter.
TEST(FingerprintTest, MatchesExactlyLengthThreeAndQXJ) {
    struct Case {
        uint8_t bytes[4];
        bool matches;
    };
    const Case cases[] = {
        {{3, 'Q', 'X', 'J'}, true},  {{2, 'Q', 'X', 'J'}, false}, {{4, 'Q', 'X', 'J'}, false},
        {{3, 'q', 'x', 'j'}, false}, {{0, 'Q', 'X', 'J'}, false}, {{3, 'Q', 'X', 'K'}, false},
    };
    auto record = std::make_unique<ConfigRecord151>();
    for (const Case& c : cases) {
        std::memset(record->bytes, 0x55, sizeof record->bytes);
        std::memcpy(record->bytes + 10, c.bytes, 4);
        EXPECT_EQ(FingerprintMatches(*record), c.matches) << int(c.bytes[0]) << c.bytes[1];
    }
}

TEST(FingerprintTest, ReadsNothingBeyondByte13) {
    auto record = std::make_unique<ConfigRecord151>();
    std::memcpy(record->bytes + 10, "\3QXJ", 4);
    for (uint8_t other : {0x00, 0xFF}) {
        // The two fills leave bytes 10 to 13 alone, so the fingerprint set before the loop serves
        // both rounds.
        std::memset(record->bytes + 14, other, sizeof record->bytes - 14);
        std::memset(record->bytes, other, 10);
        EXPECT_TRUE(FingerprintMatches(*record));
    }
}

TEST(CarryOverHeaderTest, CopiesFlagAndByte5AndStampsVersionOnly) {
    auto oldRecord = std::make_unique<ConfigRecord151>();
    auto newRecord = std::make_unique<ConfigRecord300>();
    // 3i + 1 and 5i + 2 differ by the odd number 2i + 1, so even wrapped to 8 bits the records
    // disagree at every offset, and a byte wrongly copied from the same offset shows.
    for (size_t i = 0; i < sizeof oldRecord->bytes; ++i) oldRecord->bytes[i] = uint8_t(i * 3 + 1);
    for (size_t i = 0; i < sizeof newRecord->bytes; ++i) newRecord->bytes[i] = uint8_t(i * 5 + 2);
    oldRecord->bytes[4] = 0x80;
    oldRecord->bytes[5] = 0x17;
    auto before = std::make_unique<ConfigRecord300>(*newRecord);

    CarryOverHeader(*oldRecord, *newRecord);

    EXPECT_EQ(newRecord->bytes[4], 0x80);
    EXPECT_EQ(newRecord->bytes[5], 0x17);
    // The literal is in two pieces because "\53" would be read as one octal escape, not as the
    // length 5 followed by the character 3.
    EXPECT_EQ(std::memcmp(newRecord->bytes + 14,
                          "\5"
                          "3.00 ",
                          6),
              0);
    for (size_t i = 0; i < sizeof newRecord->bytes; ++i) {
        if (i == 4 || i == 5 || (i >= 14 && i <= 19))
            continue;
        ASSERT_EQ(newRecord->bytes[i], before->bytes[i]) << "byte " << i;
    }
}

}  // namespace
