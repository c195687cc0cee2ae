// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// The system services on DOS itself, through int 21h.
//
// DOS error numbers are the layer's own numbers, so they pass through as
// DOS returns them. The exception is a device error: the program's
// critical-error handler answers every one with "fail", so that DOS never
// asks the user to abort, retry or fail; DOS then fails the call (mostly
// with 83, "fail on int 24h"), and the service returns 150 plus the
// critical-error code that the handler noted instead.
//
// Sharing modes are DOS's own: deny-write holds wherever the system enforces
// file sharing (SHARE loaded, a network redirector, or a DOS with sharing
// built in).
#include "platform/os.h"

#include "platform/dos/int21.h"
#include "platform/os_common.h"

// Written by the handlers below, read by the services. The handlers address
// them through CS, which is the program's one segment.
extern "C" {
volatile uint8_t vantorel_interrupt_requested = 0;
volatile uint8_t vantorel_critical_code = 0;
volatile uint8_t vantorel_critical_seen = 0;
void vantorel_int23();
void vantorel_int24();
}

// Ctrl-C and Ctrl-Break (int 23h): note the request and return with IRET,
// which lets DOS carry on with the call it was making.
// Critical error (int 24h): DI's low byte is the critical-error code; note
// it and answer 3, "fail the call".
asm(R"(
    .pushsection .text
    .code16
    .globl vantorel_int23
vantorel_int23:
    movb $1, %cs:vantorel_interrupt_requested
    iret
    .globl vantorel_int24
vantorel_int24:
    mov %di, %ax
    mov %al, %cs:vantorel_critical_code
    movb $1, %cs:vantorel_critical_seen
    mov $3, %al
    iret
    .code16gcc
    .popsection
)");

namespace {

// The vectors of the two handlers: Ctrl-C and Ctrl-Break, critical error.
constexpr uint8_t kCtrlCVector = 0x23;
constexpr uint8_t kCriticalErrorVector = 0x24;

FarPointer gPreviousInt23 = {0, 0};
FarPointer gPreviousInt24 = {0, 0};
bool gHandlersInstalled = false;

// Device information (4400h): bit 7 of DX is set for a device; for a file,
// bits 0 to 5 are its drive (0 for A:).
constexpr uint16_t kIsDevice = 0x0080;
constexpr uint16_t kDriveBits = 0x003F;

constexpr uint16_t kStdout = 1;

uint16_t CodeSegment() {
    uint16_t segment;
    asm("mov %%cs, %0" : "=r"(segment));
    return segment;
}

// Makes one DOS call; returns 0, the DOS error number, or 150 plus the
// critical-error code when a device error made the call fail.
uint16_t Dos(DosRegisters& regs) {
    vantorel_critical_seen = 0;
    if (!CallDos(regs))
        return 0;
    if (vantorel_critical_seen)
        return static_cast<uint16_t>(dos_error::kDeviceErrorBase + vantorel_critical_code);
    return regs.ax;
}

uint16_t HandleOf(OsHandle handle) {
    return static_cast<uint16_t>(handle.value);
}

// Device information of a handle; false when DOS cannot give it.
bool IsDevice(uint16_t handle, bool* device) {
    DosRegisters regs;
    regs.ax = dos_function::kDeviceInformation;
    regs.bx = handle;
    if (Dos(regs) != 0)
        return false;
    *device = (regs.dx & kIsDevice) != 0;
    return true;
}

uint16_t Seek(uint16_t handle, uint16_t function, uint32_t offset, uint32_t* position) {
    DosRegisters regs;
    regs.ax = function;
    regs.bx = handle;
    regs.cx = static_cast<uint16_t>(offset >> 16);
    regs.dx = static_cast<uint16_t>(offset);
    uint16_t failure = Dos(regs);
    if (failure == 0)
        *position = (static_cast<uint32_t>(regs.dx) << 16) | regs.ax;
    return failure;
}

uint16_t CreateWith(uint16_t function, const char* name, OsHandle* handle) {
    DosRegisters regs;
    regs.ax = function;
    regs.cx = 0;  // normal attributes
    regs.dx = Offset(name);
    uint16_t failure = Dos(regs);
    if (failure == 0)
        *handle = OsHandle{regs.ax};
    return failure;
}

uint16_t Transfer(uint16_t function, uint16_t handle, const void* buffer, uint16_t count,
                  uint16_t* done) {
    *done = 0;
    // A write of 0 bytes would cut the file at the current position.
    if (count == 0)
        return 0;
    DosRegisters regs;
    regs.ax = function;
    regs.bx = handle;
    regs.cx = count;
    regs.dx = Offset(buffer);
    uint16_t failure = Dos(regs);
    if (failure == 0)
        *done = regs.ax;
    return failure;
}

uint16_t NameCall(uint16_t function, const char* name, const char* other) {
    DosRegisters regs;
    regs.ax = function;
    regs.dx = Offset(name);
    regs.di = Offset(other);
    return Dos(regs);
}

}  // namespace

