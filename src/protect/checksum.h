// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// The checksum in the head of a 3.00 record.
//
// RecordChecksum, bytes 0 to 3 of a 3.00 record, little-endian, is a CRC over
// bytes 4 to 21481 exactly as they are written: the CRC-32 of zlib and IEEE
// 802.3 without its final inversion, so the stored value is the bitwise
// complement of the usual CRC-32 of the same bytes.
#pragma once

#include <stdint.h>

#include "records/record.h"

// One byte's step of the checksum.
uint32_t Crc32Update(uint8_t octet, uint32_t crc);

// Computes the checksum over bytes 4 to 21481 and stores it in bytes 0 to 3.
void StoreRecordChecksum(ConfigRecord300& record);
