// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// How the check programs that run inside DOS report: one line per check on
// standard output, "ok WHAT" or "FAIL WHAT ...", and the number of failed
// checks as the exit status.
#pragma once

#include <stdint.h>

#include "platform/os.h"

namespace dos_check {

inline unsigned gFailures = 0;

inline void Put(const char* text) {
    uint16_t length = 0;
    while (text[length] != '\0') ++length;
    uint16_t done = 0;
    static_cast<void>(OsWriteStdout(text, length, &done));  // the file it goes to is the report
}

// Starts a check's line: "ok WHAT" when it holds, else "FAIL WHAT", counted.
inline void Begin(const char* what, bool holds) {
    if (!holds)
        ++gFailures;
    Put(holds ? "ok " : "FAIL ");
    Put(what);
}

}  // namespace dos_check
