// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// The system services that the platform layer is built on.
//
// This is the only boundary between the program and the operating system.
// Each system has one implementation of it in a folder of its own
// (posix/, dos/ and win32/), chosen by the build; nothing above this header
// tests which system it runs on. What every implementation needs besides
// its system's calls (the access part of an open mode, the packing of a
// stamp, the clock's range) stands once in os_common.h.
//
// Every service that can fail returns an OsResult: a DOS error number
// (dos_error below), 0 for success, otherwise the number that DOS itself
// would have given (2 file not found, 5 access denied, 32 sharing
// violation, ...), 101 for a disk that is full, or 150 plus the
// critical-error code for a device error. Each implementation maps its
// system's errors onto these numbers in one table of its own, and keeps
// the system's own error beside the number, for tests and diagnostics
// only: what the program does and says depends on the DOS number alone.
//
// Names are plain file names in the current directory. No service prompts
// the user, and none blocks on anything but the disk and standard output.
#pragma once

#include <stdint.h>

struct OsHandle {
    uintptr_t value;
};

// What a service that can fail gives back. `number` is the DOS error number,
// 0 for success; `native` the system's own error that it was mapped from
// (POSIX errno, Windows GetLastError), or 0 where the service found the
// failure itself or the system's errors are DOS's own. The value tests true
// for a failure, so that `if (OsResult failure = ...)` reads as it does.
struct [[nodiscard]] OsResult {
    uint16_t number;
    unsigned native;

    constexpr OsResult(uint16_t dosNumber = 0, unsigned nativeError = 0)
        : number(dosNumber), native(nativeError) {}
    constexpr explicit operator bool() const { return number != 0; }
};

// The time of day as the DOS clock gives it.
struct TimeOfDay {
    uint8_t hours;       // 0 to 23
    uint8_t minutes;     // 0 to 59
    uint8_t seconds;     // 0 to 59
    uint8_t hundredths;  // 0 to 99
};

// DOS open-mode byte: bits 0-2 access, bits 4-6 sharing, bit 7 not inherited.
namespace open_mode {
constexpr uint8_t kAccessMask = 0x07;
constexpr uint8_t kAccessRead = 0x00;
constexpr uint8_t kAccessWrite = 0x01;
constexpr uint8_t kAccessReadWrite = 0x02;
constexpr uint8_t kShareMask = 0x70;
constexpr uint8_t kShareCompatibility = 0x00;
constexpr uint8_t kShareDenyAll = 0x10;
constexpr uint8_t kShareDenyWrite = 0x20;
constexpr uint8_t kShareDenyRead = 0x30;
constexpr uint8_t kShareDenyNone = 0x40;
constexpr uint8_t kNoInherit = 0x80;
}  // namespace open_mode

// DOS error numbers that the services and the layers above them name. Each
// backend maps its own system's errors onto these (and the others of DOS)
// in one table; code above os.h uses the names, never the bare numbers.
namespace dos_error {
// The system or the file system has no such function (DOS: no hard links).
constexpr uint16_t kInvalidFunction = 1;
constexpr uint16_t kFileNotFound = 2;
constexpr uint16_t kPathNotFound = 3;
constexpr uint16_t kTooManyOpenFiles = 4;
constexpr uint16_t kAccessDenied = 5;
constexpr uint16_t kInvalidHandle = 6;
constexpr uint16_t kInsufficientMemory = 8;
constexpr uint16_t kInvalidAccessCode = 12;
constexpr uint16_t kNotSameDevice = 17;
constexpr uint16_t kGeneralFailure = 31;
constexpr uint16_t kSharingViolation = 32;
constexpr uint16_t kLockViolation = 33;
constexpr uint16_t kSharingBufferExceeded = 36;
constexpr uint16_t kFileExists = 80;
// The run-time library's numbers for a transfer that moved too few bytes
// and for an operation on a file that is not open.
constexpr uint16_t kShortRead = 100;
constexpr uint16_t kShortWrite = 101;
constexpr uint16_t kNotOpen = 103;
// A device error is reported as this plus the critical-error code that DOS
// hands its critical-error handler (int 24h); the codes follow.
constexpr uint16_t kDeviceErrorBase = 150;
constexpr uint16_t kWriteProtected = kDeviceErrorBase + 0;
constexpr uint16_t kUnknownUnit = kDeviceErrorBase + 1;
constexpr uint16_t kDriveNotReady = kDeviceErrorBase + 2;
constexpr uint16_t kUnknownCommand = kDeviceErrorBase + 3;
constexpr uint16_t kDataError = kDeviceErrorBase + 4;
constexpr uint16_t kBadRequestLength = kDeviceErrorBase + 5;
constexpr uint16_t kSeekError = kDeviceErrorBase + 6;
constexpr uint16_t kUnknownMedia = kDeviceErrorBase + 7;
constexpr uint16_t kSectorNotFound = kDeviceErrorBase + 8;
constexpr uint16_t kOutOfPaper = kDeviceErrorBase + 9;
constexpr uint16_t kWriteFault = kDeviceErrorBase + 10;
constexpr uint16_t kReadFault = kDeviceErrorBase + 11;
constexpr uint16_t kDeviceFailure = kDeviceErrorBase + 12;  // "general failure" of a device
constexpr uint16_t kInvalidDiskChange = kDeviceErrorBase + 15;
}  // namespace dos_error

