// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// The two passes over a whole record that the CPU can speed up: the XOR with
// the keystream and the checksum. Each has a portable form, the byte loop
// that every build runs and that stays the reference. On x86-64 each also has
// a fast form, in a file of its own, for CPUs with the instructions it needs;
// the passes in use are chosen once at start from the CPU's features.
#pragma once

#include <stdint.h>

// The keystream generator's step: state := state * kKeystreamMultiplier + 1.
constexpr uint32_t kKeystreamMultiplier = 0x08088405u;

// XORs count bytes with the keystream of a generator in the given state:
// each byte first advances the generator by one step, then takes bits 16 to
// 23 of the new state.
void XorKeystreamPortable(uint8_t* bytes, uint16_t count, uint32_t state);

// The checksum register after count more bytes, one table lookup per byte.
uint32_t Crc32Portable(const uint8_t* bytes, uint16_t count, uint32_t crc);

#if defined(__x86_64__)
#define VANTOREL_FAST_PASSES 1

// The same results as the portable passes: the keystream for CPUs with
// AVX2, the checksum for CPUs with PCLMULQDQ, in the encoding of SSE or, with
// fewer instructions, of AVX.
void XorKeystreamAvx2(uint8_t* bytes, uint16_t count, uint32_t state);
uint32_t Crc32Pclmul(const uint8_t* bytes, uint16_t count, uint32_t crc);
uint32_t Crc32PclmulAvx(const uint8_t* bytes, uint16_t count, uint32_t crc);

// The features the fast passes need. SSE2 is part of x86-64 and not listed.
// AVX and AVX2 count only where the system also saves their registers.
struct CpuFeatures {
    bool avx;
    bool avx2;
    bool pclmul;  // carry-less multiplication
};
// What the CPU offers. Where the C library has read the CPU's features at
// start (glibc), its record is taken: each cpuid instruction traps to the
// hypervisor in a virtual machine, at a few microseconds apiece, which is
// a large part of so short a run. Elsewhere, and as the reference that the
// tests compare the library's record with, the CPU is asked itself.
CpuFeatures DetectCpuFeatures();
CpuFeatures AskCpuForFeatures();

struct BytePasses {
    void (*keystream)(uint8_t* bytes, uint16_t count, uint32_t state);
    uint32_t (*checksum)(const uint8_t* bytes, uint16_t count, uint32_t crc);
};

// The passes in use: the portable ones until the start of the process has
// chosen from DetectCpuFeatures().
extern BytePasses gBytePasses;

// Sets each pass to its fast form where the features allow it and to its
// portable form otherwise. The start of the process calls it once; tests
// call it to force a choice.
void ChooseBytePasses(CpuFeatures features);
#endif
