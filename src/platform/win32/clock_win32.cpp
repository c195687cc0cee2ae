// SPDX-License-Identifier: MIT
// The time of day from the system clock, in local time.
#include <windows.h>

#include "platform/os.h"

void OsTimeOfDay(TimeOfDay* time) {
    SYSTEMTIME local = {};
    GetLocalTime(&local);
    time->hours = static_cast<uint8_t>(local.wHour);
    time->minutes = static_cast<uint8_t>(local.wMinute);
    time->seconds = static_cast<uint8_t>(local.wSecond > 59 ? 59 : local.wSecond);
    time->hundredths = static_cast<uint8_t>(local.wMilliseconds / 10);
}
