// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// The system services on Linux and other POSIX systems.
//
// DOS sharing modes have no direct POSIX form. Deny-write is made with an
// advisory lock: a file opened with a deny-write (or deny-all) mode carries
// a shared lock over its whole length for as long as it is open. The open
// fails with 32 (sharing violation) when another process holds a write lock
// on the file, and while the lock is held any other process asking for a
// write lock is refused. Open-file-description locks are used, so that the
// lock belongs to this handle alone and closing another handle of the same
// file does not drop it.
//
// Deny-all must also keep out readers that deny writing, which a byte-range
// lock cannot do on a read-only handle. So every sharing open also takes a
// whole-file flock: shared for deny-write, exclusive for deny-all. A deny-all
// open then fails while another handle denies writing, and the other way
// round, just as DOS has it. On Linux the two kinds of lock are independent.
//
// A writer that takes no lock is kept out by a read lease where Linux grants
// one (the file's owner, or root): a read-only sharing open fails with 32
// while the file is open for writing anywhere, and a writer that opens it
// later is made to wait until the lease goes, which the program sees
// (OsWritersSeen), also while a message waits for a stopped terminal
// (OsWriteStdout).
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include "platform/os.h"
#include "platform/os_common.h"
#include "platform/posix/errors_posix.h"

namespace {

volatile sig_atomic_t gInterrupted = 0;
struct sigaction gPreviousInterrupt;

// While the ending signals are held: the one that arrived during a write to
// standard output (0 for none).
volatile sig_atomic_t gEndingArrived = 0;
bool gEndingHeld = false;

// Set when the system has announced that a lease is being broken; the
// leases themselves tell whether one of the process's is (LeaseBroken).
volatile sig_atomic_t gLeaseNotified = 0;

// The requests to end the process that wait while files change. SIGINT is
// not among them: its handler only records it, and the layer above decides.
constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGQUIT};
constexpr size_t kEndingCount = sizeof kEndingSignals / sizeof kEndingSignals[0];
struct sigaction gPreviousEnding[kEndingCount];

sigset_t EndingSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : kEndingSignals) sigaddset(&signals, signal);
    return signals;
}

// The stops of job control that wait while files change as well: Ctrl-Z,
// and SIGTTOU, with which a terminal set to `tostop` stops a background
// process that writes to it. Blocked, SIGTTOU is not sent at all: the
// write goes through, as POSIX has it.
constexpr int kStopSignals[] = {SIGTSTP, SIGTTOU};
// The signals that the caller had blocked before the hold, which the
// release leaves blocked.
sigset_t gBlockedBeforeHold;

void OnInterrupt(int) {
    gInterrupted = 1;
}

void OnEnding(int signal) {
    gEndingArrived = signal;
}

void OnLeaseBreak(int) {
    gLeaseNotified = 1;
}

// The handles that hold a read lease, so that a lease that went can be told
// from one that never was, and so that a write to standard output that
// waits can tell whether any of them is being broken (a signal handler has
// nothing else to go by). A run holds at most a few files open at once; an
// open that would need one more is refused (TakeLease).
int gLeased[8] = {-1, -1, -1, -1, -1, -1, -1, -1};

void ForgetLease(int fd) {
    for (int& leased : gLeased) {
        if (leased == fd)
            leased = -1;
    }
}

// True when the lease on a handle that had one is being broken or is gone:
// another program has opened the file for writing (or waits to).
bool LeaseGone(int fd) {
    return fcntl(fd, F_GETLEASE) != F_RDLCK;
}

// True when any lease that the process holds is being broken.
bool LeaseBroken() {
    for (int leased : gLeased) {
        if (leased != -1 && LeaseGone(leased))
            return true;
    }
    return false;
}

// Asks for a read lease on a read-only handle: 32 when the file is open for
// writing elsewhere; 36 (sharing buffer exceeded) when every slot is taken,
// since a lease that is not remembered could never be seen to go; 0 when
// leased, or when no lease is to be had here (not the owner, a file system
// without leases).
OsResult TakeLease(int fd) {
    int* slot = nullptr;
    for (int& leased : gLeased) {
        if (leased == -1) {
            slot = &leased;
            break;
        }
    }
    if (slot == nullptr)
        return dos_error::kSharingBufferExceeded;
    if (fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
        *slot = fd;
        return 0;
    }
    return errno == EAGAIN ? dos_error::kSharingViolation : 0;
}