void OsStart() {
    gPreviousInt23 = GetVector(kCtrlCVector);
    gPreviousInt24 = GetVector(kCriticalErrorVector);
    uint16_t segment = CodeSegment();
    SetVector(kCtrlCVector,
              FarPointer{Offset(reinterpret_cast<const void*>(&vantorel_int23)), segment});
    SetVector(kCriticalErrorVector,
              FarPointer{Offset(reinterpret_cast<const void*>(&vantorel_int24)), segment});
    gHandlersInstalled = true;
}

void OsRestore() {
    if (!gHandlersInstalled)
        return;
    SetVector(kCtrlCVector, gPreviousInt23);
    SetVector(kCriticalErrorVector, gPreviousInt24);
    gHandlersInstalled = false;
}

void OsExit(uint8_t status) {
    DosExit(status);
}

// The handlers point into this program, whose memory DOS takes back at the
// exit: they are put back first.
void OsAbort() {
    OsRestore();
    DosExit(kAbortStatus);
}

bool OsInterruptRequested() {
    return vantorel_interrupt_requested != 0;
}

OsResult OsOpenExisting(const char* name, uint8_t openMode, OsHandle* handle, FirstLook* first) {
    *first = FirstLook{};  // the looks ask the system
    DosRegisters regs;
    regs.ax = dos_function::kOpen | openMode;
    regs.dx = Offset(name);
    if (uint16_t failure = Dos(regs))
        return failure;
    uint16_t opened = regs.ax;
    // DOS opens a device name (NUL, CON, ...) like a file: only a file on
    // a disk is a record file. A directory fails the open by itself.
    bool device = true;
    if (!IsDevice(opened, &device) || device) {
        DosRegisters close;
        close.ax = dos_function::kClose;
        close.bx = opened;
        Dos(close);
        return dos_error::kAccessDenied;
    }
    *handle = OsHandle{opened};
    return 0;
}

OsResult OsCreate(const char* name, OsHandle* handle) {
    return CreateWith(dos_function::kCreate, name, handle);
}

OsResult OsCreateNew(const char* name, OsHandle* handle) {
    uint16_t failure = CreateWith(dos_function::kCreateNew, name, handle);
    // DOS says 80 for a file under the name, but not every DOS says so for
    // a directory; whatever stands there, the name is taken.
    if (failure != 0 && failure != dos_error::kFileExists &&
        failure < dos_error::kDeviceErrorBase) {
        DosRegisters regs;
        regs.ax = dos_function::kGetAttributes;
        regs.dx = Offset(name);
        if (Dos(regs) == 0)
            return dos_error::kFileExists;
    }
    return failure;
}

OsResult OsRead(OsHandle handle, void* buffer, uint16_t count, uint16_t* done) {
    return Transfer(dos_function::kRead, HandleOf(handle), buffer, count, done);
}

OsResult OsWrite(OsHandle handle, const void* buffer, uint16_t count, uint16_t* done) {
    return Transfer(dos_function::kWrite, HandleOf(handle), buffer, count, done);
}

