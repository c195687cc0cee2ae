// SPDX-License-Identifier: MIT
// The one place where POSIX errno values become DOS error numbers.
#pragma once

#include <stdint.h>

uint16_t DosErrorFromErrno(int error);