int Fd(OsHandle handle) {
    return static_cast<int>(handle.value);
}
OsHandle Handle(int fd) {
    return OsHandle{static_cast<uintptr_t>(fd)};
}

// The failure that errno tells of, with errno kept beside its number.
OsResult LastError() {
    return OsResult{DosErrorFromErrno(errno), static_cast<unsigned>(errno)};
}

// Makes a call again for as long as a signal stops it before it has done
// anything (it fails with EINTR), and returns what the last one returned.
// SIGINT's handler is not restarted by the system (OsStart), so every call
// that it may stop and that is to be made again goes through here.
template <typename Call>
auto RetryOnSignal(Call call) {
    decltype(call()) result;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
    return result;
}

// Opens the current directory to list, lock or flush it: -1 with errno set
// when it cannot be opened.
int OpenDirectory() {
    return RetryOnSignal([] { return open(".", O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC); });
}

uint64_t Nanoseconds(const struct timespec& time) {
    return static_cast<uint64_t>(time.tv_sec) * 1000000000u + static_cast<uint64_t>(time.tv_nsec);
}

// Device and inode number tell the file; size, modification time and status
// change time its state. A program can put the modification time back
// after rewriting the file in place, but the change time moves with every
// write and with the setting of the other times, and only the system sets
// it.
void StampOf(const struct stat& status, FileStamp* stamp) {
    const uint64_t parts[5] = {static_cast<uint64_t>(status.st_dev),
                               static_cast<uint64_t>(status.st_ino),
                               static_cast<uint64_t>(status.st_size), Nanoseconds(status.st_mtim),
                               Nanoseconds(status.st_ctim)};
    PackStamp(stamp, parts);
    stamp->accessed = Nanoseconds(status.st_atim);
}

// The device or the inode number (part 0 or 1) that StampOf packed.
uint64_t StampPart(const FileStamp& stamp, unsigned part) {
    uint64_t value = 0;
    for (unsigned i = 0; i < sizeof value; ++i)
        value |= static_cast<uint64_t>(stamp.bytes[part * sizeof value + i]) << (8 * i);
    return value;
}

// Takes a lock over the whole file: shared for deny-write, exclusive for
// deny-all on a handle that may write.
OsResult LockForSharing(int fd, uint8_t openMode) {
    uint8_t share = openMode & open_mode::kShareMask;
    if (share != open_mode::kShareDenyWrite && share != open_mode::kShareDenyAll)
        return 0;
    bool writes = (openMode & open_mode::kAccessMask) != open_mode::kAccessRead;
    struct flock lock = {};
    lock.l_type = (share == open_mode::kShareDenyAll && writes) ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;  // the whole file, however long it grows
    if (fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        // A lock held elsewhere may also be reported as EACCES, which
        // elsewhere means access denied.
        if (errno == EACCES)
            return dos_error::kSharingViolation;
        return LastError();
    }
    int kind = share == open_mode::kShareDenyAll ? LOCK_EX : LOCK_SH;
    if (flock(fd, kind | LOCK_NB) != 0)
        return LastError();
    return 0;
}

OsResult OpenNew(const char* name, int extraFlags, mode_t mode, OsHandle* handle) {
    int fd = RetryOnSignal([&] {
        return open(name, O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | extraFlags, mode);
    });
    if (fd < 0) {
        // For a create that must be new, a taken name is "file exists"; the
        // table's EEXIST is the rename's "access denied".
        if (errno == EEXIST)
            return OsResult{dos_error::kFileExists, static_cast<unsigned>(errno)};
        return LastError();
    }
    *handle = Handle(fd);
    return 0;
}

}  // namespace

