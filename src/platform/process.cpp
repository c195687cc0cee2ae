// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
#include "platform/process.h"

#include "platform/console.h"
#include "platform/os.h"
#include "platform/transfer.h"

namespace {

// How many HoldInterrupts calls are not yet released.
unsigned gInterruptHolds = 0;

// The exit status of a process that Ctrl-C ended.
constexpr uint8_t kInterruptedStatus = 255;

constexpr char kHexDigits[] = "0123456789ABCDEF";

char* PutText(char* out, const char* text) {
    while (*text != '\0') *out++ = *text++;
    return out;
}

char* PutHex4(char* out, uint16_t value) {
    for (int shift = 12; shift >= 0; shift -= 4) *out++ = kHexDigits[(value >> shift) & 0xF];
    return out;
}

// The steps every end of the process takes, in this order. Nothing here
// polls for an interrupt (FlushConsole runs no after-delivery step), so an
// interrupt cannot start a second end inside this one.
[[noreturn]] void EndProcess(uint8_t status, const char* report, uint16_t reportLength) {
    // A Ctrl-C that waited for the change to be undone ends the process as
    // Ctrl-C does, with nothing more written: its output may be what could
    // not go on.
    if (report != nullptr && OsInterruptRequested()) {
        status = kInterruptedStatus;
        report = nullptr;
    }
    static_cast<void>(FlushConsole());  // a failure here can no longer be reported
    OsRestore();
    if (report != nullptr) {
        uint16_t written = 0;
        static_cast<void>(WriteStdoutFully(report, reportLength, &written));  // the last word
    }
    OsExit(status);
}

}  // namespace

void CheckIo(CodeLocation where) {
    if (PendingIoResult != 0)
        RuntimeErrorStop(PendingIoResult, where);
}

void RuntimeErrorStop(uint16_t code, CodeLocation where) {
    // "Runtime error NNN at SSSS:OOOO.\r\n"
    char report[40];
    char* out = PutText(report, "Runtime error ");
    *out++ = static_cast<char>('0' + code / 100 % 10);
    *out++ = static_cast<char>('0' + code / 10 % 10);
    *out++ = static_cast<char>('0' + code % 10);
    out = PutText(out, " at ");
    out = PutHex4(out, where.step);
    *out++ = ':';
    out = PutHex4(out, where.check);
    out = PutText(out, ".\r\n");
    EndProcess(static_cast<uint8_t>(code), report, static_cast<uint16_t>(out - report));
}

void EndRun(uint8_t status) {
    EndProcess(status, nullptr, 0);
}

void StartProcess() {
    // Every start is a fresh one: nothing pending, no interrupt held.
    PendingIoResult = 0;
    gInterruptHolds = 0;
    OsStart();
    StartConsole(PollInterrupt);
}

void HoldInterrupts() {
    if (gInterruptHolds++ == 0)
        OsHoldEnding();
}

// The system's other requests to end the process take effect first, as
// they would have had they not waited; then a waiting Ctrl-C.
void ReleaseInterrupts() {
    if (gInterruptHolds > 0 && --gInterruptHolds == 0)
        OsReleaseEnding();
    PollInterrupt();
}

void PollInterrupt() {
    if (gInterruptHolds == 0 && OsInterruptRequested())
        EndProcess(kInterruptedStatus, nullptr, 0);
}
