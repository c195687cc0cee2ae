// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
#include "records/counted_string.h"

// Copies and compares length-prefixed texts; in both, the smaller of two byte counts bounds the
// characters touched.
void AssignCountedString(uint8_t* destination, uint8_t capacity, const uint8_t* source) {
    uint8_t length = source[0] > capacity ? capacity : source[0];
    destination[0] = length;
    __builtin_memcpy(destination + 1, source + 1, length);
}

bool CountedStringEquals(const uint8_t* a, const uint8_t* b) {
    uint8_t shorter = a[0] < b[0] ? a[0] : b[0];
    for (uint8_t i = 1; i <= shorter; ++i) {
        if (a[i] != b[i])
            return false;
    }
    // A common prefix is not enough: lengths 3 and 5 agreeing in three characters are unequal.
    return a[0] == b[0];
}