void OsStart() {
    struct sigaction action = {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // Not restarted: a write to standard output that waits (a terminal whose
    // output is stopped) ends when Ctrl-C arrives. Every other call that a
    // signal may stop is made again.
    action.sa_flags = 0;
    sigaction(SIGINT, &action, &gPreviousInterrupt);
    // A closed pipe on standard output is a write failure, not a silent end.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    // A write beyond the file size limit fails with EFBIG (101) and is
    // undone, instead of ending the process with a torn file.
    sigaction(SIGXFSZ, &ignore, nullptr);
    // A read lease that another program breaks is announced with SIGIO,
    // whose default action would end the process. Its handler only records
    // it, and it stays blocked, so that it stops no call: the program asks
    // the lease itself (OsWritersSeen). It is let through only where a
    // write to standard output waits while the ending signals are held,
    // which it ends (OsWriteStdout).
    sigset_t lease;
    sigemptyset(&lease);
    sigaddset(&lease, SIGIO);
    sigprocmask(SIG_BLOCK, &lease, nullptr);
    struct sigaction record = {};
    record.sa_handler = OnLeaseBreak;
    sigemptyset(&record.sa_mask);
    record.sa_flags = 0;
    sigaction(SIGIO, &record, nullptr);
}

void OsRestore() {
    // A request to end that waited takes effect now, before the report.
    OsReleaseEnding();
    sigaction(SIGINT, &gPreviousInterrupt, nullptr);
    // SIGPIPE and SIGXFSZ stay ignored: the runtime error report is written
    // after this, and a reader that has gone away or a full file must not
    // turn its exit status into a death by signal; SIGIO stays blocked, for
    // the leases still held. The process ends right after, taking the
    // settings with it.
}

void OsExit(uint8_t status) {
    _exit(status);
}

void OsAbort() {
    abort();
}

bool OsInterruptRequested() {
    return gInterrupted != 0;
}

// Blocked, the signals stay pending; unblocked, a pending one is delivered
// at once and has whatever effect its disposition gives it. While held,
// they are unblocked only for the time of a write to standard output, with
// a handler that records the first to arrive and lets the write end (one
// that the caller ignored stays ignored); the release puts the dispositions
// back and sends that signal again. The stops stay blocked throughout, with
// their dispositions untouched (the caller's, ignored or not): a Ctrl-Z
// that arrived takes effect at the release, once the change is finished or
// undone.
void OsHoldEnding() {
    if (gEndingHeld)
        return;
    sigset_t signals = EndingSignals();
    sigset_t held = signals;
    for (int signal : kStopSignals) sigaddset(&held, signal);
    sigprocmask(SIG_BLOCK, &held, &gBlockedBeforeHold);
    struct sigaction record = {};
    record.sa_handler = OnEnding;
    record.sa_mask = signals;
    record.sa_flags = 0;  // not restarted: the write ends
    // One call sets the handler and says what was there; a signal that the
    // caller ignored gets its disposition back at once, and meanwhile it is
    // blocked, so that it cannot arrive.
    for (size_t i = 0; i < kEndingCount; ++i) {
        sigaction(kEndingSignals[i], &record, &gPreviousEnding[i]);
        if (gPreviousEnding[i].sa_handler == SIG_IGN)
            sigaction(kEndingSignals[i], &gPreviousEnding[i], nullptr);
    }
    gEndingArrived = 0;
    gEndingHeld = true;
}

void OsReleaseEnding() {
    if (!gEndingHeld)
        return;
    gEndingHeld = false;
    for (size_t i = 0; i < kEndingCount; ++i)
        sigaction(kEndingSignals[i], &gPreviousEnding[i], nullptr);
    sigset_t signals = EndingSignals();
    sigprocmask(SIG_UNBLOCK, &signals, nullptr);
    if (gEndingArrived != 0)
        raise(gEndingArrived);
    // A request to end goes first, as it would have had it not waited; a
    // stop that waited takes effect now.
    sigset_t stops;
    sigemptyset(&stops);
    for (int signal : kStopSignals) {
        if (!sigismember(&gBlockedBeforeHold, signal))
            sigaddset(&stops, signal);
    }
    sigprocmask(SIG_UNBLOCK, &stops, nullptr);
}

OsResult OsOpenExisting(const char* name, uint8_t openMode, OsHandle* handle, FirstLook* first) {
    *first = FirstLook{};
    int flags = 0;
    if (uint16_t failure = SelectAccess(openMode, O_RDONLY, O_WRONLY, O_RDWR, &flags))
        return failure;
    flags |= O_NOCTTY | O_NONBLOCK;
    if (openMode & open_mode::kNoInherit)
        flags |= O_CLOEXEC;

    // Only a regular file is an existing record file. Looking first keeps the
    // open from ever touching a device or a pipe; the check after the open
    // holds even if the name changed in between. A symbolic link is refused
    // too: the run renames and deletes names, and through a link it would
    // move the link while the settings stay behind in its target, which may
    // be the very file that it deletes next.
    struct stat status;
    if (lstat(name, &status) == 0 && !S_ISREG(status.st_mode))
        return dos_error::kAccessDenied;
    // A file opened only to be read keeps its last access time, where the
    // system lets the process (the file's owner) ask for that: a copy of
    // the old file then gets the time it had before the run read it.
    const bool readOnly = (openMode & open_mode::kAccessMask) == open_mode::kAccessRead;
    int fd =
        RetryOnSignal([&] { return open(name, flags | O_NOFOLLOW | (readOnly ? O_NOATIME : 0)); });
    if (fd < 0 && readOnly && errno == EPERM)
        fd = RetryOnSignal([&] { return open(name, flags | O_NOFOLLOW); });
    // O_NOFOLLOW refuses a link with ELOOP, which elsewhere means a path
    // that cannot be found.
    if (fd < 0)
        return errno == ELOOP ? dos_error::kAccessDenied : LastError();
    // The lock and the lease come before the look at what was opened: on
    // anything but a regular file they neither read nor wait (a lease is
    // refused), and the status taken after them is the file as it stands
    // with its sharing in place, which the first look hands back. A read
    // changes nothing that a stamp tells, and a change by another program
    // makes the file differ from it, which is what the stamp is there to
    // show: the caller answers its looks from it until it asks more of the
    // handle.
    OsResult failure = LockForSharing(fd, openMode);
    uint8_t share = openMode & open_mode::kShareMask;
    if (!failure && readOnly &&
        (share == open_mode::kShareDenyWrite || share == open_mode::kShareDenyAll))
        failure = TakeLease(fd);
    if (!failure && (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)))
        failure = dos_error::kAccessDenied;
    if (failure) {
        ForgetLease(fd);
        close(fd);
        return failure;
    }
    StampOf(status, &first->stamp);
    first->length = static_cast<uint64_t>(status.st_size);
    first->taken = true;
    *handle = Handle(fd);
    return 0;
}

