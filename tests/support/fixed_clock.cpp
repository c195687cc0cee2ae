// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// A clock for tests: the time of day comes from VANTOREL_TEST_TIME
// ("HH:MM:SS.hh"), so that a scrambled upgrade is the same on every run.
// Without the variable the time is 00:00:00.00. Linked only into the test
// variant of the program, never into the shipped one.
#include <cstdio>
#include <cstdlib>

#include "platform/os.h"

void OsTimeOfDay(TimeOfDay* time) {
    unsigned hours = 0, minutes = 0, seconds = 0, hundredths = 0;
    if (const char* text = std::getenv("VANTOREL_TEST_TIME")) {
        std::sscanf(text, "%u:%u:%u.%u", &hours, &minutes, &seconds, &hundredths);
    }
    time->hours = static_cast<uint8_t>(hours);
    time->minutes = static_cast<uint8_t>(minutes);
    time->seconds = static_cast<uint8_t>(seconds);
    time->hundredths = static_cast<uint8_t>(hundredths);
}
