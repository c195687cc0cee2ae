// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// Buffered text output on standard output, with CR LF line ends.
//
// The console needs only the system's output (transfer.h); process.h
// builds on it. What must happen after each delivery while the run writes
// (an interrupt taking effect) the process hands it at the start.
//
// When the buffer fills it is delivered; when standard output is a
// character device (the screen), EndLine delivers at once. Each operation
// returns the failure of a delivery it caused, the system's number or 101
// when fewer bytes were written than asked, and stops there: the rest of
// what it was given is dropped. Whether anything is shown after a failure
// is for the caller to decide.
#pragma once

#include <stdint.h>

#include "platform/os.h"

// Appends a text of 0 to 255 characters.
OsResult WriteText(const char* text);
// Appends a number in decimal: a minus sign when negative, then the digits.
OsResult WriteNumber(int64_t value);
// Appends CR LF, and delivers at once on a character device.
OsResult EndLine();

// Delivers whatever the buffer holds and empties it; returns the failure
// without storing it, and runs no after-delivery step. Used when the
// process ends.
OsResult FlushConsole();

// What runs after each delivery that the run's output causes; nothing when
// null.
using AfterDelivery = void (*)();

// Notes once whether standard output is a character device, and what to
// run after each delivery.
void StartConsole(AfterDelivery afterDelivery);
