// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
#include "protect/keystream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "platform/os.h"

namespace {

// The constant the build gives the program.
constexpr uint32_t kSeedOffset = VANTOREL_SEED_OFFSET;

// The suite's own keystream: state * 08088405h + 1, each key byte bits 16 to
// 23 of the new state.
class ReferenceKeystream {
  public:
    explicit ReferenceKeystream(uint32_t start) : state_(start) {}
    uint8_t Next() {
        state_ = state_ * 0x08088405u + 1u;
        return static_cast<uint8_t>(state_ >> 16);
    }

  private:
    uint32_t state_;
};

template <typename Record>
void FillPattern(Record& record) {
    for (size_t i = 0; i < sizeof record.bytes; ++i)
        record.bytes[i] = uint8_t(i * 7 + (i >> 8) + 3);
}

template <typename Record>
void XorReferenceKeystream(Record& record, uint32_t startState) {
    ReferenceKeystream key(startState);
    for (size_t i = 14; i < sizeof record.bytes; ++i) record.bytes[i] ^= key.Next();
}

// The key byte with the given 1-based position in the keystream.
uint8_t ReferenceKeyByte(uint32_t startState, size_t position) {
    ReferenceKeystream key(startState);
    uint8_t byte = 0;
    for (size_t n = 0; n < position; ++n) byte = key.Next();
    return byte;
}

TEST(KeystreamGeneratorTest, StepsFromStateZero) {
    KeystreamGenerator generator{0};
    EXPECT_EQ(generator.NextRandom(256), 0);
    EXPECT_EQ(generator.state, 1u);
    EXPECT_EQ(generator.NextRandom(256), 8);
    EXPECT_EQ(generator.state, 0x08088406u);
    EXPECT_EQ(generator.NextRandom(256), 109);
}

TEST(KeystreamGeneratorTest, ResultIsUpperHalfModuloRangeAndEveryCallSteps) {
    struct Case {
        uint32_t start;
        uint16_t range;
        uint16_t result;
        uint32_t after;
    };
    const Case cases[] = {
        {0x00000000u, 0, 0, 0x00000001u},         {0x00000000u, 1, 0, 0x00000001u},
        {0x12345678u, 0, 0, 0xCB5B9059u},         {0x12345678u, 1, 0, 0xCB5B9059u},
        {0x12345678u, 40000, 12059, 0xCB5B9059u},  // upper half CB5B = 52059
        {0x3BF00AD7u, 65535, 0, 0xFFFF1234u},     {0x3BF00AD7u, 256, 0xFF, 0xFFFF1234u},
        {0x3BF00AD7u, 0, 0, 0xFFFF1234u},         {0x165B0D2Fu, 40000, 17419, 0x440B7DECu},
    };
    for (const Case& c : cases) {
        KeystreamGenerator generator{c.start};
        EXPECT_EQ(generator.NextRandom(c.range), c.result) << std::hex << c.start << " " << c.range;
        EXPECT_EQ(generator.state, c.after) << std::hex << c.start << " " << c.range;
    }
}

TEST(NewSeedFromTimeTest, IsFirstDrawBelow40000FromThePackedTime) {
    // The state packs seconds and hundredths into the upper half, hours and
    // minutes into the lower; the seed is the upper half of the next state
    // modulo 40000.
    struct Case {
        TimeOfDay time;
        uint32_t state;
    };
    const Case cases[] = {
        {{13, 47, 22, 91}, 0x165B0D2Fu}, {{0, 0, 0, 0}, 0x00000000u},
        {{23, 59, 59, 99}, 0x3B63173Bu}, {{0, 0, 0, 1}, 0x00010000u},
        {{0, 0, 1, 0}, 0x01000000u},     {{0, 1, 0, 0}, 0x00000001u},
        {{1, 0, 0, 0}, 0x00000100u},
    };
    for (const Case& c : cases) {
        uint32_t next = c.state * 0x08088405u + 1u;
        EXPECT_EQ(NewSeedFromTime(c.time.hours, c.time.minutes, c.time.seconds, c.time.hundredths),
                  (next >> 16) % 40000)
            << std::hex << c.state;
    }
    // Known seeds: D2C1h = 53953 lies past 40000 and wraps.
    EXPECT_EQ(NewSeedFromTime(13, 47, 22, 91), 17419);
    EXPECT_EQ(NewSeedFromTime(0, 0, 0, 0), 0);
    EXPECT_EQ(NewSeedFromTime(23, 59, 59, 99), 13953);
}

TEST(ScrambleRecord300Test, StoresSeedAndScramblesWholeBodyUnderIt) {
    struct Case {
        uint16_t seed;
        uint8_t seedBytes[4];
    };
    const Case cases[] = {
        {17419, {0x0B, 0x44, 0x00, 0x00}},
        {0, {0x00, 0x00, 0x00, 0x00}},
        {13953, {0x81, 0x36, 0x00, 0x00}},
        {39999, {0x3F, 0x9C, 0x00, 0x00}},
    };
    auto plain = std::make_unique<ConfigRecord300>();
    FillPattern(*plain);
    plain->bytes[4] = 0x80;
    auto record = std::make_unique<ConfigRecord300>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        *record = *plain;

        ScrambleRecord300(*record, c.seed);

        EXPECT_EQ(std::memcmp(record->bytes, plain->bytes, 6), 0);
        EXPECT_EQ(std::memcmp(record->bytes + 6, c.seedBytes, 4), 0);
        EXPECT_EQ(std::memcmp(record->bytes + 10, plain->bytes + 10, 4), 0);
        // Byte 21481 is the body's last byte and takes the 21,468th key byte.
        EXPECT_EQ(record->bytes[21481] ^ plain->bytes[21481],
                  ReferenceKeyByte(c.seed + kSeedOffset, 21468));

        XorReferenceKeystream(*record, c.seed + kSeedOffset);
        for (size_t i = 14; i < sizeof record->bytes; ++i) {
            ASSERT_EQ(record->bytes[i], plain->bytes[i]) << "byte " << i;
        }
    }
}

