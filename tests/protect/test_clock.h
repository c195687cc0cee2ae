// SPDX-License-Identifier: MIT
// The suite's clock: OsTimeOfDay returns gTestTime and counts its reads.
#pragma once

#include "platform/os.h"

extern TimeOfDay gTestTime;
extern int gTestTimeReads;