OsResult OsCreate(const char* name, OsHandle* handle) {
    return OpenNew(name, O_TRUNC, 0666, handle);
}

// Owner only: the file's final access comes from OsCopyAccess, and until
// then it is never open to more users than it will be.
OsResult OsCreateNew(const char* name, OsHandle* handle) {
    return OpenNew(name, O_EXCL, S_IRUSR | S_IWUSR, handle);
}

namespace {

// One read or write, made again only when a signal stopped it before it
// moved anything.
template <typename Call>
OsResult Single(Call call, uint16_t* done) {
    ssize_t moved = RetryOnSignal(call);
    *done = moved > 0 ? static_cast<uint16_t>(moved) : 0;
    return moved < 0 ? LastError() : 0;
}

}  // namespace

OsResult OsRead(OsHandle handle, void* buffer, uint16_t count, uint16_t* done) {
    return Single([&] { return read(Fd(handle), buffer, count); }, done);
}

OsResult OsWrite(OsHandle handle, const void* buffer, uint16_t count, uint16_t* done) {
    return Single([&] { return write(Fd(handle), buffer, count); }, done);
}

OsResult OsFileLength(OsHandle handle, uint64_t* length) {
    struct stat status;
    if (fstat(Fd(handle), &status) != 0)
        return LastError();
    *length = static_cast<uint64_t>(status.st_size);
    return 0;
}

OsResult OsFileStamp(OsHandle handle, FileStamp* stamp) {
    struct stat status;
    if (fstat(Fd(handle), &status) != 0)
        return LastError();
    StampOf(status, stamp);
    return 0;
}

bool OsWritersSeen(OsHandle handle) {
    for (int leased : gLeased) {
        if (leased == Fd(handle)) {
            // A lease that another open is breaking reads as gone.
            return LeaseGone(Fd(handle));
        }
    }
    return false;
}

OsResult OsCopyTimes(OsHandle from, OsHandle to, uint64_t accessed) {
    struct stat source;
    if (fstat(Fd(from), &source) != 0)
        return LastError();
    struct timespec times[2] = {source.st_atim, source.st_mtim};
    if (accessed != 0) {
        times[0].tv_sec = static_cast<time_t>(accessed / 1000000000u);
        times[0].tv_nsec = static_cast<long>(accessed % 1000000000u);
    }
    return futimens(Fd(to), times) == 0 ? 0 : LastError();
}

OsResult OsCommit(OsHandle handle) {
    if (fsync(Fd(handle)) == 0)
        return 0;
    if (errno == EINVAL || errno == EROFS)
        return 0;  // nothing to flush on this file
    return LastError();
}

