// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// The one way into DOS: int 21h with the registers that a function uses.
//
// The program is a single segment: CS, DS, ES and SS all hold the same
// value for the whole run (the startup sets them), so every near pointer is
// also the offset that DOS expects in DS:DX or ES:DI.
#pragma once

#include <stdint.h>

struct DosRegisters {
    uint16_t ax = 0;
    uint16_t bx = 0;
    uint16_t cx = 0;
    uint16_t dx = 0;
    uint16_t di = 0;
};

// Calls int 21h with AX, BX, CX, DX and DI loaded from `regs`, and stores
// back what DOS returns in them. Returns true when DOS set the carry flag,
// the sign of a failed call (AX then holds the DOS error number).
inline bool CallDos(DosRegisters& regs) {
    bool failed;
    asm volatile("int $0x21\n\tsetc %[failed]"
                 : "+a"(regs.ax), "+b"(regs.bx), "+c"(regs.cx), "+d"(regs.dx),
                   "+D"(regs.di), [failed] "=qm"(failed)
                 :
                 : "cc", "memory");
    return failed;
}

// A near pointer as the 16-bit offset that DOS takes.
inline uint16_t Offset(const void* pointer) {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(pointer));
}
