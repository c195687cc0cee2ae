// The keystream XOR in 32 lanes of AVX2, for CPUs that have it.
//
// The generator's state after n more steps is an affine function of the
// state now: s(n) = A(n) * s + C(n) (mod 2^32). Lane p (0 to 31) holds the
// state that gives the key of byte p of the current block of 32; stepping
// each lane by A(32), C(32) moves it to the same byte of the next block, so
// 32 key bytes cost four multiplications and four additions of 8 lanes. The
// bytes behind the last whole block take the portable loop.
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

constexpr uint16_t kLanes = 32;
constexpr Affine kBlockStep = StepsOf(kLanes);

// Element e of register r holds lane (e / 4) * 16 + r * 4 + e % 4: then
// picking byte 2 of each element of register r into bytes r * 4 to r * 4 + 3
// of each 128-bit half (as the shuffle does, within halves) and merging the
// four registers gives the 32 key bytes in the order of the data.
constexpr uint16_t LaneOf(uint16_t reg, uint16_t element) {
    return static_cast<uint16_t>((element / 4) * 16 + reg * 4 + element % 4);
}

// The shuffle of register r: byte r * 4 + d of each half takes byte 2 of
// element d; every other byte is cleared (80h).
struct PickControls {
    alignas(32) uint8_t bytes[4][32];
};
constexpr PickControls MakePickControls() {
    PickControls controls{};
    for (int reg = 0; reg < 4; ++reg) {
        for (int at = 0; at < 32; ++at) {
            int inHalf = at % 16;
            controls.bytes[reg][at] =
                inHalf / 4 == reg ? static_cast<uint8_t>((inHalf % 4) * 4 + 2) : 0x80;
        }
    }
    return controls;
}
constexpr PickControls kPick = MakePickControls();

}  // namespace

__attribute__((target("avx2"))) void XorKeystreamAvx2(uint8_t* bytes, uint16_t count,
                                                      uint32_t state) {
    uint16_t blocks = count / kLanes;
    if (blocks != 0) {
        // Lane p starts with the state after p + 1 steps: the key of byte p.
        uint32_t laneStart[kLanes];
        {
            uint32_t s = state;
            for (uint16_t p = 0; p < kLanes; ++p) {
                s = s * kKeystreamMultiplier + 1u;
                laneStart[p] = s;
            }
        }
        alignas(32) uint32_t start[4][8];
        for (uint16_t reg = 0; reg < 4; ++reg) {
            for (uint16_t e = 0; e < 8; ++e) start[reg][e] = laneStart[LaneOf(reg, e)];
        }
        __m256i lane0 = _mm256_load_si256(reinterpret_cast<const __m256i*>(start[0]));
        __m256i lane1 = _mm256_load_si256(reinterpret_cast<const __m256i*>(start[1]));
        __m256i lane2 = _mm256_load_si256(reinterpret_cast<const __m256i*>(start[2]));
        __m256i lane3 = _mm256_load_si256(reinterpret_cast<const __m256i*>(start[3]));
        const __m256i pick0 = _mm256_load_si256(reinterpret_cast<const __m256i*>(kPick.bytes[0]));
        const __m256i pick1 = _mm256_load_si256(reinterpret_cast<const __m256i*>(kPick.bytes[1]));
        const __m256i pick2 = _mm256_load_si256(reinterpret_cast<const __m256i*>(kPick.bytes[2]));
        const __m256i pick3 = _mm256_load_si256(reinterpret_cast<const __m256i*>(kPick.bytes[3]));
        const __m256i mul = _mm256_set1_epi32(static_cast<int>(kBlockStep.mul));
        const __m256i add = _mm256_set1_epi32(static_cast<int>(kBlockStep.add));
        uint8_t* at = bytes;
        for (uint16_t b = 0; b < blocks; ++b) {
            __m256i key = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(lane0, pick0),
                                                          _mm256_shuffle_epi8(lane1, pick1)),
                                          _mm256_or_si256(_mm256_shuffle_epi8(lane2, pick2),
                                                          _mm256_shuffle_epi8(lane3, pick3)));
            __m256i data = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), _mm256_xor_si256(data, key));
            lane0 = _mm256_add_epi32(_mm256_mullo_epi32(lane0, mul), add);
            lane1 = _mm256_add_epi32(_mm256_mullo_epi32(lane1, mul), add);
            lane2 = _mm256_add_epi32(_mm256_mullo_epi32(lane2, mul), add);
            lane3 = _mm256_add_epi32(_mm256_mullo_epi32(lane3, mul), add);
            state = state * kBlockStep.mul + kBlockStep.add;
            at += kLanes;
        }
    }
    uint16_t done = static_cast<uint16_t>(blocks * kLanes);
    XorKeystreamPortable(bytes + done, static_cast<uint16_t>(count - done), state);
}

#endif