OsResult OsClose(OsHandle handle) {
    ForgetLease(Fd(handle));
    // On Linux the descriptor is released even when close reports a failure,
    // so it is never retried.
    if (close(Fd(handle)) == 0 || errno == EINTR)
        return 0;
    return LastError();
}

OsResult OsDelete(const char* name) {
    return unlink(name) == 0 ? 0 : LastError();
}

OsResult OsRename(const char* from, const char* to) {
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return LastError();
    // The file system cannot refuse to replace by itself: look first.
    struct stat status;
    if (lstat(to, &status) == 0)
        return dos_error::kAccessDenied;
    return rename(from, to) == 0 ? 0 : LastError();
}

namespace {

char UpperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// True when the two names are the same to DOS: equal but for the case of
// ASCII letters.
bool SameDosName(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (*a != *b && UpperAscii(*a) != UpperAscii(*b))
            return false;
    }
    return *a == *b;
}

// Calls visit(directory, name) for every entry of the directory open as
// `directory`: 0 once it is listed in full, otherwise the failure of a read
// of its entries, which may come after some were visited. The directory is
// read with getdents64 into a buffer of its own, so that listing it takes no
// heap; a directory of a few hundred entries fits in one or two reads.
template <typename Visit>
OsResult ForEachEntry(int directory, Visit visit) {
    alignas(struct dirent64) char buffer[4096];
    for (;;) {
        const ssize_t got =
            RetryOnSignal([&] { return getdents64(directory, buffer, sizeof buffer); });
        if (got < 0)
            return LastError();
        if (got == 0)
            return 0;
        for (ssize_t at = 0; at < got;) {
            const struct dirent64* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
            at += entry->d_reclen;
            visit(directory, entry->d_name);
        }
    }
}

}  // namespace

// Every entry that DOS takes for one of the names is compared with standard
// output, so that a second entry of another case, which the run refuses to
// use, is no way in either. Only a directory that may not be read (EACCES
// at its open: mode 0311, say) is taken as one that cannot be listed; any
// other failure is returned, with the names as given all the same, so that
// the check of standard output still stands.
OsResult OsFindNames(NameLookup* lookups, uint16_t count, bool* outputIsOneOfThem) {
    for (uint16_t i = 0; i < count; ++i) {
        NameLookup& lookup = lookups[i];
        const bool fits = CopyName(lookup.dosName, lookup.found, lookup.capacity);
        lookup.result = fits ? dos_error::kFileNotFound : dos_error::kPathNotFound;
    }
    struct stat output;
    const bool outputIsFile = fstat(STDOUT_FILENO, &output) == 0 && S_ISREG(output.st_mode);
    auto isOutput = [&](int directory, const char* name) {
        struct stat file;
        return outputIsFile && fstatat(directory, name, &file, AT_SYMLINK_NOFOLLOW) == 0 &&
               file.st_dev == output.st_dev && file.st_ino == output.st_ino;
    };
    bool outputFound = false;
    OsResult failure;
    const int directory = OpenDirectory();
    if (directory < 0 && errno != EACCES)
        failure = LastError();
    if (directory >= 0) {
        failure = ForEachEntry(directory, [&](int listed, const char* name) {
            bool matched = false;
            for (uint16_t i = 0; i < count; ++i) {
                NameLookup& lookup = lookups[i];
                if (!SameDosName(name, lookup.dosName))
                    continue;
                matched = true;
                if (lookup.result == dos_error::kPathNotFound)
                    continue;
                CopyName(name, lookup.found, lookup.capacity);  // as long as dosName: it fits
                lookup.result =
                    lookup.result == dos_error::kFileNotFound ? 0 : dos_error::kSharingViolation;
            }
            outputFound = outputFound || (matched && isOutput(listed, name));
        });
        close(directory);
    }
    if (directory < 0 || failure) {
        // Not listed in full: the names as given, and the files under them.
        TakeNamesAsGiven(lookups, count);
        for (uint16_t i = 0; i < count; ++i)
            outputFound = outputFound || isOutput(AT_FDCWD, lookups[i].dosName);
    }
    *outputIsOneOfThem = outputFound;
    return failure;
}

bool OsStdoutIsDevice() {
    struct stat status;
    return fstat(STDOUT_FILENO, &status) == 0 && S_ISCHR(status.st_mode);
}

