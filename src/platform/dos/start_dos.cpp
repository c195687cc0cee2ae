// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// The program's start on DOS, and the memory helpers that the compiler
// calls.
//
// 151TO300.EXE is one segment of 64 KiB, laid out by dos.ld: the PSP at
// offset 0, code and constants from 100h, then data, zeroed data and the
// stack at the top. Its header makes DOS start it with CS and SS on the
// PSP, as for a .COM program, and reserve the whole segment. The startup
// points DS and ES there too (the compiler's code takes CS = DS = ES = SS),
// zeroes the data that the file does not hold, refuses a DOS too old for
// the services the run uses, and calls the entry.
#include <stddef.h>
#include <stdint.h>

#include "platform/dos/int21.h"

int main(int argc, char** argv);

extern "C" {
[[noreturn]] void vantorel_start();
void* memcpy(void* destination, const void* source, size_t count);
void* memmove(void* destination, const void* source, size_t count);
void* memset(void* destination, int value, size_t count);
int memcmp(const void* a, const void* b, size_t count);
}

asm(R"(
    .pushsection .text.start, "ax"
    .code16
    .globl vantorel_entry
vantorel_entry:
    cli
    mov %cs, %ax
    mov %ax, %ds
    mov %ax, %es
    mov %ax, %ss
    movl $__stack_top, %esp
    sti
    cld
    /* Zero everything from the end of the file's data to the stack. */
    mov $__bss_start, %di
    mov $__bss_end, %cx
    sub %di, %cx
    xor %al, %al
    rep stosb
    xorl %ebp, %ebp
    .code16gcc
    call vantorel_start
    .popsection
)");

namespace {

// Handle commit (6800h), which makes the new file safe on the disk before it
// takes the old one's name, and the other services the run relies on came
// with DOS 3.3. Below that the program would call services that DOS lacks.
constexpr uint8_t kOldestMajor = 3;
constexpr uint8_t kOldestMinor = 30;

// Printed with 09h, which every DOS has and which ends at the '$'.
constexpr char kNeedsNewerDos[] = "151TO300 needs DOS 3.3 or later\r\n$";

// The status of a run refused for the DOS version: DOS error 1, "invalid
// function number", which is what the missing services would answer.
constexpr uint8_t kRefusedStatus = 1;

// Asks DOS its version (3000h: AL major, AH minor; DOS 1 leaves AL zero).
// On one older than 3.3 prints one line and ends before anything else
// runs, so no file is opened, and no handler is installed.
void RefuseOldDos() {
    const uint16_t version = DosVersion();
    const uint8_t major = static_cast<uint8_t>(version & 0xFF);
    const uint8_t minor = static_cast<uint8_t>(version >> 8);
    if (major > kOldestMajor || (major == kOldestMajor && minor >= kOldestMinor))
        return;
    DosPrint(kNeedsNewerDos);
    if (major >= 2)
        DosExit(kRefusedStatus);
    // DOS 1 has no 4Ch; int 20h ends a program whose CS is its PSP, as this
    // one's is.
    asm volatile("int $0x20");
    __builtin_unreachable();
}

// The command tail in the PSP: its length at 80h, then up to 127
// characters, ended by CR.
constexpr uintptr_t kCommandTail = 0x80;
constexpr unsigned kTailCapacity = 128;

char gProgramName[] = "151TO300";
char gWords[kTailCapacity];
// The program's name and at most one word per two characters of the tail.
char* gArguments[1 + kTailCapacity / 2 + 1];

// Splits the command tail into words at spaces and tabs, as main's
// arguments; returns their count, the program's name included.
int ReadCommandLine() {
    // The address comes through an empty asm, so that the compiler does not
    // take a fixed low address for a null pointer's neighbour.
    const volatile uint8_t* tail;
    asm("" : "=r"(tail) : "0"(kCommandTail));
    unsigned length = tail[0] < kTailCapacity ? tail[0] : kTailCapacity - 1;
    int count = 0;
    gArguments[count++] = gProgramName;
    bool inWord = false;
    for (unsigned i = 0; i < length; ++i) {
        char c = static_cast<char>(tail[1 + i]);
        if (c == '\r') {
            gWords[i] = '\0';
            break;
        }
        if (c == ' ' || c == '\t') {
            gWords[i] = '\0';
            inWord = false;
            continue;
        }
        gWords[i] = c;
        if (!inWord)
            gArguments[count++] = &gWords[i];
        inWord = true;
    }
    gWords[length] = '\0';
    gArguments[count] = nullptr;
    return count;
}

}  // namespace

void vantorel_start() {
    RefuseOldDos();
    int argc = ReadCommandLine();
    int status = main(argc, gArguments);
    // The run ends the process itself; should the entry ever return, end
    // with its status.
    DosExit(static_cast<uint8_t>(status));
}

void* memcpy(void* destination, const void* source, size_t count) {
    void* d = destination;
    asm volatile("rep movsb" : "+D"(d), "+S"(source), "+c"(count) : : "memory");
    return destination;
}

void* memmove(void* destination, const void* source, size_t count) {
    const uint8_t* from = static_cast<const uint8_t*>(source);
    uint8_t* to = static_cast<uint8_t*>(destination);
    if (to <= from || to >= from + count)
        return memcpy(destination, source, count);
    // Overlapping with the destination behind the source: copy backwards.
    from += count - 1;
    to += count - 1;
    asm volatile("std\n\trep movsb\n\tcld" : "+D"(to), "+S"(from), "+c"(count) : : "memory", "cc");
    return destination;
}

void* memset(void* destination, int value, size_t count) {
    void* d = destination;
    asm volatile("rep stosb" : "+D"(d), "+c"(count) : "a"(value) : "memory");
    return destination;
}

int memcmp(const void* a, const void* b, size_t count) {
    const uint8_t* x = static_cast<const uint8_t*>(a);
    const uint8_t* y = static_cast<const uint8_t*>(b);
    for (size_t i = 0; i < count; ++i) {
        if (x[i] != y[i])
            return x[i] < y[i] ? -1 : 1;
    }
    return 0;
}
