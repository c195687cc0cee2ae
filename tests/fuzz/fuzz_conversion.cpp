// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// libFuzzer target: the whole conversion of an arbitrary old record and
// template under an arbitrary scramble flag and time of day, as the run
// does it: unscramble the old body, carry the header over, apply the field
// map, scramble the new body, store the checksum. The result must keep the
// header rules, its body must restore to the plain one under its own seed,
// and its checksum must verify. Where the CPU has fast passes for the
// keystream and the checksum, the same conversion with the portable passes
// must give the same bytes. The sanitizers watch every access.
//
// Input: byte 0 the old ScrambleFlag, bytes 1 to 4 the time of day, then
// the old record and the template (missing bytes are zero).
#include <stdint.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/os.h"
#include "protect/byte_passes.h"
#include "protect/checksum.h"
#include "protect/keystream.h"
#include "records/field_map.h"
#include "records/record.h"

namespace {

TimeOfDay gTime;

ConfigRecord151 gOld;
ConfigRecord151 gOldCopy;
ConfigRecord300 gTemplate;
ConfigRecord300 gNew;
ConfigRecord300 gPlain;
ConfigRecord151 gOldPortable;
ConfigRecord300 gNewPortable;

static_assert(sizeof(ConfigRecord151) == 16777 && sizeof(ConfigRecord300) == 21482,
              "records are exactly their size");

[[noreturn]] void Broken(const char* what) {
    std::fprintf(stderr, "conversion broken: %s\n", what);
    std::abort();
}

// The keystream over a body, applied in place: state := state * 08088405h
// + 1 per byte, the byte being bits 16 to 23 of the new state.
void ApplyKeystream(uint8_t* bytes, size_t from, size_t to, uint32_t seed) {
    uint32_t state = seed + static_cast<uint32_t>(VANTOREL_SEED_OFFSET);
    for (size_t i = from; i < to; ++i) {
        state = state * 0x08088405u + 1u;
        bytes[i] ^= static_cast<uint8_t>(state >> 16);
    }
}

uint32_t Load32(const uint8_t* at) {
    return at[0] | (at[1] << 8) | (at[2] << 16) | (uint32_t{at[3]} << 24);
}

// The conversion as the run does it, on gOld and gNew.
void Convert(uint16_t seed) {
    if (ScrambleFlag(gOld) != 0)
        UnscrambleRecord151(gOld);
    std::memcpy(&gOldCopy, &gOld, sizeof gOld);
    CarryOverHeader(gOld, gNew);
    ApplyFieldMap(gOld, gNew);
    if (std::memcmp(&gOld, &gOldCopy, sizeof gOld) != 0)
        Broken("the old record was written");
    std::memcpy(&gPlain, &gNew, sizeof gNew);
    if (ScrambleFlag(gNew) != 0)
        ScrambleRecord300(gNew, seed);
    StoreRecordChecksum(gNew);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5)
        return 0;
    uint8_t flag = data[0];
    gTime = TimeOfDay{static_cast<uint8_t>(data[1] % 24), static_cast<uint8_t>(data[2] % 60),
                      static_cast<uint8_t>(data[3] % 60), static_cast<uint8_t>(data[4] % 100)};
    data += 5;
    size -= 5;
    std::memset(&gOld, 0, sizeof gOld);
    std::memset(&gTemplate, 0, sizeof gTemplate);
    size_t oldPart = size < sizeof gOld ? size : sizeof gOld;
    std::memcpy(gOld.bytes, data, oldPart);
    std::memcpy(gTemplate.bytes, data + oldPart,
                size - oldPart < sizeof gTemplate ? size - oldPart : sizeof gTemplate);
    gOld.bytes[4] = flag;
    const uint16_t seed =
        NewSeedFromTime(gTime.hours, gTime.minutes, gTime.seconds, gTime.hundredths);

#if VANTOREL_FAST_PASSES
    // First with the portable passes, then with those the CPU allows.
    ChooseBytePasses(CpuFeatures{false, false, false});
    std::memcpy(&gNew, &gTemplate, sizeof gNew);
    Convert(seed);
    std::memcpy(&gOldPortable, &gOld, sizeof gOld);
    std::memcpy(&gNewPortable, &gNew, sizeof gNew);
    ChooseBytePasses(DetectCpuFeatures());
    std::memcpy(gOld.bytes, data, oldPart);
    std::memset(gOld.bytes + oldPart, 0, sizeof gOld - oldPart);
    gOld.bytes[4] = flag;
#endif
    std::memcpy(&gNew, &gTemplate, sizeof gNew);
    Convert(seed);
#if VANTOREL_FAST_PASSES
    if (std::memcmp(&gOld, &gOldPortable, sizeof gOld) != 0)
        Broken("the fast keystream restores another old body than the portable one");
    if (std::memcmp(&gNew, &gNewPortable, sizeof gNew) != 0)
        Broken("the fast passes give another new record than the portable ones");
#endif

    if (gNew.bytes[4] != flag || gNew.bytes[5] != gOld.bytes[5])
        Broken("flag or byte 5 not carried");
    if (std::memcmp(gPlain.bytes + 14,
                    "\x05"
                    "3.00 ",
                    6) != 0)
        Broken("no version stamp");
    if (std::memcmp(gPlain.bytes + 6, gTemplate.bytes + 6, 8) != 0)
        Broken("seed or fingerprint touched");

    uint32_t crc = static_cast<uint32_t>(crc32(0L, gNew.bytes + 4, 21482 - 4)) ^ 0xFFFFFFFFu;
    if (Load32(gNew.bytes) != crc)
        Broken("the checksum does not verify");
    if (std::memcmp(gNew.bytes + 4, gPlain.bytes + 4, 2) != 0 ||
        std::memcmp(gNew.bytes + 10, gPlain.bytes + 10, 4) != 0)
        Broken("the header changed while scrambling");
    if (flag != 0) {
        uint32_t stored = Load32(gNew.bytes + 6);
        if (stored >= 40000)
            Broken("a seed of 40000 or more");
        ApplyKeystream(gNew.bytes, 14, 21482, stored);
    } else if (std::memcmp(gNew.bytes + 6, gPlain.bytes + 6, 4) != 0) {
        Broken("a plain record got a new seed");
    }
    if (std::memcmp(gNew.bytes + 14, gPlain.bytes + 14, 21482 - 14) != 0)
        Broken("the body does not restore to the plain one");
    return 0;
}
