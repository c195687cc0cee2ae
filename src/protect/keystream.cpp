// SPDX-License-Identifier: MIT
#include "protect/keystream.h"

#include "platform/os.h"

#ifndef VANTOREL_SEED_OFFSET
#error "VANTOREL_SEED_OFFSET must be defined by the build"
#endif

namespace {

// Added to a stored seed to form the start state. It must be the constant of
// the application whose files are read and written; the build sets it. The
// braces refuse a value that does not fit in 32 bits.
constexpr uint32_t SeedOffset{VANTOREL_SEED_OFFSET};

constexpr uint32_t kMultiplier = 0x08088405u;
constexpr uint16_t kNewSeedRange = 40000;

// The one generator of the process. Each record operation sets its state
// before the first draw, so nothing carries over between uses.
KeystreamGenerator gKeystream;

// XORs the body, bytes 14 to size - 1, with the keystream of a stored seed,
// one generator step per byte; the header takes no step. The steps are taken
// on a copy of the generator held in a register: the process-wide one would
// have to be loaded and stored again around every byte written, as a byte
// store may alias it. It takes the final state afterwards.
void ApplyKeystream(uint8_t* bytes, uint16_t size, uint32_t seed) {
    KeystreamGenerator generator{seed + SeedOffset};
    for (uint16_t i = header::kBodyStart; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(bytes[i] ^ generator.NextRandom(256));
    }
    gKeystream = generator;
}

}  // namespace

uint16_t KeystreamGenerator::NextRandom(uint16_t range) {
    state = state * kMultiplier + 1u;
    uint16_t upper = static_cast<uint16_t>(state >> 16);
    if (range == 0)
        return 0;
    return static_cast<uint16_t>(upper % range);
}

void KeystreamGenerator::SeedFromClock() {
    TimeOfDay now;
    OsTimeOfDay(&now);
    uint32_t high = static_cast<uint32_t>(now.seconds) * 256u + now.hundredths;
    uint32_t low = static_cast<uint32_t>(now.hours) * 256u + now.minutes;
    state = (high << 16) | low;
}

void UnscrambleRecord151(ConfigRecord151& record) {
    ApplyKeystream(record.bytes, kRecord151Size, ScrambleSeed(record));
}

void ScrambleRecord300(ConfigRecord300& record) {
    // The clock only picks the seed; the keystream depends on nothing but
    // the stored seed.
    gKeystream.SeedFromClock();
    uint16_t seed = gKeystream.NextRandom(kNewSeedRange);
    SetScrambleSeed(record, seed);
    ApplyKeystream(record.bytes, kRecord300Size, seed);
}
