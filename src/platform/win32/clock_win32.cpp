// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// The time of day from the system clock, in local time.
#include <windows.h>

#include "platform/os.h"
#include "platform/os_common.h"

void OsTimeOfDay(TimeOfDay* time) {
    SYSTEMTIME local = {};
    GetLocalTime(&local);
    *time = ClockTime(local.wHour, local.wMinute, local.wSecond, local.wMilliseconds / 10u);
}
