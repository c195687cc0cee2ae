// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// The keystream that scrambles and unscrambles a record's body.
//
// When a record's ScrambleFlag is non-zero, every byte from offset 14 to the
// last byte of the record is stored XORed with one byte of the keystream. The
// keystream comes from a 32-bit linear congruential generator whose start
// state is the record's ScrambleSeed (bytes 6 to 9) plus a fixed constant,
// the seed offset, modulo 2^32. The header is never scrambled, so the flag
// and the seed can always be read. Scrambling and unscrambling are the same
// XOR with the same keystream.
#pragma once

#include <stdint.h>

#include "records/record.h"

// The generator: state := state * 08088405h + 1 (mod 2^32) per step.
struct KeystreamGenerator {
    uint32_t state;

    // Advances the state by one step and returns its upper 16 bits modulo
    // range, or 0 when range is 0.
    uint16_t NextRandom(uint16_t range);
};

// Restores the plain body of a scrambled 1.51 record in memory: bytes 14 to
// 16776 are XORed with the keystream of the record's own seed; no other byte
// changes. The flag is not looked at, so the same call scrambles a plain
// body under the seed that stands in bytes 6 to 9.
void UnscrambleRecord151(ConfigRecord151& record);

// The new record's seed, below 40000, drawn from a time of day.
uint16_t NewSeedFromTime(uint8_t hours, uint8_t minutes, uint8_t seconds, uint8_t hundredths);

// Stores the seed in bytes 6 to 9 and scrambles bytes 14 to 21481 under it.
void ScrambleRecord300(ConfigRecord300& record, uint16_t seed);
