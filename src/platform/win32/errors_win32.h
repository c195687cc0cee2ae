// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// The one place where Win32 error numbers become DOS error numbers.
#pragma once

#include <stdint.h>

uint16_t DosErrorFromWin32(unsigned long error);
