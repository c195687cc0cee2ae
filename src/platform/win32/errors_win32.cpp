// SPDX-License-Identifier: MIT
#include "platform/win32/errors_win32.h"

#include <windows.h>

namespace {

struct Win32Mapping {
    DWORD error;
    uint16_t dosError;
};

// Win32 keeps the DOS numbers for the conditions DOS knows (1 to 88: file
// not found, path not found, access denied, sharing violation, ...), and
// those pass unchanged. This table holds the exceptions: the device errors,
// which DOS reports through the critical-error handler and the program as
// 150 plus the critical-error code, and the Win32 numbers beyond the DOS
// range.
//
// Win32 error                      DOS number and meaning
constexpr Win32Mapping kWin32ToDos[] = {
    {ERROR_WRITE_PROTECT, 150},        // write-protected disk (critical error 0)
    {ERROR_BAD_UNIT, 151},             // unknown unit (critical error 1)
    {ERROR_NOT_READY, 152},            // drive not ready (critical error 2)
    {ERROR_BAD_COMMAND, 153},          // unknown command (critical error 3)
    {ERROR_CRC, 154},                  // data error (critical error 4)
    {ERROR_BAD_LENGTH, 155},           // bad request length (critical error 5)
    {ERROR_SEEK, 156},                 // seek error (critical error 6)
    {ERROR_NOT_DOS_DISK, 157},         // unknown media (critical error 7)
    {ERROR_SECTOR_NOT_FOUND, 158},     // sector not found (critical error 8)
    {ERROR_OUT_OF_PAPER, 159},         // printer out of paper (critical error 9)
    {ERROR_WRITE_FAULT, 160},          // write fault (critical error 10)
    {ERROR_READ_FAULT, 161},           // read fault (critical error 11)
    {ERROR_GEN_FAILURE, 162},          // general failure (critical error 12)
    {ERROR_WRONG_DISK, 165},           // invalid disk change (critical error 15)
    {ERROR_IO_DEVICE, 162},            // general failure (critical error 12)
    {ERROR_UNRECOGNIZED_VOLUME, 157},  // unknown media (critical error 7)
    {ERROR_HANDLE_DISK_FULL, 101},     // disk full: fewer bytes written than asked
    {ERROR_DISK_FULL, 101},            // disk full: fewer bytes written than asked
    {ERROR_BROKEN_PIPE, 101},          // reader gone: fewer bytes written than asked
    {ERROR_NO_DATA, 101},              // reader closing: fewer bytes written than asked
    {ERROR_PIPE_NOT_CONNECTED, 101},   // reader gone: fewer bytes written than asked
    {ERROR_ALREADY_EXISTS, 5},         // access denied: the new name is taken (rename)
    {ERROR_INVALID_NAME, 3},           // path not found: no valid name
    {ERROR_BAD_PATHNAME, 3},           // path not found
    {ERROR_FILENAME_EXCED_RANGE, 3},   // path not found: name too long
    {ERROR_DIRECTORY, 3},              // path not found: a part of the path is no directory
    {ERROR_OUTOFMEMORY, 8},            // insufficient memory
    {ERROR_NOT_ENOUGH_QUOTA, 8},       // insufficient memory
    {ERROR_USER_MAPPED_FILE, 5},       // access denied: the file is mapped
    {ERROR_CANT_ACCESS_FILE, 5},       // access denied
    {ERROR_LOCK_FAILED, 33},           // lock violation
};

// The numbers that DOS itself defines; Win32 gives them the same meaning.
constexpr DWORD kLastDosError = 88;

// Anything else: DOS "general failure".
constexpr uint16_t kUnmapped = 31;

}  // namespace

uint16_t DosErrorFromWin32(unsigned long error) {
    for (const Win32Mapping& mapping : kWin32ToDos) {
        if (mapping.error == error)
            return mapping.dosError;
    }
    if (error >= 1 && error <= kLastDosError)
        return static_cast<uint16_t>(error);
    return kUnmapped;
}