// Process start and end. OsStart installs the handlers for Ctrl-C and for
// device errors, prepares standard output, and makes a write beyond the
// process's file size limit fail (101) instead of ending the process.
// OsRestore puts back what OsStart changed, except what keeps the runtime
// error report, written after it, from ending the process (the ignored
// broken-pipe and file-size signals). OsExit ends the process with the
// given status.
void OsStart();
void OsRestore();
[[noreturn]] void OsExit(uint8_t status);
// Ends the process at once for a fault of the program itself (a step asked
// for out of order), as a failed assertion does: nothing more is written or
// undone. POSIX raises SIGABRT; DOS and Windows put back what OsStart
// changed and end with status 3, as their C libraries' abort does.
[[noreturn]] void OsAbort();

// True once Ctrl-C or Ctrl-Break has been pressed (or SIGINT delivered).
// The handler only records the request; the layer above decides when the
// process ends.
bool OsInterruptRequested();

// Every other request to end the process that a program can delay (POSIX:
// SIGTERM, SIGHUP and SIGQUIT; Windows: the console's close, logoff and
// shutdown events) waits between OsHoldEnding and OsReleaseEnding, and
// takes its usual effect at the release: the process then ends as the
// request asked. Windows lets a program finish only for a few seconds after
// such an event; DOS has none of them. So do the stops of job control
// (POSIX: Ctrl-Z, and the stop of a background process that writes to a
// terminal set to `tostop`, whose write then goes through): a Ctrl-Z that
// arrived stops the process at the release, after the request to end. A
// write to standard output that cannot go on (a terminal whose output is
// stopped) is no place to wait: while held, such a request, or Ctrl-C, ends
// the write with a failure, and every later write to standard output fails
// at once; and where a program that opens a file held by OsOpenExisting for
// writing is made to wait for the process (Linux: a read lease being
// broken), the waiting write fails with 32 as soon as one does. A request
// that waited takes effect at OsRestore too, when the process ends before
// the release.
void OsHoldEnding();
void OsReleaseEnding();

// Files. OsOpenExisting opens only an existing regular file, with a DOS
// open-mode byte; anything else standing under the name (a directory, a
// device, a pipe, a symbolic link) is refused with 5 without being read or
// waited on. Sharing is as DOS has it: a deny-write open fails with 32 while
// another handle may write the file or denies all access to it, and a
// deny-all open fails with 32 while any other handle has the file open.
// A deny-write open keeps writers out, not a rename of the file where the
// system tells the two apart (Windows: it shares delete), so that the
// run's own handle never makes OsMayReplace refuse the file it holds.
// Where the system lets a program be told of writers that take no lock
// (Linux: a read lease), a read-only deny-write open asks for it too: it
// fails with 32 while any other handle has the file open for writing, and
// OsWritersSeen tells afterwards whether another program has opened it for
// writing since. Where the system cannot tell (another user's file, a
// network file system), the open goes ahead and nothing is seen. Where
// the layer can watch only so many files at once, such an open beyond them
// fails with 36 (sharing buffer exceeded) rather than go unwatched.
// OsCreate creates or truncates; OsCreateNew creates a file that must not
// exist yet (80 when the name is taken), never follows a link, and where
// the system has permission bits leaves the file to its owner alone until
// OsCopyAccess gives it the access it is to have.
// OsOpenExisting hands back, in *first, what it found of the file (FirstLook
// below) instead of keeping it.
struct FirstLook;
OsResult OsOpenExisting(const char* name, uint8_t openMode, OsHandle* handle, FirstLook* first);
OsResult OsCreate(const char* name, OsHandle* handle);
OsResult OsCreateNew(const char* name, OsHandle* handle);
// One transfer of up to count bytes at the current position: a single call
// of the system, which may move fewer bytes than asked without failing (at
// the end of the file, or on a disk that takes no more); *done is the count
// actually moved, also on failure. transfer.h repeats them until done.
OsResult OsRead(OsHandle handle, void* buffer, uint16_t count, uint16_t* done);
OsResult OsWrite(OsHandle handle, const void* buffer, uint16_t count, uint16_t* done);
// The file's length in bytes; the position stays where it was.
OsResult OsFileLength(OsHandle handle, uint64_t* length);

