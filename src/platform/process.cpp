#include "platform/process.h"

#include "platform/console.h"
#include "platform/os.h"

uint16_t PendingIoResult = 0;

namespace {

// How many HoldInterrupts calls are not yet released.
unsigned gInterruptHolds = 0;
// Set once the process has begun to end; an interrupt then changes nothing.
bool gEnding = false;

constexpr char kHexDigits[] = "0123456789ABCDEF";

char* PutText(char* out, const char* text) {
    while (*text != '\0') *out++ = *text++;
    return out;
}

char* PutHex4(char* out, uint16_t value) {
    for (int shift = 12; shift >= 0; shift -= 4) *out++ = kHexDigits[(value >> shift) & 0xF];
    return out;
}

// The steps every end of the process takes, in this order.
[[noreturn]] void EndProcess(uint8_t status, const char* report, uint16_t reportLength) {
    gEnding = true;
    FlushConsole();  // a failure here can no longer be reported
    OsRestore();
    if (report != nullptr) {
        uint16_t written = 0;
        OsWriteStdout(report, reportLength, &written);
    }
    OsExit(status);
}

}  // namespace

void StoreIoResult(uint16_t number) {
    if (number != 0)
        PendingIoResult = number;
}

uint16_t TakeIoResult() {
    uint16_t number = PendingIoResult;
    PendingIoResult = 0;
    return number;
}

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
    out = PutHex4(out, where.segment);
    *out++ = ':';
    out = PutHex4(out, where.offset);
    out = PutText(out, ".\r\n");
    EndProcess(static_cast<uint8_t>(code), report, static_cast<uint16_t>(out - report));
}

void EndRun(uint8_t status) {
    EndProcess(status, nullptr, 0);
}

void StartProcess() {
    // Every start is a fresh one: nothing pending, no interrupt held, not
    // ending.
    PendingIoResult = 0;
    gInterruptHolds = 0;
    gEnding = false;
    OsStart();
    StartConsole();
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
    if (!gEnding && gInterruptHolds == 0 && OsInterruptRequested())
        EndProcess(255, nullptr, 0);
}
