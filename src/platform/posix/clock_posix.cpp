// SPDX-License-Identifier: MIT
// The time of day from the system clock, in local time.
#include <time.h>

#include "platform/os.h"

void OsTimeOfDay(TimeOfDay* timeOfDay) {
    struct timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm local = {};
    localtime_r(&now.tv_sec, &local);
    timeOfDay->hours = static_cast<uint8_t>(local.tm_hour);
    timeOfDay->minutes = static_cast<uint8_t>(local.tm_min);
    timeOfDay->seconds = static_cast<uint8_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
    timeOfDay->hundredths = static_cast<uint8_t>(now.tv_nsec / 10000000);
}
