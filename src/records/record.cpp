// SPDX-License-Identifier: MIT
#include "records/record.h"

#include "records/counted_string.h"

namespace {

constexpr uint8_t kExpectedFingerprint[] = {3, 'Q', 'X', 'J'};
constexpr uint8_t kVersion300[] = {5, '3', '.', '0', '0', ' '};

void ZeroBytes(uint8_t* bytes, uint16_t count) {
    for (uint16_t i = 0; i < count; ++i) bytes[i] = 0;
}

}  // namespace

void ZeroRecord(ConfigRecord151& record) {
    ZeroBytes(record.bytes, kRecord151Size);
}
void ZeroRecord(ConfigRecord300& record) {
    ZeroBytes(record.bytes, kRecord300Size);
}

bool FingerprintMatches(const ConfigRecord151& record) {
    return CountedStringEquals(record.bytes + header::kFingerprint, kExpectedFingerprint);
}

void CarryOverHeader(const ConfigRecord151& oldRecord, ConfigRecord300& newRecord) {
    newRecord.bytes[header::kScrambleFlag] = oldRecord.bytes[header::kScrambleFlag];
    newRecord.bytes[header::kHeaderByte5] = oldRecord.bytes[header::kHeaderByte5];
    AssignCountedString(newRecord.bytes + header::kVersionStamp, header::kVersionStampCapacity,
                        kVersion300);
}
