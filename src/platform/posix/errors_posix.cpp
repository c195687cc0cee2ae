// SPDX-License-Identifier: MIT
#include "platform/posix/errors_posix.h"

#include <errno.h>

namespace {

struct ErrnoMapping {
    int error;
    uint16_t dosError;
};

// clang-format off
// errno                 DOS number and meaning
constexpr ErrnoMapping kErrnoToDos[] = {
    {ENOENT, 2},         // file not found
    {ENOTDIR, 3},        // path not found: a part of the path is no directory
    {ENAMETOOLONG, 3},   // path not found
    {ELOOP, 3},          // path not found: too many links
    {EMFILE, 4},         // too many open files
    {ENFILE, 4},         // too many open files (system-wide)
    {EACCES, 5},         // access denied
    {EPERM, 5},          // access denied
    {EISDIR, 5},         // access denied: a directory stands under the name
    {EEXIST, 5},         // access denied: the new name is taken (rename)
    {ENOTEMPTY, 5},      // access denied: the new name is a directory in use
    {ETXTBSY, 5},        // access denied
    {EBUSY, 5},          // access denied
    {EBADF, 6},          // invalid handle
    {ENOMEM, 8},         // insufficient memory
    {EXDEV, 17},         // not the same device
    {EAGAIN, 32},        // sharing violation: another process holds a lock
    {ENOLCK, 36},        // sharing buffer exceeded: no lock to be had
    {ENOSPC, 101},       // disk full: fewer bytes written than asked
    {EDQUOT, 101},       // disk full for this user
    {EFBIG, 101},        // file too large: fewer bytes written than asked
    {EPIPE, 101},        // reader gone: fewer bytes written than asked
    {EROFS, 150},        // write-protected disk (critical error 0)
    {ENXIO, 152},        // drive not ready (critical error 2)
    {ENODEV, 152},       // drive not ready (critical error 2)
    {EIO, 162},          // general failure (critical error 12)
};
// clang-format on

// Anything not in the table: DOS "general failure".
constexpr uint16_t kUnmapped = 31;

}  // namespace

uint16_t DosErrorFromErrno(int error) {
    if (error == EWOULDBLOCK)
        return 32;
    for (const ErrnoMapping& mapping : kErrnoToDos) {
        if (mapping.error == error)
            return mapping.dosError;
    }
    return kUnmapped;
}