// What tells one state of a file from another without reading it: the
// file's length and last write time, and where the system has them, the
// number of its volume and of the file itself and a change time that no
// program can set back (POSIX's status change time). Two stamps are equal,
// byte for byte, only when they come from the same file, unchanged in
// between. Bytes a system has nothing for stay zero. Beside them, and no
// part of what tells states apart (reading the file moves it), the time of
// its last access where the system keeps one, in the system's own unit
// (POSIX: nanoseconds since 1970; Windows: a FILETIME), 0 where not.
struct FileStamp {
    uint8_t bytes[48];
    uint64_t accessed;
};
OsResult OsFileStamp(OsHandle handle, FileStamp* stamp);
// What OsOpenExisting found of the file once its sharing was in place, for
// the caller to keep: where the open looks at the file anyway (POSIX), the
// stamp and the length that OsFileStamp and OsFileLength would give at that
// moment, and `taken` true; elsewhere `taken` is false and the rest zero.
// They stand for the file as the caller first sees it for as long as the
// handle has had nothing but those looks and reads since the open; the
// identity in the stamp stays the open file's for as long as it is open.
struct FirstLook {
    FileStamp stamp;
    uint64_t length;
    bool taken;
};
// True when, since the handle was opened read only and deny-write, another
// program has opened the file for writing or cut it short, or when that can
// no longer be told; false where the system cannot watch for it at all.
bool OsWritersSeen(OsHandle handle);
// Writes everything the system holds for the file to the disk. Through a
// handle that is open only for reading, it fails with 1 (invalid function)
// where the system writes a file's data only through a handle that may
// write it (Windows).
OsResult OsCommit(OsHandle handle);
// Gives the file open as `to` the last write (and, where the system keeps
// them, creation) time of the file open as `from`, and where the system
// keeps one, the last access time `accessed` (a FileStamp's, taken before
// the file was read), or `from`'s own where that is 0. Called after the
// last write, which would set them again.
OsResult OsCopyTimes(OsHandle from, OsHandle to, uint64_t accessed);
// Releases the handle, also when the system reports a failure.
OsResult OsClose(OsHandle handle);
// Deletes a file; a link is removed itself, never its target.
OsResult OsDelete(const char* name);
// Renames a file; fails with 5, changing nothing, when `to` exists.
OsResult OsRename(const char* from, const char* to);
// Gives the file open as `from` the second name `to` (a hard link), so
// that the name stands for that very file, whatever another program has
// done to the names meanwhile. Fails with 5, changing nothing, when `to`
// exists, and with 1 (invalid function) where a second name is refused for
// any other reason that a copy of the file would get around: the system or
// the file system keeps no second names, the system refuses them for this
// file (another user's, under Linux's protected hard links), there is no
// room for one, or this file could not later be replaced by name.
OsResult OsLink(OsHandle from, const char* to);
// 0 when `name` stands for the file open as `handle` (the same file, not a
// copy of it); 32 (sharing violation) when it stands for another file or
// for none, since another program has changed it. Where the system keeps
// no identity of a file (DOS), it cannot tell and says 0. `first` is what
// the handle's open found (null for a created file): where it was taken,
// the handle's identity is read from it instead of being asked again.
OsResult OsNameIs(const char* name, OsHandle handle, const FirstLook* first);
// Swaps the files that stand under the names `a` and `b`, both of which
// exist, in one step: at every moment each name stands for one of the two
// files. Fails with 1 (invalid function), changing nothing, where the
// system or the file system has no such step, and with 2 when either name
// stands for nothing.
OsResult OsExchange(const char* a, const char* b);
// True where a file's name can be replaced or removed while the process
// holds it open (POSIX); false where an open file keeps its name (DOS, and
// Windows for a handle that does not share deletion).
// True where OsReplace can replace a name in one step; false where names
// are only ever made, removed and renamed onto free names (DOS).
// A build for a system whose answers never change, and that must be small
// (DOS), has them as constants, so that what they rule out is not compiled.
#if VANTOREL_NAMES_ONLY_RENAMED
constexpr bool OsMovesOpenFiles() {
    return false;
}
constexpr bool OsReplacesNames() {
    return false;
}
#else
bool OsMovesOpenFiles();
bool OsReplacesNames();
#endif
// Renames `from` to `to`, replacing the file that stands under `to` in one
// step: at every moment `to` names either the old file or the new one.
// Only asked for where OsReplacesNames.
OsResult OsReplace(const char* from, const char* to);
// 0 when the entry under `name` could be removed or replaced by a file as
// far as the system lets it be told without doing it; 5 when it could not
// (a directory, a file that the system keeps from being changed, another
// user's file in a directory that only lets owners remove their files);
// 32 when it cannot be for now, because another program holds it open in a
// way that keeps it from being replaced (Windows: without sharing delete).
OsResult OsMayReplace(const char* name);
// Keeps every other process that asks the same from getting past this call
// for the current directory until OsReleaseDirectory: 0 when held, 32 when
// another process holds it, or the failure to open the directory. *handle
// receives the directory as held, which OsFlushDirectory and
// OsReleaseDirectory take. Where the system has no such lock, it holds the
// directory open without one; where the directory may not be opened (it
// may be written and searched, not read), it holds nothing and returns 0.
OsResult OsHoldDirectory(OsHandle* handle);
// Writes the entries of the current directory (the names made, removed and
// renamed) to the disk, through the directory that OsHoldDirectory gave.
// Where the directory cannot be opened for that, the whole file system that
// holds the file `within` (a name in the directory) is written to the disk
// instead.
OsResult OsFlushDirectory(OsHandle directory, const char* within);
// Lets go of the directory that OsHoldDirectory gave, and of its lock.
void OsReleaseDirectory(OsHandle directory);
// Gives the file open as `to` what decides who may use the file open as
// `from`: its permission bits, its access control list and other extended
// attributes, and its owner and group where the process may set them
// (POSIX); its attributes and access control list (Windows). Where an
// attribute other than the permission bits and the access control list is
// refused by the file system or the process's rights, it is left out.
// DOS keeps nothing of the kind: nothing to do.
OsResult OsCopyAccess(OsHandle from, OsHandle to);

