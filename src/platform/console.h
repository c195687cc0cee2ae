// SPDX-License-Identifier: MIT
// Buffered text output on standard output, with CR LF line ends.
//
// While a failure is pending (PendingIoResult non-zero) every operation here
// does nothing at all, so a message after a failure is never shown and the
// next CheckIo reports the earlier failure. When the buffer fills it is
// delivered; when standard output is a character device (the screen),
// EndLine delivers at once. A failed delivery stores the system's number,
// or 101 when fewer bytes were written than asked.
#pragma once

#include <stdint.h>

// Appends a text of 0 to 255 characters.
void WriteText(const char* text);
// Appends a number in decimal: a minus sign when negative, then the digits.
void WriteNumber(int64_t value);
// Appends CR LF, and delivers at once on a character device.
void EndLine();

// Delivers whatever the buffer holds and empties it; returns the failure's
// number (0 on success) without storing it. Used when the process ends.
uint16_t FlushConsole();

// Notes once whether standard output is a character device.
void StartConsole();
