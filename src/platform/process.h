// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// The checks of the run, the interrupts, and the ways the process ends.
//
// The pending failure number that CheckIo looks at is io_result.h's. This
// unit builds on the console (console.h), whose buffer it delivers when the
// process ends; the console knows nothing of it, and learns at its start
// what to run after each delivery (PollInterrupt). record_file builds on
// this unit in turn.
#pragma once

#include <stdint.h>

#include "platform/io_result.h"

// Identifies one check of the run in the runtime error report: the step of
// the run that made it and the check within that step, shown as SSSS:OOOO,
// four and four hexadecimal digits. Every check has its own.
struct CodeLocation {
    uint16_t step;
    uint16_t check;
};

// When a failure is pending: RuntimeErrorStop with it; otherwise nothing.
void CheckIo(CodeLocation where);

// Ends the process: delivers what standard output still buffers (ignoring a
// failure), restores the system state that start-up changed, then for
// RuntimeErrorStop writes "Runtime error NNN at SSSS:OOOO." unbuffered, and
// exits with the status (the code for RuntimeErrorStop).
[[noreturn]] void RuntimeErrorStop(uint16_t code, CodeLocation where);
[[noreturn]] void EndRun(uint8_t status);

// Sets up the process: installs the Ctrl-C and device-error handlers and
// prepares standard output. Called once, before the run.
void StartProcess();

// Ctrl-C ends the process with status 255, at the next file or console
// operation after it was pressed. Between HoldInterrupts and
// ReleaseInterrupts it waits instead, and so do the system's other requests
// to end the process (os.h OsHoldEnding): the run holds them while it
// changes files, so that an interrupt never leaves the files half changed.
// Release lets a waiting interrupt take effect at once.
void HoldInterrupts();
void ReleaseInterrupts();

// Ends the process with status 255 when an interrupt is waiting and not
// held. The layer calls it after every system service.
void PollInterrupt();
