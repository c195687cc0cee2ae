// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
#include "protect/checksum.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <memory>

#include "protect/keystream.h"

namespace {

// Checks the record checksum against zlib and against fixed values. StoreRecordChecksum fills
// bytes 0 to 3 of a record from the bytes behind them, and StoredChecksum reads those four back,
// low byte first, for comparison. The value is a CRC-32 whose register starts at FFFFFFFFh and is
// stored without the final complement, so it equals zlib's result with every bit inverted. A test
// that changes a record must store the checksum again before reading it.
uint32_t StoredChecksum(const ConfigRecord300& record) {
    return uint32_t(record.bytes[0]) | uint32_t(record.bytes[1]) << 8 |
           uint32_t(record.bytes[2]) << 16 | uint32_t(record.bytes[3]) << 24;
}

// zlib's CRC-32 of the covered bytes, 4 to 21481.
uint32_t StandardCrc32OfCoveredBytes(const ConfigRecord300& record) {
    return uint32_t(crc32(0L, record.bytes + 4, sizeof record.bytes - 4));
}

// The two expected values are complements: 340BC6D9h ^ FFFFFFFFh = CBF43926h. The count of 9
// leaves out the terminating zero of the literal.
TEST(Crc32UpdateTest, NineDigitsGiveComplementOfStandardCrc32) {
    const char digits[] = "123456789";
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < 9; ++i) crc = Crc32Update(uint8_t(digits[i]), crc);
    EXPECT_EQ(crc, 0x340BC6D9u);
    EXPECT_EQ(uint32_t(crc32(0L, reinterpret_cast<const Bytef*>(digits), 9)), 0xCBF43926u);
}

TEST(StoreRecordChecksumTest, ZeroRecordGetsItsValueWhateverBytes0To3Held) {
    const uint8_t before[][4] = {{0, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0xFF}, {0x12, 0x34, 0x56, 0x78}};
    // Low byte first, so these bytes are the value 942B1E68h.
    const uint8_t expected[4] = {0x68, 0x1E, 0x2B, 0x94};
    auto record = std::make_unique<ConfigRecord300>();
    for (const auto& head : before) {
        std::memset(record->bytes, 0, sizeof record->bytes);
        std::memcpy(record->bytes, head, 4);

        StoreRecordChecksum(*record);

        EXPECT_EQ(std::memcmp(record->bytes, expected, 4), 0)
            << std::hex << StoredChecksum(*record);
        for (size_t i = 4; i < sizeof record->bytes; ++i) {
            ASSERT_EQ(record->bytes[i], 0) << "byte " << i;
        }
    }
}

TEST(StoreRecordChecksumTest, EverySingleChangedCoveredByteChangesIt) {
    auto record = std::make_unique<ConfigRecord300>();
    for (size_t i = 0; i < sizeof record->bytes; ++i) record->bytes[i] = uint8_t(i * 13 + 1);
    StoreRecordChecksum(*record);
    const uint32_t baseline = StoredChecksum(*record);
    for (size_t i = 4; i < sizeof record->bytes; ++i) {
        const uint8_t original = record->bytes[i];
        // Flips one bit, chosen by position: byte 13 has bit 5 flipped, 13 % 8. A CRC detects
        // every single-bit change, so no byte can pass or fail by chance.
        record->bytes[i] = uint8_t(original ^ (1u << (i % 8)));
        StoreRecordChecksum(*record);
        ASSERT_NE(StoredChecksum(*record), baseline) << "byte " << i;
        // Put back so that each round differs from the baseline in one covered byte only. Bytes 0
        // to 3 keep the last checksum, which the next store overwrites.
        record->bytes[i] = original;
    }
}

TEST(StoreRecordChecksumTest, IsStandardCrc32OfBytes4To21481Complemented) {
    auto record = std::make_unique<ConfigRecord300>();
    auto check = [&](const char* what) {
        StoreRecordChecksum(*record);
        EXPECT_EQ(StoredChecksum(*record), StandardCrc32OfCoveredBytes(*record) ^ 0xFFFFFFFFu)
            << what;
    };
    std::memset(record->bytes, 0xFF, sizeof record->bytes);
    check("all FF");
    // The shifted term keeps the pattern from repeating every 256 bytes: byte 0 is 0, byte 256 is
    // 2.
    for (size_t i = 0; i < sizeof record->bytes; ++i) record->bytes[i] = uint8_t(i ^ (i >> 7));
    check("pattern");
    // As the run does it: scrambled body and fresh seed first, then the
    // checksum over them.
    record->bytes[4] = 0x80;
    ScrambleRecord300(*record, 17419);
    check("scrambled");
}

}  // namespace
