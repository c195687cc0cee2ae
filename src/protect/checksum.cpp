// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
#include "protect/checksum.h"

#include "protect/byte_passes.h"

namespace {

// CRC parameters, in the terms of the catalogue of parametrised CRCs:
//   width    32
//   poly     04C11DB7 (normal form): x^32+x^26+x^23+x^22+x^16+x^12+x^11+x^10
//            +x^8+x^7+x^5+x^4+x^2+x+1; EDB88320 in reflected form
//   refin    true, refout true: each byte is taken least significant bit
//            first, which the reflected table does
//   init     FFFFFFFF
//   xorout   00000000
//   check    340BC6D9 (over the ASCII digits "123456789")
//   name     CRC-32/JAMCRC: CRC-32/ISO-HDLC without the final inversion
constexpr uint32_t kReflectedPolynomial = 0xEDB88320u;
constexpr uint32_t kInitialValue = 0xFFFFFFFFu;

// The checksum covers the whole record but its own four bytes.
constexpr uint16_t kFirstCovered = header::kRecordChecksum + 4;

// The byte-wise lookup table of the reflected polynomial.
struct Crc32Lookup {
    uint32_t entry[256];
};

// Entry n is n shifted right eight times, XORed with the polynomial after
// each shift that dropped a 1.
constexpr Crc32Lookup MakeCrc32Table() {
    Crc32Lookup table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t value = n;
        for (int bit = 0; bit < 8; ++bit) {
            value = (value & 1u) != 0 ? (value >> 1) ^ kReflectedPolynomial : value >> 1;
        }
        table.entry[n] = value;
    }
    return table;
}

// Built by the compiler; the program holds it as constant data.
constexpr Crc32Lookup Crc32Table = MakeCrc32Table();

static_assert(Crc32Table.entry[0] == 0x00000000u);
static_assert(Crc32Table.entry[1] == 0x77073096u);
static_assert(Crc32Table.entry[128] == 0xEDB88320u);
static_assert(Crc32Table.entry[255] == 0x2D02EF8Du);

}  // namespace

uint32_t Crc32Update(uint8_t octet, uint32_t crc) {
    return Crc32Table.entry[(crc ^ octet) & 0xFFu] ^ (crc >> 8);
}

uint32_t Crc32Portable(const uint8_t* bytes, uint16_t count, uint32_t crc) {
    for (uint16_t i = 0; i < count; ++i) crc = Crc32Update(bytes[i], crc);
    return crc;
}

void StoreRecordChecksum(ConfigRecord300& record) {
    const uint8_t* covered = record.bytes + kFirstCovered;
    constexpr uint16_t kCount = kRecord300Size - kFirstCovered;
#if VANTOREL_FAST_PASSES
    uint32_t crc = gBytePasses.checksum(covered, kCount, kInitialValue);
#else
    uint32_t crc = Crc32Portable(covered, kCount, kInitialValue);
#endif
    StoreU32(record.bytes + header::kRecordChecksum, crc);
}
