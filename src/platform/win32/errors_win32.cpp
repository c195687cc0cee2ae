// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
#include "platform/win32/errors_win32.h"

#include <windows.h>

#include "platform/os.h"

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
// clang-format off
// Win32 error                    DOS number, and why where the name does not say it
constexpr Win32Mapping kWin32ToDos[] = {
    {ERROR_WRITE_PROTECT,          dos_error::kWriteProtected},
    {ERROR_BAD_UNIT,               dos_error::kUnknownUnit},
    {ERROR_NOT_READY,              dos_error::kDriveNotReady},
    {ERROR_BAD_COMMAND,            dos_error::kUnknownCommand},
    {ERROR_CRC,                    dos_error::kDataError},
    {ERROR_BAD_LENGTH,             dos_error::kBadRequestLength},
    {ERROR_SEEK,                   dos_error::kSeekError},
    {ERROR_NOT_DOS_DISK,           dos_error::kUnknownMedia},
    {ERROR_SECTOR_NOT_FOUND,       dos_error::kSectorNotFound},
    {ERROR_OUT_OF_PAPER,           dos_error::kOutOfPaper},
    {ERROR_WRITE_FAULT,            dos_error::kWriteFault},
    {ERROR_READ_FAULT,             dos_error::kReadFault},
    {ERROR_GEN_FAILURE,            dos_error::kDeviceFailure},
    {ERROR_WRONG_DISK,             dos_error::kInvalidDiskChange},
    {ERROR_IO_DEVICE,              dos_error::kDeviceFailure},
    {ERROR_UNRECOGNIZED_VOLUME,    dos_error::kUnknownMedia},
    {ERROR_HANDLE_DISK_FULL,       dos_error::kShortWrite},   // disk full: fewer bytes written than asked
    {ERROR_DISK_FULL,              dos_error::kShortWrite},   // disk full
    {ERROR_BROKEN_PIPE,            dos_error::kShortWrite},   // reader gone
    {ERROR_NO_DATA,                dos_error::kShortWrite},   // reader closing
    {ERROR_PIPE_NOT_CONNECTED,     dos_error::kShortWrite},   // reader gone
    {ERROR_ALREADY_EXISTS,         dos_error::kAccessDenied}, // the new name is taken (rename)
    {ERROR_INVALID_NAME,           dos_error::kPathNotFound}, // no valid name
    {ERROR_BAD_PATHNAME,           dos_error::kPathNotFound},
    {ERROR_FILENAME_EXCED_RANGE,   dos_error::kPathNotFound}, // name too long
    {ERROR_DIRECTORY,              dos_error::kPathNotFound}, // a part of the path is no directory
    {ERROR_OUTOFMEMORY,            dos_error::kInsufficientMemory},
    {ERROR_NOT_ENOUGH_QUOTA,       dos_error::kInsufficientMemory},
    {ERROR_USER_MAPPED_FILE,       dos_error::kAccessDenied}, // the file is mapped
    {ERROR_CANT_ACCESS_FILE,       dos_error::kAccessDenied},
    {ERROR_LOCK_FAILED,            dos_error::kLockViolation},
};
// clang-format on

// The numbers that DOS itself defines; Win32 gives them the same meaning.
constexpr DWORD kLastDosError = 88;

// Anything else.
constexpr uint16_t kUnmapped = dos_error::kGeneralFailure;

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
