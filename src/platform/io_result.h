// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// The pending failure number: how the run's steps carry a failure to the
// check that reports it.
//
// Below the run every service returns its result (os.h OsResult, file.h's
// File, console.h). The run's own operations, the reads of its inputs
// (record_file.h) and its messages, return none: a failing one stores its
// number in PendingIoResult; a successful one leaves it alone, so a success
// never hides an earlier failure, and no message is shown while a failure
// is pending. The run then either checks the number
// (CheckIo in process.h: a pending failure ends the process with the
// runtime error report), or takes it (TakeIoResult: returns and clears it,
// and the run decides what to say), or leaves it for the next checked step.
//
// Numbers are DOS error numbers (dos_error in os.h): the system's own, 100
// for a short read, 101 for a short write, 103 for an operation on a file
// that is not open, and 150 plus the critical-error code for a device
// error. All are below 256, so each is also a valid exit status.
//
// This is the bottom of the portable layer and needs nothing else. Above
// it, each unit needs only those below it:
//   io_result    the pending failure number
//   transfer     whole reads and writes over the system's single ones
//   file         an open file whose operations return their result
//   console      buffered standard output
//   process      checks, interrupts and the ends of the process; it
//                delivers what the console buffers when the process ends
//   record_file  files of records over file; after each service it lets
//                process end the process for a waiting interrupt
#pragma once

#include <stdint.h>

// The latest failure that has not been taken; 0 when none is pending.
extern uint16_t PendingIoResult;

// Records a failure (a zero number records nothing).
void StoreIoResult(uint16_t number);

// Returns the pending number and clears it.
uint16_t TakeIoResult();