// A write that would wait (a terminal whose output is stopped) is no place
// to wait once the process is to end: after Ctrl-C, or while the ending
// signals are held and one of them arrives, it fails instead. Nor, while
// held, once a program that opens a file of the run for writing waits for
// its lease: the system would make that program wait up to its lease-break
// time (45 s on Linux) and then let it in all the same. The write fails
// with 32, as the open of a file in use does, and the run undoes its change
// and lets go of the file. A write that can go on is made as always, so
// that a request that merely waits changes nothing of what is shown.
OsResult OsWriteStdout(const void* buffer, uint16_t count, uint16_t* done) {
    *done = 0;
    for (;;) {
        bool toEnd = gInterrupted != 0 || gEndingArrived != 0;
        if (gEndingHeld || toEnd) {
            struct pollfd output = {STDOUT_FILENO, POLLOUT, 0};
            if (poll(&output, 1, 0) == 0) {
                if (toEnd)
                    return DosErrorFromErrno(EIO);
                // The notice may be of a lease that is gone with its handle
                // or of none at all: only a lease held now counts.
                if (gLeaseNotified != 0) {
                    gLeaseNotified = 0;
                    if (LeaseBroken())
                        return dos_error::kSharingViolation;
                }
                // Held: the write waits only until a request to end arrives
                // or a lease is broken.
                sigset_t waiting;
                sigprocmask(SIG_SETMASK, nullptr, &waiting);
                for (int signal : kEndingSignals) sigdelset(&waiting, signal);
                sigdelset(&waiting, SIGIO);
                ppoll(&output, 1, nullptr, &waiting);
                continue;
            }
        }
        ssize_t moved = write(STDOUT_FILENO, buffer, count);
        if (moved >= 0) {
            *done = static_cast<uint16_t>(moved);
            return 0;
        }
        if (errno != EINTR)
            return LastError();
    }
}

namespace {

// Why a second name was refused, where a copy of the file would do instead.
bool LinkRefused(int error) {
    switch (error) {
        case EPERM:       // a file system without hard links (FAT), or links refused here
        case EOPNOTSUPP:  // the same, on some network and FUSE mounts
        case ENOSYS:
        case EMLINK:  // the file has as many names as it can have
        // No room for another name where a rename needs none (tmpfs counts
        // a second name as an entry of its own).
        case ENOSPC:
        case EDQUOT:
            return true;
        default:
            return false;
    }
}

}  // namespace

// Through /proc the link is made to the open file itself, never to what
// its name may stand for by now. Without /proc, a process that may link
// any open file (CAP_DAC_READ_SEARCH) does it through the descriptor
// alone; any other is kept to a copy.
OsResult OsLink(OsHandle from, const char* to) {
    char path[32];
    snprintf(path, sizeof path, "/proc/self/fd/%d", Fd(from));
    if (linkat(AT_FDCWD, path, AT_FDCWD, to, AT_SYMLINK_FOLLOW) == 0)
        return 0;
    if (errno == ENOENT && linkat(Fd(from), "", AT_FDCWD, to, AT_EMPTY_PATH) == 0)
        return 0;
    if (errno == ENOENT || LinkRefused(errno))
        return OsResult{dos_error::kInvalidFunction, static_cast<unsigned>(errno)};
    return LastError();  // EEXIST: the name is taken (5)
}

// The identity of a handle that OsOpenExisting gave is the one its open
// took: a descriptor stays the same file for as long as it is open.
OsResult OsNameIs(const char* name, OsHandle handle, const FirstLook* first) {
    uint64_t device = 0;
    uint64_t inode = 0;
    if (first != nullptr && first->taken) {
        device = StampPart(first->stamp, 0);
        inode = StampPart(first->stamp, 1);
    } else {
        struct stat held;
        if (fstat(Fd(handle), &held) != 0)
            return LastError();
        device = static_cast<uint64_t>(held.st_dev);
        inode = static_cast<uint64_t>(held.st_ino);
    }
    struct stat named;
    if (lstat(name, &named) != 0) {
        if (errno == ENOENT)
            return OsResult{dos_error::kSharingViolation, static_cast<unsigned>(errno)};
        return LastError();
    }
    if (static_cast<uint64_t>(named.st_dev) != device ||
        static_cast<uint64_t>(named.st_ino) != inode)
        return dos_error::kSharingViolation;
    return 0;
}

OsResult OsExchange(const char* a, const char* b) {
    if (renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE) == 0)
        return 0;
    if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)
        return OsResult{dos_error::kInvalidFunction, static_cast<unsigned>(errno)};
    return LastError();
}

bool OsMovesOpenFiles() {
    return true;
}

