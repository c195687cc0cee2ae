// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// The FieldMap: the fixed table of copies that carries every setting the
// two versions share from the 1.51 record into the 3.00 record.
//
// Each row copies one field, or a repeated group of like fields, from the old
// record into the new one, byte for byte. Instance i of a row (i from 0 to
// repeat-1) writes at newOffset + i*newStep and reads at oldOffset + i*oldStep.
// No two instances write the same new byte and no row reads the new record,
// so the order in which rows are applied does not matter.
//
// The rows are written once, in field_map_rows_low.h and field_map_rows_high.h.
// What the program applies is computed from them by the compiler: every byte
// copy merged into runs of adjacent bytes, the texts and the constants.
#pragma once

#include <stdint.h>

#include "records/record.h"

// How a row takes its bytes from the old record and stores them.
enum FieldKind : uint8_t {
    kValue8,         // 1 byte
    kValue16,        // 2 bytes, a little-endian 16-bit value
    kValue32,        // 4 bytes, a little-endian 32-bit value
    kSingleBytes,    // `size` adjacent one-byte fields; copied exactly as a kRawBlock,
                     // the two kinds differ only in what the bytes mean
    kRawBlock,       // `size` bytes moved as one block, the same copy as kSingleBytes
    kCountedString,  // a CountedString of capacity `size`, `size`+1 new bytes
    kConstant,       // 1 new byte set to `value`; nothing is read
};

// The old offset of a row that reads nothing (a constant).
constexpr uint16_t kNoOldOffset = 0xFFFF;

struct FieldMapRow {
    uint16_t newOffset;
    FieldKind kind;
    uint16_t size;  // count, block length or capacity; 0 for values and constants
    uint16_t oldOffset;
    uint8_t repeat;  // at least 1
    uint16_t newStep;
    uint16_t oldStep;
    uint8_t value = 0;  // a constant's byte
};

struct FieldMapTable {
    const FieldMapRow* rows;
    uint16_t count;
};

// The rows for new bytes 20 to 6255, and those for new bytes 6256 to 21481,
// for the tools and tests that look at the rows themselves.
extern const FieldMapTable kFieldMapLow;
extern const FieldMapTable kFieldMapHigh;

// Applies every row of both tables once: the new record, which holds the
// template, receives each shared field of the old (already plain) record.
void ApplyFieldMap(const ConfigRecord151& oldRecord, ConfigRecord300& newRecord);
