// The one failure convention of the program, and the ways it ends.
//
// No file or console operation returns an error. A failing operation stores
// its number in PendingIoResult; a successful one leaves it alone, so a
// success never hides an earlier failure. The run then either checks the
// number (CheckIo: a pending failure ends the process with the runtime error
// report), or takes it (TakeIoResult: returns and clears it, and the run
// decides what to say), or leaves it for the next checked step.
//
// Numbers are DOS error numbers (see os.h), 100 for a short read, 101 for a
// short write, 103 for an operation on a file that is not open, and 150 plus
// the critical-error code for a device error. All are below 256, so each is
// also a valid exit status.
#pragma once

#include <stdint.h>

namespace io_result {
constexpr uint16_t kShortRead = 100;
constexpr uint16_t kShortWrite = 101;
constexpr uint16_t kNotOpen = 103;
}  // namespace io_result

// The latest failure that has not been taken; 0 when none is pending.
extern uint16_t PendingIoResult;

// Records a failure (a zero number records nothing).
void StoreIoResult(uint16_t number);

// Returns the pending number and clears it.
uint16_t TakeIoResult();

// Identifies one checked step of the run in the runtime error report, shown
// as four and four hexadecimal digits. Every checked step has its own.
struct CodeLocation {
    uint16_t segment;
    uint16_t offset;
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
