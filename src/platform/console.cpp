// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
#include "platform/console.h"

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

// A delivery that the run's output causes: its failure is returned, and
// then the step that the process gave runs.
OsResult DeliverForRun() {
    if (gBuffered == 0)
        return {};
    OsResult failure = Deliver();
    if (gAfterDelivery != nullptr)
        gAfterDelivery();
    return failure;
}

OsResult Append(char c) {
    gBuffer[gBuffered++] = c;
    return gBuffered == kBufferSize ? DeliverForRun() : OsResult{};
}

}  // namespace

// Copies the text into the buffer in runs as long as the room left, and
// delivers each time it fills: the same bytes as appending one character
// after another, without the test for a full buffer after each of them.
OsResult WriteText(const char* text) {
    uint16_t length = 0;
    while (length < 255 && text[length] != '\0') ++length;  // a text has at most 255
    while (length > 0) {
        uint16_t room = static_cast<uint16_t>(kBufferSize - gBuffered);
        uint16_t run = room < length ? room : length;
        __builtin_memcpy(gBuffer + gBuffered, text, run);
        gBuffered = static_cast<uint16_t>(gBuffered + run);
        text += run;
        length = static_cast<uint16_t>(length - run);
        if (gBuffered == kBufferSize) {
            if (OsResult failure = DeliverForRun())
                return failure;
        }
    }
    return {};
}

OsResult WriteNumber(int64_t value) {
    uint64_t magnitude =
        value < 0 ? ~static_cast<uint64_t>(value) + 1 : static_cast<uint64_t>(value);
    char digits[20];
    int count = 0;
    do {
        uint16_t digit = 0;
        magnitude = DivideWide(magnitude, 10, &digit);
        digits[count++] = static_cast<char>('0' + digit);
    } while (magnitude != 0);
    OsResult failure;
    if (value < 0)
        failure = Append('-');
    while (count > 0 && !failure) failure = Append(digits[--count]);
    return failure;
}

OsResult EndLine() {
    if (OsResult failure = WriteText("\r\n"))
        return failure;
    return gStdoutIsDevice ? DeliverForRun() : OsResult{};
}

OsResult FlushConsole() {
    return Deliver();
}

void StartConsole(AfterDelivery afterDelivery) {
    gStdoutIsDevice = OsStdoutIsDevice();
    gAfterDelivery = afterDelivery;
}
