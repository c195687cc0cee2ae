// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// The time of day from the system clock, in local time.
#include <time.h>

#include "platform/os.h"
#include "platform/os_common.h"

void OsTimeOfDay(TimeOfDay* timeOfDay) {
    struct timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm local = {};
    localtime_r(&now.tv_sec, &local);
    *timeOfDay = ClockTime(static_cast<unsigned>(local.tm_hour),
                           static_cast<unsigned>(local.tm_min), static_cast<unsigned>(local.tm_sec),
                           static_cast<unsigned>(now.tv_nsec / 10000000));
}
