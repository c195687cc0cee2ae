// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// What every implementation of os.h needs besides its own system's calls,
// in one place. Included by the backends only (posix/, dos/, win32/).
#pragma once

#include <stdint.h>

#include "platform/os.h"

// The status with which a process ends for a fault of the program where
// the system has no signal for it (os.h OsAbort): the C libraries' abort
// status on DOS and Windows.
constexpr uint8_t kAbortStatus = 3;

// The access part of a DOS open mode as one of the system's own values:
// `read`, `write` or `readWrite` in *access. Any other access code is
// refused as DOS refuses it.
template <typename Value>
uint16_t SelectAccess(uint8_t openMode, Value read, Value write, Value readWrite, Value* access) {
    switch (openMode & open_mode::kAccessMask) {
        case open_mode::kAccessRead:
            *access = read;
            return 0;
        case open_mode::kAccessWrite:
            *access = write;
            return 0;
        case open_mode::kAccessReadWrite:
            *access = readWrite;
            return 0;
        default:
            return dos_error::kInvalidAccessCode;
    }
}

// Lays the parts of a file's stamp into its bytes one after the other, each
// in its own width and lowest byte first, so that equal parts give equal
// stamps on every system. The bytes after them are left as they are.
template <typename Part, unsigned kCount>
void PackStamp(FileStamp* stamp, const Part (&parts)[kCount]) {
    static_assert(kCount * sizeof(Part) <= sizeof stamp->bytes, "the parts fill more than a stamp");
    uint8_t* out = stamp->bytes;
    for (const Part& part : parts) {
        for (unsigned i = 0; i < sizeof(Part); ++i) *out++ = static_cast<uint8_t>(part >> (8 * i));
    }
}

// The time of day as the DOS clock gives it. A system clock may show a leap
// second as second 60; the DOS clock never goes past 59, so neither does
// this.
inline TimeOfDay ClockTime(unsigned hours, unsigned minutes, unsigned seconds,
                           unsigned hundredths) {
    return TimeOfDay{static_cast<uint8_t>(hours), static_cast<uint8_t>(minutes),
                     static_cast<uint8_t>(seconds > 59 ? 59 : seconds),
                     static_cast<uint8_t>(hundredths)};
}

// Copies a name and its terminator into `to`, which holds `capacity` bytes;
// false, with `to` cut short (and terminated where it has room), when the
// name does not fit.
inline bool CopyName(const char* from, char* to, uint16_t capacity) {
    if (capacity == 0)
        return false;
    uint16_t i = 0;
    for (; from[i] != '\0'; ++i) {
        if (i + 1 == capacity) {
            to[i] = '\0';
            return false;
        }
        to[i] = from[i];
    }
    to[i] = '\0';
    return true;
}

// Gives each lookup of OsFindNames the name as DOS writes it, as a system
// whose names have no case (or a directory that cannot be listed) answers:
// 0, or kPathNotFound for a name that does not fit.
inline void TakeNamesAsGiven(NameLookup* lookups, uint16_t count) {
    for (uint16_t i = 0; i < count; ++i) {
        NameLookup& lookup = lookups[i];
        lookup.result =
            CopyName(lookup.dosName, lookup.found, lookup.capacity) ? 0 : dos_error::kPathNotFound;
    }
}
