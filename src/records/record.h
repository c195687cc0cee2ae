// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// The two versions of the configuration record, and their header.
//
// A record is a plain block of bytes of exactly its size, moved between file
// and memory in one piece. Offsets are decimal byte offsets from the start
// of the record; every multi-byte integer is little-endian.
//
// Header, bytes 0 to 13 of both versions, never scrambled:
//   0-3    RecordChecksum (3.00 only; never read in a 1.51 record)
//   4      ScrambleFlag   (0: plain body; otherwise scrambled)
//   5      HeaderByte5    (carried over, not interpreted)
//   6-9    ScrambleSeed   (32-bit seed of the body's keystream)
//   10-13  Fingerprint    (CountedString of capacity 3)
// In a 3.00 record, bytes 14 to 19 hold the VersionStamp, a CountedString
// of capacity 5. Everything from byte 14 on is the body.
#pragma once

#include <stddef.h>
#include <stdint.h>

constexpr uint16_t kRecord151Size = 16777;
constexpr uint16_t kRecord300Size = 21482;

struct ConfigRecord151 {
    uint8_t bytes[kRecord151Size];
};

struct ConfigRecord300 {
    uint8_t bytes[kRecord300Size];
};

namespace header {
constexpr uint16_t kRecordChecksum = 0;
constexpr uint16_t kScrambleFlag = 4;
constexpr uint16_t kHeaderByte5 = 5;
constexpr uint16_t kScrambleSeed = 6;
constexpr uint16_t kFingerprint = 10;
constexpr uint8_t kFingerprintCapacity = 3;
constexpr uint16_t kBodyStart = 14;
constexpr uint16_t kVersionStamp = 14;
constexpr uint8_t kVersionStampCapacity = 5;
}  // namespace header

// Little-endian access by offset.
inline uint16_t LoadU16(const uint8_t* at) {
    return static_cast<uint16_t>(at[0] | (at[1] << 8));
}
inline uint32_t LoadU32(const uint8_t* at) {
    return static_cast<uint32_t>(LoadU16(at)) | (static_cast<uint32_t>(LoadU16(at + 2)) << 16);
}
inline void StoreU16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}
inline void StoreU32(uint8_t* at, uint32_t value) {
    StoreU16(at, static_cast<uint16_t>(value));
    StoreU16(at + 2, static_cast<uint16_t>(value >> 16));
}

// The header fields by name.
template <typename Record>
inline uint8_t ScrambleFlag(const Record& record) {
    return record.bytes[header::kScrambleFlag];
}
template <typename Record>
inline uint32_t ScrambleSeed(const Record& record) {
    return LoadU32(record.bytes + header::kScrambleSeed);
}
template <typename Record>
inline void SetScrambleSeed(Record& record, uint32_t seed) {
    StoreU32(record.bytes + header::kScrambleSeed, seed);
}
inline uint32_t RecordChecksum(const ConfigRecord300& record) {
    return LoadU32(record.bytes + header::kRecordChecksum);
}

// Tests whether the old record's Fingerprint is exactly "QXJ".
bool FingerprintMatches(const ConfigRecord151& record);

// Starts the conversion: the new record (holding the template) receives the
// old ScrambleFlag and HeaderByte5 unchanged, and the VersionStamp "3.00 ".
void CarryOverHeader(const ConfigRecord151& oldRecord, ConfigRecord300& newRecord);
