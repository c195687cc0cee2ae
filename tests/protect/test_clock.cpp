// SPDX-License-Identifier: MIT
#include "test_clock.h"

// Replaces the platform clock; both variables keep their values until a test changes them.
TimeOfDay gTestTime = {0, 0, 0, 0};
int gTestTimeReads = 0;

void OsTimeOfDay(TimeOfDay* time) {
    *time = gTestTime;
    ++gTestTimeReads;
}
