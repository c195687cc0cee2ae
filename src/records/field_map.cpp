// SPDX-License-Identifier: MIT
#include "records/field_map.h"

#include "records/counted_string.h"

namespace {

void CopyBytes(uint8_t* to, const uint8_t* from, uint16_t count) {
    for (uint16_t k = 0; k < count; ++k) to[k] = from[k];
}

// Carries out one instance of a row: `to` is its first new byte, `from` its
// first old byte (unused for a constant).
void ApplyInstance(const FieldMapRow& row, uint8_t* to, const uint8_t* from) {
    switch (row.kind) {
        case kValue8:
            to[0] = from[0];
            break;
        case kValue16:
            StoreU16(to, LoadU16(from));
            break;
        case kValue32:
            StoreU32(to, LoadU32(from));
            break;
        case kSingleBytes:
        case kRawBlock:
            CopyBytes(to, from, row.size);
            break;
        case kCountedString:
            // Only the new capacity limits the length: a long old length byte
            // takes its excess characters from the old bytes behind the field.
            AssignCountedString(to, static_cast<uint8_t>(row.size), from);
            break;
        case kConstant:
            to[0] = static_cast<uint8_t>(row.size);
            break;
    }
}

void ApplyTable(const FieldMapTable& table, const uint8_t* oldBytes, uint8_t* newBytes) {
    for (uint16_t r = 0; r < table.count; ++r) {
        const FieldMapRow& row = table.rows[r];
        uint16_t newAt = row.newOffset;
        uint16_t oldAt = row.oldOffset;
        for (uint8_t i = 0; i < row.repeat; ++i) {
            ApplyInstance(row, newBytes + newAt,
                          row.kind == kConstant ? oldBytes : oldBytes + oldAt);
            newAt = static_cast<uint16_t>(newAt + row.newStep);
            oldAt = static_cast<uint16_t>(oldAt + row.oldStep);
        }
    }
}

}  // namespace

void ApplyFieldMap(const ConfigRecord151& oldRecord, ConfigRecord300& newRecord) {
    ApplyTable(kFieldMapLow, oldRecord.bytes, newRecord.bytes);
    ApplyTable(kFieldMapHigh, oldRecord.bytes, newRecord.bytes);
}
