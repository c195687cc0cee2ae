// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// CountedString: a text field of capacity N that occupies N+1 bytes, a
// length byte L and then N character bytes, of which the first L are the
// value. The bytes behind the value stay stored in the record.
#pragma once

#include <stdint.h>

// Stores the string at `source` (a length byte followed by characters) into
// the field of capacity `capacity` at `destination`. The length is clipped
// to the capacity; that many characters are taken from the bytes following
// the source's length byte, whatever the source field's own size; the
// destination's characters behind them are left as they were, and nothing
// beyond its capacity+1 bytes is written.
void AssignCountedString(uint8_t* destination, uint8_t capacity, const uint8_t* source);

// Equal when both lengths are the same and the characters agree byte for
// byte; bytes behind either length are never looked at.
bool CountedStringEquals(const uint8_t* a, const uint8_t* b);
