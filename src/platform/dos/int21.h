// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// The one way into DOS: int 21h with the registers that a function uses.
// CallDos serves every function whose registers it loads; the functions
// that take a segment register (the vectors), and the few that the startup
// makes before anything else runs, have calls of their own here.
//
// The program is a single segment: CS, DS, ES and SS all hold the same
// value for the whole run (the startup sets them), so every near pointer is
// also the offset that DOS expects in DS:DX or ES:DI.
#pragma once

#include <stdint.h>

// The DOS functions that the program calls, as the AX value that asks for
// one: the function number in AH, and in AL the sub-function where the
// function has several (AL is otherwise 0, or filled in by the caller).
namespace dos_function {
constexpr uint16_t kPrintString = 0x0900;  // DS:DX, ended by '$'
constexpr uint16_t kDiskReset = 0x0D00;
constexpr uint16_t kCurrentDrive = 0x1900;
constexpr uint16_t kSetDta = 0x1A00;
constexpr uint16_t kSetVector = 0x2500;
constexpr uint16_t kTimeOfDay = 0x2C00;
constexpr uint16_t kVersion = 0x3000;
constexpr uint16_t kGetVector = 0x3500;
constexpr uint16_t kCreate = 0x3C00;
constexpr uint16_t kOpen = 0x3D00;
constexpr uint16_t kClose = 0x3E00;
constexpr uint16_t kRead = 0x3F00;
constexpr uint16_t kWrite = 0x4000;
constexpr uint16_t kDelete = 0x4100;
constexpr uint16_t kSeekFromStart = 0x4200;
constexpr uint16_t kSeekFromCurrent = 0x4201;
constexpr uint16_t kSeekFromEnd = 0x4202;
constexpr uint16_t kGetAttributes = 0x4300;
constexpr uint16_t kDeviceInformation = 0x4400;
constexpr uint16_t kExit = 0x4C00;  // AL: the exit status
constexpr uint16_t kFindFirst = 0x4E00;
constexpr uint16_t kRename = 0x5600;
constexpr uint16_t kGetFileTime = 0x5700;
constexpr uint16_t kSetFileTime = 0x5701;
constexpr uint16_t kCreateNew = 0x5B00;
constexpr uint16_t kCommit = 0x6800;
}  // namespace dos_function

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

// An interrupt vector: a handler's offset and segment.
struct FarPointer {
    uint16_t offset;
    uint16_t segment;
};

// The vector of interrupt `number`. DOS returns it in ES:BX; ES is put
// back at once.
inline FarPointer GetVector(uint8_t number) {
    FarPointer vector;
    asm volatile("pushw %%es\n\tint $0x21\n\tmov %%es, %[segment]\n\tpopw %%es"
                 : "=b"(vector.offset), [segment] "=r"(vector.segment)
                 : "a"(static_cast<uint16_t>(dos_function::kGetVector | number))
                 : "cc", "memory");
    return vector;
}

// Points interrupt `number` at `vector`. DOS takes it in DS:DX; DS is put
// back at once.
inline void SetVector(uint8_t number, FarPointer vector) {
    asm volatile("pushw %%ds\n\tmov %[segment], %%ds\n\tint $0x21\n\tpopw %%ds"
                 :
                 : "a"(static_cast<uint16_t>(dos_function::kSetVector | number)),
                   "d"(vector.offset), [segment] "r"(vector.segment)
                 : "cc", "memory");
}

// A near pointer as the 16-bit offset that DOS takes.
inline uint16_t Offset(const void* pointer) {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(pointer));
}

// Calls that load no more than their function uses, which keeps the
// startup and the end of the program small.

// The DOS version: AL major, AH minor (30h; DOS 1 leaves AL zero).
inline uint16_t DosVersion() {
    uint16_t version = dos_function::kVersion;
    asm volatile("int $0x21" : "+a"(version) : : "bx", "cx", "cc");
    return version;
}

// Shows `text`, which ends at a '$' (09h, in every DOS).
inline void DosPrint(const char* text) {
    uint16_t ax = dos_function::kPrintString;
    asm volatile("int $0x21" : "+a"(ax) : "d"(text) : "memory");
}

// Ends the program with `status` (4Ch, DOS 2 and later).
[[noreturn]] inline void DosExit(uint8_t status) {
    asm volatile("int $0x21" : : "a"(static_cast<uint16_t>(dos_function::kExit | status)));
    __builtin_unreachable();
}
