// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
#include "protect/keystream.h"

#include "protect/byte_passes.h"

#ifndef VANTOREL_SEED_OFFSET
#error "VANTOREL_SEED_OFFSET must be defined by the build"
#endif

namespace {

// Added to a stored seed to form the start state. It must be the constant of
// the application whose files are read and written; the build sets it. The
// braces refuse a value that does not fit in 32 bits.
constexpr uint32_t SeedOffset{VANTOREL_SEED_OFFSET};

constexpr uint16_t kNewSeedRange = 40000;

// XORs the body, bytes 14 to size - 1, with the keystream of a stored seed,
// one generator step per byte; the header takes no step.
void ApplyKeystream(uint8_t* bytes, uint16_t size, uint32_t seed) {
    uint8_t* body = bytes + header::kBodyStart;
    uint16_t count = static_cast<uint16_t>(size - header::kBodyStart);
#if VANTOREL_FAST_PASSES
    gBytePasses.keystream(body, count, seed + SeedOffset);
#else
    XorKeystreamPortable(body, count, seed + SeedOffset);
#endif
}

}  // namespace

uint16_t KeystreamGenerator::NextRandom(uint16_t range) {
    state = state * kKeystreamMultiplier + 1u;
    uint16_t upper = static_cast<uint16_t>(state >> 16);
    if (range == 0)
        return 0;
    return static_cast<uint16_t>(upper % range);
}

// The steps are taken on a local generator held in a register: a byte store
// through `bytes` may alias anything in memory, so a generator there would
// be loaded and stored again around every byte.
void XorKeystreamPortable(uint8_t* bytes, uint16_t count, uint32_t state) {
    KeystreamGenerator generator{state};
    for (uint16_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<uint8_t>(bytes[i] ^ generator.NextRandom(256));
    }
}

uint16_t NewSeedFromTime(uint8_t hours, uint8_t minutes, uint8_t seconds, uint8_t hundredths) {
    // Seconds and hundredths in the upper 16 bits, hours and minutes in the
    // lower; the seed is the first draw from there.
    uint32_t high = static_cast<uint32_t>(seconds) * 256u + hundredths;
    uint32_t low = static_cast<uint32_t>(hours) * 256u + minutes;
    KeystreamGenerator generator{(high << 16) | low};
    return generator.NextRandom(kNewSeedRange);
}

void UnscrambleRecord151(ConfigRecord151& record) {
    ApplyKeystream(record.bytes, kRecord151Size, ScrambleSeed(record));
}

void ScrambleRecord300(ConfigRecord300& record, uint16_t seed) {
    SetScrambleSeed(record, seed);
    ApplyKeystream(record.bytes, kRecord300Size, seed);
}
