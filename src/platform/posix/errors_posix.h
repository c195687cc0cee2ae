// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// The one place where POSIX errno values become DOS error numbers.
#pragma once

#include <stdint.h>

uint16_t DosErrorFromErrno(int error);
