// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// Whole reads and writes over the system's single transfers.
//
// OsRead, OsWrite and OsWriteStdout (os.h) each make one call of the system,
// which may move fewer bytes than asked. These repeat that call until all
// count bytes have moved, a call moves nothing (the end of the file, or a
// disk or device that takes no more), or a call fails; *done is the total
// moved, also on failure. What a short total means (a short read, a short
// write) is for the caller to say. Nothing here depends on the system, so
// every backend shares the one loop.
#pragma once

#include <stdint.h>

#include "platform/os.h"

OsResult ReadFully(OsHandle handle, void* buffer, uint16_t count, uint16_t* done);
OsResult WriteFully(OsHandle handle, const void* buffer, uint16_t count, uint16_t* done);
OsResult WriteStdoutFully(const void* buffer, uint16_t count, uint16_t* done);
