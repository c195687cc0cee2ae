// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// The checksum by carry-less multiplication, for CPUs with PCLMULQDQ.
//
// Four 128-bit accumulators take 64 bytes per round: each is multiplied by
// x^512 modulo the polynomial (split in two 64-bit halves, folding constants
// K1 and K2) and XORed with the next 64 bytes. The four are then folded into
// one (K3, K4), further whole blocks of 16 bytes are folded in, and the 128
// bits are reduced to 96 and 64 bits (K4, K5) and by a Barrett reduction
// (the polynomial P' and mu) to the 32-bit register. All constants are in the
// bit-reflected form that the checksum's byte order asks for, each one bit
// longer than 32 where the product needs it. What is left behind the last
// whole block of 16, and inputs shorter than 64 bytes, take the table loop.
#include "protect/byte_passes.h"

#if VANTOREL_FAST_PASSES

#include <immintrin.h>

namespace {

// x^(4*128+32) and x^(4*128-32) mod P, reflected and shifted one left.
constexpr long long kK1 = 0x154442BD4ll;
constexpr long long kK2 = 0x1C6E41596ll;
// x^(128+32) and x^(128-32) mod P.
constexpr long long kK3 = 0x1751997D0ll;
constexpr long long kK4 = 0x0CCAA009Ell;
// x^64 mod P.
constexpr long long kK5 = 0x163CD6124ll;
// The polynomial P (reflected, 33 bits) and mu = floor(x^64 / P), reflected.
constexpr long long kPolynomial = 0x1DB710641ll;
constexpr long long kMu = 0x1F7011641ll;

constexpr uint16_t kShortest = 64;

__attribute__((target("pclmul"), always_inline)) inline __m128i Load(const uint8_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// x times x^128 (K3, K4 in `constants`) or x^512 (K1, K2), XORed with next.
__attribute__((target("pclmul"), always_inline)) inline __m128i Fold(__m128i x, __m128i constants,
                                                                     __m128i next) {
    __m128i low = _mm_clmulepi64_si128(x, constants, 0x00);
    __m128i high = _mm_clmulepi64_si128(x, constants, 0x11);
    return _mm_xor_si128(_mm_xor_si128(high, low), next);
}

// The whole pass, compiled into each of the two entries below with the
// instructions of its caller.
__attribute__((target("pclmul"), always_inline)) inline uint32_t Fold64(const uint8_t* bytes,
                                                                        uint16_t count,
                                                                        uint32_t crc) {
    if (count < kShortest)
        return Crc32Portable(bytes, count, crc);
    __m128i x1 = _mm_xor_si128(Load(bytes), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x2 = Load(bytes + 16);
    __m128i x3 = Load(bytes + 32);
    __m128i x4 = Load(bytes + 48);
    const uint8_t* at = bytes + 64;
    uint16_t left = static_cast<uint16_t>(count - 64);

    const __m128i k1k2 = _mm_set_epi64x(kK2, kK1);
    while (left >= 64) {
        x1 = Fold(x1, k1k2, Load(at));
        x2 = Fold(x2, k1k2, Load(at + 16));
        x3 = Fold(x3, k1k2, Load(at + 32));
        x4 = Fold(x4, k1k2, Load(at + 48));
        at += 64;
        left = static_cast<uint16_t>(left - 64);
    }

    // One accumulator folded into the next, 128 bits at a time.
    const __m128i k3k4 = _mm_set_epi64x(kK4, kK3);
    x1 = Fold(x1, k3k4, x2);
    x1 = Fold(x1, k3k4, x3);
    x1 = Fold(x1, k3k4, x4);
    while (left >= 16) {
        x1 = Fold(x1, k3k4, Load(at));
        at += 16;
        left = static_cast<uint16_t>(left - 16);
    }

    // 128 bits to 64.
    const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
    __m128i x = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k3k4, 0x10));
    const __m128i k5 = _mm_set_epi64x(0, kK5);
    x = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x, low32), k5, 0x00),
                      _mm_srli_si128(x, 4));

    // Barrett reduction to 32 bits.
    const __m128i polyMu = _mm_set_epi64x(kMu, kPolynomial);
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, low32), polyMu, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), polyMu, 0x00);
    x = _mm_xor_si128(x, t);
    crc = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(x, 4)));

    return Crc32Portable(at, left, crc);
}

}  // namespace

__attribute__((target("pclmul"))) uint32_t Crc32Pclmul(const uint8_t* bytes, uint16_t count,
                                                       uint32_t crc) {
    return Fold64(bytes, count, crc);
}

// The same in the three-operand encoding of AVX, which saves the copies of
// registers that the two-operand one needs and takes unaligned memory
// operands: a third fewer instructions.
__attribute__((target("pclmul,avx"))) uint32_t Crc32PclmulAvx(const uint8_t* bytes, uint16_t count,
                                                              uint32_t crc) {
    return Fold64(bytes, count, crc);
}

#endif