OsResult OsFileLength(OsHandle handle, uint64_t* length) {
    uint16_t file = HandleOf(handle);
    uint32_t position = 0;
    uint32_t end = 0;
    uint32_t back = 0;
    if (uint16_t failure = Seek(file, dos_function::kSeekFromCurrent, 0, &position))
        return failure;
    if (uint16_t failure = Seek(file, dos_function::kSeekFromEnd, 0, &end))
        return failure;
    if (uint16_t failure = Seek(file, dos_function::kSeekFromStart, position, &back))
        return failure;
    *length = end;
    return 0;
}

// DOS keeps no file numbers: the length and the date and time of the last
// write tell one state of the file from another.
OsResult OsFileStamp(OsHandle handle, FileStamp* stamp) {
    uint64_t length = 0;
    if (OsResult failure = OsFileLength(handle, &length))
        return failure;
    DosRegisters regs;
    regs.ax = dos_function::kGetFileTime;
    regs.bx = HandleOf(handle);
    if (uint16_t failure = Dos(regs))
        return failure;
    const uint16_t parts[4] = {static_cast<uint16_t>(length), static_cast<uint16_t>(length >> 16),
                               regs.dx, regs.cx};  // date, time
    PackStamp(stamp, parts);
    return 0;
}

// DOS's sharing modes are kept by DOS itself: a deny-write open keeps
// every writer out, and there is nothing more to see.
bool OsWritersSeen(OsHandle) {
    return false;
}

// DOS keeps one time per file, that of its last write; the close keeps the
// one set here.
OsResult OsCopyTimes(OsHandle from, OsHandle to, uint64_t) {
    DosRegisters get;
    get.ax = dos_function::kGetFileTime;
    get.bx = HandleOf(from);
    if (uint16_t failure = Dos(get))
        return failure;
    DosRegisters set;
    set.ax = dos_function::kSetFileTime;
    set.bx = HandleOf(to);
    set.cx = get.cx;
    set.dx = get.dx;
    return Dos(set);
}

OsResult OsCommit(OsHandle handle) {
    DosRegisters regs;
    regs.ax = dos_function::kCommit;
    regs.bx = HandleOf(handle);
    uint16_t failure = Dos(regs);
    // A DOS without commit writes the file's buffers at the close.
    return failure == dos_error::kInvalidFunction ? 0 : failure;
}

OsResult OsClose(OsHandle handle) {
    DosRegisters regs;
    regs.ax = dos_function::kClose;
    regs.bx = HandleOf(handle);
    return Dos(regs);
}

OsResult OsDelete(const char* name) {
    return NameCall(dos_function::kDelete, name, nullptr);
}

// DOS refuses a rename onto an existing name with 5 by itself.
OsResult OsRename(const char* from, const char* to) {
    return NameCall(dos_function::kRename, from, to);
}

bool OsStdoutIsDevice() {
    bool device = false;
    return IsDevice(kStdout, &device) && device;
}

namespace {

// DOS keeps no file numbers and no name for an open handle, so the test is
// what DOS can tell: standard output is a file on the current drive whose
// length and date and time of the last write are those of the directory
// entry of one of the names, found without opening it (which SHARE could refuse, or
// hold against the shell that opened standard output). A file that is only
// a copy of `name` with the same stamp is taken for it too; the run then
// stops with nothing changed, which is the safe side.
bool StdoutIsOneOf(const NameLookup* lookups, uint16_t count) {
    DosRegisters info;
    info.ax = dos_function::kDeviceInformation;
    info.bx = kStdout;
    if (Dos(info) != 0 || (info.dx & kIsDevice) != 0)
        return false;
    DosRegisters drive;
    drive.ax = dos_function::kCurrentDrive;
    Dos(drive);
    if ((info.dx & kDriveBits) != (drive.ax & 0xFF))
        return false;
    uint64_t length = 0;
    DosRegisters time;
    time.ax = dos_function::kGetFileTime;
    time.bx = kStdout;
    if (OsFileLength(OsHandle{kStdout}, &length) || Dos(time) != 0)
        return false;

    // Find first (4Eh) fills the disk transfer area: time at 16h, date at
    // 18h, length at 1Ah.
    uint8_t area[43] = {};
    DosRegisters dta;
    dta.ax = dos_function::kSetDta;
    dta.dx = Offset(area);
    Dos(dta);
    auto word = [&area](int at) {
        return static_cast<uint16_t>(area[at] | (static_cast<uint16_t>(area[at + 1]) << 8));
    };
    for (uint16_t i = 0; i < count; ++i) {
        DosRegisters find;
        find.ax = dos_function::kFindFirst;
        find.cx = 0;  // normal files only
        find.dx = Offset(lookups[i].dosName);
        if (Dos(find) != 0)
            continue;
        const uint32_t entryLength = word(0x1A) | (static_cast<uint32_t>(word(0x1C)) << 16);
        if (word(0x16) == time.cx && word(0x18) == time.dx && entryLength == length)
            return true;
    }
    return false;
}

}  // namespace

