// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// 64-bit by 16-bit division done in 16-bit pieces. Compilers for 16-bit
// systems call a library helper for a plain 64-bit division; this needs
// nothing but 32-bit arithmetic.
#pragma once

#include <stdint.h>

inline uint64_t DivideWide(uint64_t value, uint16_t divisor, uint16_t* remainder) {
    uint64_t quotient = 0;
    uint32_t rest = 0;
    for (int shift = 48; shift >= 0; shift -= 16) {
        uint32_t part = (rest << 16) | static_cast<uint16_t>(value >> shift);
        quotient = (quotient << 16) | (part / divisor);
        rest = part % divisor;
    }
    *remainder = static_cast<uint16_t>(rest);
    return quotient;
}