bool OsReplacesNames() {
    return true;
}

OsResult OsReplace(const char* from, const char* to) {
    return rename(from, to) == 0 ? 0 : LastError();
}

// What Linux asks before it removes an entry: a directory is not a file,
// an immutable or append-only file is kept even from root, and in a sticky
// directory only the file's or the directory's owner (or root) may remove
// it.
OsResult OsMayReplace(const char* name) {
    struct statx entry;
    if (statx(AT_FDCWD, name, AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_UID, &entry) != 0)
        return errno == ENOENT ? 0 : LastError();
    if (S_ISDIR(entry.stx_mode))
        return dos_error::kAccessDenied;
    const uint64_t kept = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
    if ((entry.stx_attributes & entry.stx_attributes_mask & kept) != 0)
        return dos_error::kAccessDenied;
    // The directory is looked at only for a file that is neither the
    // process's own nor one that root may remove anyway.
    const uid_t self = geteuid();
    if (self == 0 || entry.stx_uid == self)
        return 0;
    struct stat directory;
    if (stat(".", &directory) != 0)
        return LastError();
    if ((directory.st_mode & S_ISVTX) != 0 && directory.st_uid != self)
        return dos_error::kAccessDenied;
    return 0;
}

namespace {

constexpr uintptr_t kNoDirectoryHeld = ~static_cast<uintptr_t>(0);

}  // namespace

