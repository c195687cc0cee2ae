// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
#include "platform/console.h"

#include "platform/io_result.h"
#include "platform/os.h"
#include "platform/transfer.h"
#include "platform/wide_math.h"

namespace {

// Output is collected here and delivered when the buffer is full, at a line
// end on a character device, and when the process ends.
constexpr uint16_t kBufferSize = 128;
char gBuffer[kBufferSize];
uint16_t gBuffered = 0;
bool gStdoutIsDevice = false;
AfterDelivery gAfterDelivery = nullptr;

// Delivers the buffer; returns 0 or the failure's number. The buffer is
// empty afterwards either way: text that could not be delivered is dropped.
OsResult Deliver() {
    uint16_t written = 0;
    OsResult failure = WriteStdoutFully(gBuffer, gBuffered, &written);
    if (!failure && written < gBuffered)
        failure = dos_error::kShortWrite;
    gBuffered = 0;
    return failure;
}

// A delivery that the run's output causes: its failure becomes pending, and
// then the step that the process gave runs.
void DeliverForRun() {
    if (gBuffered == 0)
        return;
    StoreIoResult(Deliver().number);
    if (gAfterDelivery != nullptr)
        gAfterDelivery();
}

void Append(char c) {
    gBuffer[gBuffered++] = c;
    if (gBuffered == kBufferSize)
        DeliverForRun();
}

// Copies the text into the buffer in runs as long as the room left, and
// delivers each time it fills: the same bytes as appending one character
// after another, without the test for a full buffer after each of them.
void AppendText(const char* text) {
    uint16_t length = 0;
    while (length < 255 && text[length] != '\0') ++length;  // a text has at most 255
    while (length > 0 && PendingIoResult == 0) {
        uint16_t room = static_cast<uint16_t>(kBufferSize - gBuffered);
        uint16_t run = room < length ? room : length;
        __builtin_memcpy(gBuffer + gBuffered, text, run);
        gBuffered = static_cast<uint16_t>(gBuffered + run);
        text += run;
        length = static_cast<uint16_t>(length - run);
        if (gBuffered == kBufferSize)
            DeliverForRun();
    }
}

}  // namespace

void WriteText(const char* text) {
    if (PendingIoResult != 0)
        return;
    AppendText(text);
}

void WriteNumber(int64_t value) {
    if (PendingIoResult != 0)
        return;
    uint64_t magnitude =
        value < 0 ? ~static_cast<uint64_t>(value) + 1 : static_cast<uint64_t>(value);
    char digits[20];
    int count = 0;
    do {
        uint16_t digit = 0;
        magnitude = DivideWide(magnitude, 10, &digit);
        digits[count++] = static_cast<char>('0' + digit);
    } while (magnitude != 0);
    if (value < 0)
        Append('-');
    while (count > 0 && PendingIoResult == 0) Append(digits[--count]);
}

void EndLine() {
    if (PendingIoResult != 0)
        return;
    AppendText("\r\n");
    if (gStdoutIsDevice && PendingIoResult == 0)
        DeliverForRun();
}

OsResult FlushConsole() {
    return Deliver();
}

void StartConsole(AfterDelivery afterDelivery) {
    gStdoutIsDevice = OsStdoutIsDevice();
    gAfterDelivery = afterDelivery;
}
