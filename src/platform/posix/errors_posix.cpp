// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
#include "platform/posix/errors_posix.h"

#include <errno.h>

#include "platform/os.h"

namespace {

struct ErrnoMapping {
    int error;
    uint16_t dosError;
};

// clang-format off
// errno          DOS number, and why where the name does not say it
constexpr ErrnoMapping kErrnoToDos[] = {
    {ENOENT,       dos_error::kFileNotFound},
    {ENOTDIR,      dos_error::kPathNotFound},       // a part of the path is no directory
    {ENAMETOOLONG, dos_error::kPathNotFound},
    {ELOOP,        dos_error::kPathNotFound},       // too many links
    {EMFILE,       dos_error::kTooManyOpenFiles},
    {ENFILE,       dos_error::kTooManyOpenFiles},   // system-wide
    {EACCES,       dos_error::kAccessDenied},
    {EPERM,        dos_error::kAccessDenied},
    {EISDIR,       dos_error::kAccessDenied},       // a directory stands under the name
    {EEXIST,       dos_error::kAccessDenied},       // the new name is taken (rename)
    {ENOTEMPTY,    dos_error::kAccessDenied},       // the new name is a directory in use
    {ETXTBSY,      dos_error::kAccessDenied},
    {EBUSY,        dos_error::kAccessDenied},
    {EBADF,        dos_error::kInvalidHandle},
    {ENOMEM,       dos_error::kInsufficientMemory},
    {EXDEV,        dos_error::kNotSameDevice},
    {EAGAIN,       dos_error::kSharingViolation},   // another process holds a lock
    // flock's spelling of EAGAIN. Linux gives both the same value, so there
    // this row is never reached; on a system where they differ it is needed.
    {EWOULDBLOCK,  dos_error::kSharingViolation},
    {ENOLCK,       dos_error::kSharingBufferExceeded},  // no lock to be had
    {ENOSPC,       dos_error::kShortWrite},         // disk full: fewer bytes written than asked
    {EDQUOT,       dos_error::kShortWrite},         // disk full for this user
    {EFBIG,        dos_error::kShortWrite},         // file too large
    {EPIPE,        dos_error::kShortWrite},         // reader gone
    {EROFS,        dos_error::kWriteProtected},
    {ENXIO,        dos_error::kDriveNotReady},
    {ENODEV,       dos_error::kDriveNotReady},
    {EIO,          dos_error::kDeviceFailure},
};
// clang-format on

// Anything not in the table.
constexpr uint16_t kUnmapped = dos_error::kGeneralFailure;

}  // namespace

uint16_t DosErrorFromErrno(int error) {
    for (const ErrnoMapping& mapping : kErrnoToDos) {
        if (mapping.error == error)
            return mapping.dosError;
    }
    return kUnmapped;
}
