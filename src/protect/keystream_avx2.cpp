// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// The keystream XOR in 64 lanes of AVX2, for CPUs that have it.
//
// The generator's state after n more steps is an affine function of the
// state now: s(n) = A(n) * s + C(n) (mod 2^32). Each lane holds the state
// that gives the key of one byte of the current block of 64; stepping every
// lane by A(64), C(64) moves it to the same byte of the next block, so 64 key
// bytes cost eight multiplications and eight additions of 8 lanes.
//
// A key byte is bits 16 to 23 of its state, and those depend only on bits 0
// to 23. A lane kept as s * 2^8 (mod 2^32), stepped with C(n) * 2^8, thus has
// its key in bits 24 to 31 instead. Of the four lanes that give the four
// bytes of one 32-bit word of keys, the second and the fourth are kept so:
// one byte blend of the first two puts their keys in bytes 2 and 3 of each
// word, a shift moves them to bytes 0 and 1, and a word blend with the blend
// of the other two completes the word. Nothing crosses between words, so the
// keys come out in the order of the data.
//
// After the whole blocks of 64, a half block of 32 takes the first four
// registers; the bytes behind it take the portable loop.
#include "protect/byte_passes.h"

#if VANTOREL_FAST_PASSES

#include <immintrin.h>

namespace {

// state -> state * mul + add.
struct Affine {
    uint32_t mul;
    uint32_t add;
};

// The affine function of n generator steps.
constexpr Affine StepsOf(uint32_t n) {
    Affine steps{1u, 0u};
    for (uint32_t i = 0; i < n; ++i) {
        steps = Affine{steps.mul * kKeystreamMultiplier, steps.add * kKeystreamMultiplier + 1u};
    }
    return steps;
}

// The multiplier's inverse modulo 2^32 (it is odd), by Newton's iteration:
// each round doubles the number of correct low bits.
constexpr uint32_t InverseOf(uint32_t odd) {
    uint32_t inverse = odd;
    for (int round = 0; round < 5; ++round) inverse *= 2u - odd * inverse;
    return inverse;
}
constexpr uint32_t kInverseMultiplier = InverseOf(kKeystreamMultiplier);
static_assert(kInverseMultiplier * kKeystreamMultiplier == 1u);

constexpr uint16_t kBlock = 64;
constexpr uint16_t kHalf = 32;
constexpr Affine kBlockStep = StepsOf(kBlock);

// Register r (0 to 7) holds the lanes of bytes (r / 4) * 32 + 4 * w + r % 4,
// w = 0 to 7 its elements; registers with r odd are kept times 2^8.
constexpr bool Scaled(int reg) {
    return reg % 2 == 1;
}

// Each register's start from the state s before the block, lane by lane:
// s * mul + add, with the scaling folded into both.
struct LaneStart {
    alignas(32) uint32_t mul[8][8];
    alignas(32) uint32_t add[8][8];
    alignas(32) uint32_t step[2][8];  // the addend of a block's step, plain and scaled
};
constexpr LaneStart MakeLaneStart() {
    LaneStart start{};
    for (int reg = 0; reg < 8; ++reg) {
        uint32_t scale = Scaled(reg) ? 256u : 1u;
        for (int w = 0; w < 8; ++w) {
            // The key of byte p comes from the state after p + 1 steps.
            Affine steps = StepsOf(static_cast<uint32_t>((reg / 4) * kHalf + 4 * w + reg % 4 + 1));
            start.mul[reg][w] = steps.mul * scale;
            start.add[reg][w] = steps.add * scale;
        }
    }
    for (int w = 0; w < 8; ++w) {
        start.step[0][w] = kBlockStep.add;
        start.step[1][w] = kBlockStep.add * 256u;
    }
    return start;
}
constexpr LaneStart kLaneStart = MakeLaneStart();

__attribute__((target("avx2"))) inline __m256i Load(const uint32_t* at) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(at));
}

// Register reg at the start, from the state before the first step.
__attribute__((target("avx2"))) inline __m256i Start(__m256i state, int reg) {
    return _mm256_add_epi32(_mm256_mullo_epi32(state, Load(kLaneStart.mul[reg])),
                            Load(kLaneStart.add[reg]));
}

// The lanes one block on.
__attribute__((target("avx2"))) inline __m256i Step(__m256i mul, __m256i lanes, __m256i addend) {
    return _mm256_add_epi32(_mm256_mullo_epi32(lanes, mul), addend);
}

// The 32 key bytes of four registers that start at byte 0 of a word, 1, 2
// and 3; the second and the fourth are the scaled ones.
__attribute__((target("avx2"))) inline __m256i KeysOf(__m256i byte0, __m256i byte1, __m256i byte2,
                                                      __m256i byte3, __m256i highByte) {
    __m256i low = _mm256_blendv_epi8(byte0, byte1, highByte);
    __m256i high = _mm256_blendv_epi8(byte2, byte3, highByte);
    return _mm256_blend_epi16(_mm256_srli_epi32(low, 16), high, 0xAA);
}

__attribute__((target("avx2"))) inline void XorKeys(uint8_t* at, __m256i keys) {
    __m256i data = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), _mm256_xor_si256(data, keys));
}

}  // namespace

__attribute__((target("avx2"))) void XorKeystreamAvx2(uint8_t* bytes, uint16_t count,
                                                      uint32_t state) {
    if (count < kHalf) {
        XorKeystreamPortable(bytes, count, state);
        return;
    }
    const __m256i start = _mm256_set1_epi32(static_cast<int>(state));
    __m256i r0 = Start(start, 0), r1 = Start(start, 1), r2 = Start(start, 2), r3 = Start(start, 3);
    __m256i r4 = Start(start, 4), r5 = Start(start, 5), r6 = Start(start, 6), r7 = Start(start, 7);
    const __m256i mul = _mm256_set1_epi32(static_cast<int>(kBlockStep.mul));
    const __m256i plainStep = Load(kLaneStart.step[0]);
    const __m256i scaledStep = Load(kLaneStart.step[1]);
    const __m256i highByte = _mm256_set1_epi32(static_cast<int>(0xFF000000u));

    uint8_t* at = bytes;
    uint8_t* const blocksEnd = bytes + (count / kBlock) * kBlock;
    while (at != blocksEnd) {
        XorKeys(at, KeysOf(r0, r1, r2, r3, highByte));
        XorKeys(at + kHalf, KeysOf(r4, r5, r6, r7, highByte));
        r0 = Step(mul, r0, plainStep);
        r1 = Step(mul, r1, scaledStep);
        r2 = Step(mul, r2, plainStep);
        r3 = Step(mul, r3, scaledStep);
        r4 = Step(mul, r4, plainStep);
        r5 = Step(mul, r5, scaledStep);
        r6 = Step(mul, r6, plainStep);
        r7 = Step(mul, r7, scaledStep);
        at += kBlock;
    }
    // The first lane of the register that holds the next byte has the state
    // after that byte's step; the portable loop wants the state before it.
    __m256i next = r0;
    if (count % kBlock >= kHalf) {
        XorKeys(at, KeysOf(r0, r1, r2, r3, highByte));
        at += kHalf;
        next = r4;
    }
    uint32_t after = static_cast<uint32_t>(_mm256_cvtsi256_si32(next));
    XorKeystreamPortable(at, static_cast<uint16_t>(bytes + count - at),
                         (after - 1u) * kInverseMultiplier);
}

#endif
