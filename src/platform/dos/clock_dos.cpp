// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// The time of day from the DOS clock (int 21h, 2Ch).
#include "platform/dos/int21.h"
#include "platform/os.h"

void OsTimeOfDay(TimeOfDay* time) {
    DosRegisters regs;
    regs.ax = dos_function::kTimeOfDay;
    CallDos(regs);  // cannot fail
    time->hours = static_cast<uint8_t>(regs.cx >> 8);
    time->minutes = static_cast<uint8_t>(regs.cx);
    time->seconds = static_cast<uint8_t>(regs.dx >> 8);
    time->hundredths = static_cast<uint8_t>(regs.dx);
}