// Names as DOS has them: without regard to letter case. One name to look
// up (`dosName`), and what is found for it: `found` receives, in
// `capacity` bytes, the name to use, and `result` says whether it may be.
struct NameLookup {
    const char* dosName;
    char* found;
    uint16_t capacity;
    uint16_t result;
};

// OsFindNames looks the current directory through once for the entries
// that DOS would take for each `dosName` (compared without regard to ASCII
// case) and gives each lookup the name to use: the one matching entry's own
// name, or else `dosName` itself. Its result is 0 when one entry matches,
// kFileNotFound when none does, and kSharingViolation when more than one
// does: the program cannot tell which is meant, so the name must not be
// used. A system whose names have no case, or a directory that may not be
// read (the system refuses to open it for reading: it may be written and
// searched, not listed), gives `dosName` and 0. A name that does not fit in
// `capacity` bytes with its terminator is copied cut short and refused as
// kPathNotFound.
//
// It returns 0, or the failure to open or read the directory for any other
// reason (an I/O error, no descriptor or memory left, also after some
// entries were read): the lookups are then as for a directory that may not
// be read, but names in another case and second entries of a name may stand
// unseen, so the names are not to be used.
//
// *outputIsOneOfThem is set, from the same look, true when standard output
// is a file that stands under one of the names, in any letter case (the
// same file, not merely one of the same name; a name that does not fit
// counts too). A link under a name is taken as itself, never for its
// target. Where the directory was not listed in full, the file under each
// `dosName` is looked at too; this answer holds also when the result is a
// failure.
OsResult OsFindNames(NameLookup* lookups, uint16_t count, bool* outputIsOneOfThem);

// Standard output (DOS handle 1); the write is one transfer, as OsWrite.
bool OsStdoutIsDevice();
OsResult OsWriteStdout(const void* buffer, uint16_t count, uint16_t* done);

// The clock: the current local time of day.
void OsTimeOfDay(TimeOfDay* time);
