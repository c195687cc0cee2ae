// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
#include "records/record.h"

#include "records/counted_string.h"

namespace {

// The leading 3 is the CountedString's length byte, not text.
constexpr uint8_t kExpectedFingerprint[] = {3, 'Q', 'X', 'J'};
constexpr uint8_t kVersion300[] = {5, '3', '.', '0', '0', ' '};

}  // namespace

bool FingerprintMatches(const ConfigRecord151& record) {
    // The header is never scrambled, so this test needs no unscrambling first.
    return CountedStringEquals(record.bytes + header::kFingerprint, kExpectedFingerprint);
}

void CarryOverHeader(const ConfigRecord151& oldRecord, ConfigRecord300& newRecord) {
    // The checksum and ScrambleSeed are left untouched here.
    newRecord.bytes[header::kScrambleFlag] = oldRecord.bytes[header::kScrambleFlag];
    newRecord.bytes[header::kHeaderByte5] = oldRecord.bytes[header::kHeaderByte5];
    // Length at byte 14, text at 15 to 19: this fills the capacity and already lies in the body.
    AssignCountedString(newRecord.bytes + header::kVersionStamp, header::kVersionStampCapacity,
                        kVersion300);
}