// DOS names have no letter case: each name is the one to use, and no
// directory is listed.
OsResult OsFindNames(NameLookup* lookups, uint16_t count, bool* outputIsOneOfThem) {
    TakeNamesAsGiven(lookups, count);
    *outputIsOneOfThem = StdoutIsOneOf(lookups, count);
    return 0;
}

OsResult OsWriteStdout(const void* buffer, uint16_t count, uint16_t* done) {
    return Transfer(dos_function::kWrite, kStdout, buffer, count, done);
}

// DOS has no other requests to end a program than Ctrl-C.
void OsHoldEnding() {}
void OsReleaseEnding() {}

// DOS keeps one name per file, so a file is kept by a copy, and no name is
// ever replaced: a rename onto a taken name fails.
OsResult OsLink(OsHandle, const char*) {
    return dos_error::kInvalidFunction;
}

// DOS keeps no number of a file beside its name: what a name stands for
// cannot be told from an open handle.
OsResult OsNameIs(const char*, OsHandle, const FirstLook*) {
    return 0;
}

OsResult OsExchange(const char*, const char*) {
    return dos_error::kInvalidFunction;
}

// With SHARE loaded, DOS refuses to rename or delete a file that is open;
// and it replaces no name in one step. The build has both answers as
// constants (os.h); a build without them gets them here.
#if !VANTOREL_NAMES_ONLY_RENAMED
bool OsMovesOpenFiles() {
    return false;
}

bool OsReplacesNames() {
    return false;
}
#endif

OsResult OsReplace(const char*, const char*) {
    return dos_error::kInvalidFunction;
}

// DOS removes neither a directory nor a read-only file by name. A name
// that stands for nothing is no failure.
OsResult OsMayReplace(const char* name) {
    constexpr uint16_t kKept = 0x01 | 0x08 | 0x10;  // read only, volume label, directory
    DosRegisters regs;
    regs.ax = dos_function::kGetAttributes;
    regs.dx = Offset(name);
    uint16_t failure = Dos(regs);
    if (failure == dos_error::kFileNotFound || failure == dos_error::kPathNotFound)
        return 0;
    if (failure != 0)
        return failure;
    return (regs.cx & kKept) != 0 ? dos_error::kAccessDenied : 0;
}

// DOS runs one program at a time; the template's deny-all open keeps out
// another run where SHARE lets several run at once.
OsResult OsHoldDirectory(OsHandle* handle) {
    handle->value = 0;
    return 0;
}

void OsReleaseDirectory(OsHandle) {}

// Disk reset writes every buffer that DOS holds, the directory sectors
// among them. It returns no error of its own (the carry flag means nothing
// after it); a device error while writing arrives through the handler.
OsResult OsFlushDirectory(OsHandle, const char*) {
    DosRegisters regs;
    regs.ax = dos_function::kDiskReset;
    vantorel_critical_seen = 0;
    CallDos(regs);
    if (vantorel_critical_seen)
        return static_cast<uint16_t>(dos_error::kDeviceErrorBase + vantorel_critical_code);
    return 0;
}

OsResult OsCopyAccess(OsHandle, OsHandle) {
    return 0;
}