TEST(UnscrambleRecord151Test, RestoresBodyFromStoredSeedAndLeavesHeader) {
    struct Case {
        uint32_t seed;
        uint32_t startState;
    };
    const Case cases[] = {
        {0x00000000u, kSeedOffset},
        {17419u, 17419u + kSeedOffset},
        {0x89ABCDEFu, 0x89ABCDEFu + kSeedOffset},
        // Seed plus offset past 2^32 - 1 wraps; nothing carries anywhere.
        {0u - kSeedOffset, 0x00000000u},
        {0u - kSeedOffset + 5u, 0x00000005u},
        {0xFFFFFFFFu, kSeedOffset - 1u},
    };
    auto plain = std::make_unique<ConfigRecord151>();
    auto scrambled = std::make_unique<ConfigRecord151>();
    auto record = std::make_unique<ConfigRecord151>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        FillPattern(*plain);
        plain->bytes[4] = 0x01;
        plain->bytes[6] = uint8_t(c.seed);
        plain->bytes[7] = uint8_t(c.seed >> 8);
        plain->bytes[8] = uint8_t(c.seed >> 16);
        plain->bytes[9] = uint8_t(c.seed >> 24);
        *scrambled = *plain;
        XorReferenceKeystream(*scrambled, c.startState);
        *record = *scrambled;

        UnscrambleRecord151(*record);

        // Header included: the flag still says scrambled, the seed stays.
        for (size_t i = 0; i < sizeof record->bytes; ++i) {
            ASSERT_EQ(record->bytes[i], plain->bytes[i]) << "byte " << i;
        }
        // Byte 16776 is the body's last byte and takes the 16,763rd key byte.
        EXPECT_EQ(scrambled->bytes[16776] ^ plain->bytes[16776],
                  ReferenceKeyByte(c.startState, 16763));

        // The same call scrambles a plain body under its seed again.
        UnscrambleRecord151(*record);
        EXPECT_EQ(std::memcmp(record->bytes, scrambled->bytes, sizeof record->bytes), 0);
    }
}

}  // namespace