// A directory that may be written but not read cannot be opened to flush
// it; the file system it is on can be, through a file in it. Where none was
// held, the directory is tried once more, as it may be readable by now.
OsResult OsFlushDirectory(OsHandle directory, const char* within) {
    const bool held = directory.value != kNoDirectoryHeld;
    int fd = held ? Fd(directory) : OpenDirectory();
    if (fd < 0 && errno == EACCES) {
        fd = RetryOnSignal([&] {
            return open(within, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        });
        if (fd < 0)
            return LastError();
        OsResult failure = syncfs(fd) == 0 ? OsResult{} : LastError();
        close(fd);
        return failure;
    }
    if (fd < 0)
        return LastError();
    OsResult failure;
    if (fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
        failure = LastError();
    if (!held)
        close(fd);
    return failure;
}

namespace {

// Answers that say the file system keeps no such lock, or not on a
// read-only handle (NFS emulates flock with byte-range locks).
bool NoDirectoryLock(int error) {
    return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL ||
           error == EBADF;
}

}  // namespace

// Without a lock to be had, the directory stays open all the same, for the
// flush.
OsResult OsHoldDirectory(OsHandle* handle) {
    handle->value = kNoDirectoryHeld;
    int fd = OpenDirectory();
    if (fd < 0 && errno == EACCES)
        return 0;  // not to be opened (write and search only): nothing to hold
    if (fd < 0)
        return LastError();
    if (RetryOnSignal([fd] { return flock(fd, LOCK_EX | LOCK_NB); }) != 0) {
        int error = errno;
        if (!NoDirectoryLock(error)) {
            close(fd);
            // Held by another process: EWOULDBLOCK, a sharing violation.
            return OsResult{DosErrorFromErrno(error), static_cast<unsigned>(error)};
        }
    }
    *handle = Handle(fd);
    return 0;
}

// Closing the descriptor lets go of the lock.
void OsReleaseDirectory(OsHandle directory) {
    if (directory.value != kNoDirectoryHeld)
        close(Fd(directory));
}

namespace {

// The extended attribute that holds the access control list.
constexpr char kAccessAcl[] = "system.posix_acl_access";

// A failure that says the file system or the process's rights do not hold
// this attribute, rather than that the disk failed.
bool Refused(int error) {
    return error == EOPNOTSUPP || error == EPERM || error == EACCES || error == ENOSPC ||
           error == E2BIG || error == ERANGE || error == EDQUOT;
}

// The kernel's limits: a list of names and a value each take at most 64 KiB.
char gAttributeNames[65536];
char gAttributeValue[65536];

// Copies every extended attribute of `from` onto `to`. The access control
// list must arrive; another attribute that cannot is left out. *aclGiven
// is set once the access control list has been written to `to`.
OsResult CopyAttributes(int from, int to, bool* aclGiven) {
    ssize_t listed = flistxattr(from, gAttributeNames, sizeof gAttributeNames);
    if (listed < 0)
        return errno == EOPNOTSUPP ? 0 : LastError();  // a file system without attributes
    for (ssize_t at = 0; at < listed;) {
        const char* name = gAttributeNames + at;
        ssize_t length = 0;
        while (at + length < listed && name[length] != '\0') ++length;
        at += length + 1;
        bool acl = strcmp(name, kAccessAcl) == 0;
        ssize_t size = fgetxattr(from, name, gAttributeValue, sizeof gAttributeValue);
        if (size < 0) {
            if (errno == ENODATA || (!acl && Refused(errno)))
                continue;  // gone meanwhile, or not ours to read
            return LastError();
        }
        if (fsetxattr(to, name, gAttributeValue, static_cast<size_t>(size), 0) != 0) {
            if (!acl && Refused(errno))
                continue;
            return LastError();
        }
        *aclGiven = *aclGiven || acl;
    }
    return 0;
}

bool MayNotChangeOwner(int error) {
    return error == EPERM || error == EINVAL;  // not privileged, or no such user here
}

}  // namespace

// The owner comes first: a change of owner clears the set-user-ID and
// set-group-ID bits and drops the file's capabilities, so what depends on
// the owner is set after it. Writing a user attribute needs the owner's
// write permission, which the final mode may not give: the attributes come
// before the mode. The access control list is the old file's, or none: one
// that the directory's default list gave the new file at its creation would
// open it to users whom the old file kept out.
//
// The source is looked at afresh: another program may have changed its
// access since it was opened. The target is the run's own new file, whose
// status changes only by the steps here: it is looked at again only after
// a step that may have changed its bits in a way that cannot be told here
// (a change of owner, an access control list given or taken).
OsResult OsCopyAccess(OsHandle from, OsHandle to) {
    struct stat source;
    struct stat target;
    if (fstat(Fd(from), &source) != 0 || fstat(Fd(to), &target) != 0)
        return LastError();
    const uid_t kKeep = static_cast<uid_t>(-1);
    uid_t owner = source.st_uid != target.st_uid ? source.st_uid : kKeep;
    gid_t group = source.st_gid != target.st_gid ? source.st_gid : static_cast<gid_t>(-1);
    // A change of owner or group, made or refused, is looked at again.
    bool targetChanged = owner != kKeep || group != static_cast<gid_t>(-1);
    if (targetChanged && fchown(Fd(to), owner, group) != 0) {
        if (!MayNotChangeOwner(errno))
            return LastError();
        // Without the right to give the file away, a user may still give
        // it a group of which the user is a member.
        if (owner != kKeep && group != static_cast<gid_t>(-1) &&
            fchown(Fd(to), kKeep, group) != 0 && !MayNotChangeOwner(errno))
            return LastError();
    }
    if (targetChanged && fstat(Fd(to), &target) != 0)
        return LastError();
    // A umask may have left the new file without the owner's write bit.
    if ((target.st_mode & S_IWUSR) == 0) {
        if (fchmod(Fd(to), S_IRUSR | S_IWUSR) != 0)
            return LastError();
        targetChanged = true;  // to what the file system shows
    }
    if (OsResult failure = CopyAttributes(Fd(from), Fd(to), &targetChanged))
        return failure;
    // Only a list that the new file has is taken away: some file systems
    // report the removal of none as done, which would leave the bits to be
    // looked at again.
    if (fgetxattr(Fd(from), kAccessAcl, nullptr, 0) < 0 && errno == ENODATA &&
        !(fgetxattr(Fd(to), kAccessAcl, nullptr, 0) < 0 &&
          (errno == ENODATA || errno == EOPNOTSUPP))) {
        if (fremovexattr(Fd(to), kAccessAcl) == 0)
            targetChanged = true;
        else if (errno != ENODATA && errno != EOPNOTSUPP)
            return LastError();
    }
    // A file system that keeps no permission bits of its own (FAT, some
    // FUSE mounts) shows the same bits for every file and may refuse any
    // change of them: the bits that are already right need none.
    if (targetChanged && fstat(Fd(to), &target) != 0)
        return LastError();
    mode_t wanted = source.st_mode & 07777;
    // Where the group could not be kept, the group's bits were granted to
    // another set of users than the new file's group: they are not carried
    // over, so that the settings become readable by no one new.
    if (target.st_gid != source.st_gid)
        wanted &= ~static_cast<mode_t>(S_IRWXG | S_ISGID);
    if ((target.st_mode & 07777) != wanted && fchmod(Fd(to), wanted) != 0)
        return LastError();
    return 0;
}
