// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
/* A preloaded library that stands between the program and the C library's
 * file and console calls, counts them, and makes chosen ones fail.
 *
 * Counted are the calls that the program makes on names (every path call)
 * and on the descriptors it opened itself or standard output; the C
 * library's and the sanitizers' own traffic is not counted. The calls:
 * open, read, write, close, stat, lstat, fstat, fsync, fdatasync, unlink,
 * rename, link, fcntl, flock, fchmod, fchown, flistxattr, fgetxattr,
 * fsetxattr and getdents64 (a read of a directory's entries, logged with
 * the directory's name), each with its glibc aliases (open64, openat,
 * renameat2, ...).
 *
 * Environment:
 *   FAULT_AT=N        the Nth counted call is the target (1-based)
 *   FAULT_FROM=1      every call from the Nth on fails, not only the Nth
 *   FAULT_ERROR=NAME  an errno name (ENOENT, EACCES, EPERM, ENOSPC, EIO,
 *                     EXDEV, ENOTSUP, ...; see kErrors), or SHORT (reads and
 *                     writes move half of what was asked, other calls fail
 *                     with EIO)
 *   FAULT_SIGNAL=SIG  KILL, INT, TERM, HUP, QUIT or STOP: instead of failing,
 *                     the process sends itself the signal just before the
 *                     Nth call
 *   FAULT_AFTER=1     the signal is sent just after the Nth call has returned
 *                     instead: with STOP, the process is held with that
 *                     call's change made, for as long as the test wants
 *   FAULT_DELAY_US=D  sleeps D microseconds before every counted call
 *   FAULT_LOG=PATH    appends one line per counted call:
 *                     "N FUNCTION NAME ACTION", ACTION ok, fail or short
 *   FAULT_STDOUT=PATH appends every byte delivered to standard output
 *   FAULT_COUNT=PATH  at process exit, writes the number of counted calls
 *   FAULT_NO_EXCHANGE=1  renameat2 refuses RENAME_EXCHANGE with EINVAL, as a
 *                     file system without it does (NFS, FUSE); not counted
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

enum Action { kProceed, kFail, kShort };

#define kMaxFds 1024
#define kNameSize 64

static long gAt = 0;
static int gFrom = 0;
static int gError = EIO;
static int gShort = 0;
static int gSignal = 0;
static int gAfter = 0;
static int gSignalPending = 0;
static long gDelay = 0;
static int gNoExchange = 0;
static int gLogFd = -1;
static int gStdoutFd = -1;
static long gCount = 0;
static int gReady = 0;
static char gFdName[kMaxFds][kNameSize];

static int (*real_open)(const char*, int, ...);
static int (*real_openat)(int, const char*, int, ...);
static ssize_t (*real_read)(int, void*, size_t);
static ssize_t (*real_write)(int, const void*, size_t);
static int (*real_close)(int);
static int (*real_fstat)(int, struct stat*);
static int (*real_stat)(const char*, struct stat*);
static int (*real_lstat)(const char*, struct stat*);
static int (*real_fsync)(int);
static int (*real_fdatasync)(int);
static int (*real_unlink)(const char*);
static int (*real_unlinkat)(int, const char*, int);
static int (*real_rename)(const char*, const char*);
static int (*real_renameat)(int, const char*, int, const char*);
static int (*real_renameat2)(int, const char*, int, const char*, unsigned);
static int (*real_fcntl)(int, int, ...);
static int (*real_flock)(int, int);
static int (*real_link)(const char*, const char*);
static int (*real_linkat)(int, const char*, int, const char*, int);
static int (*real_fchmod)(int, mode_t);
static int (*real_fchown)(int, uid_t, gid_t);
static ssize_t (*real_flistxattr)(int, char*, size_t);
static ssize_t (*real_fgetxattr)(int, const char*, void*, size_t);
static int (*real_fsetxattr)(int, const char*, const void*, size_t, int);
static ssize_t (*real_getdents64)(int, void*, size_t);

static void* Next(const char* name) {
    return dlsym(RTLD_NEXT, name);
}

static void Bind(void) {
    if (real_open)
        return;
    *(void**)&real_open = Next("open");
    *(void**)&real_openat = Next("openat");
    *(void**)&real_read = Next("read");
    *(void**)&real_write = Next("write");
    *(void**)&real_close = Next("close");
    *(void**)&real_fstat = Next("fstat");
    *(void**)&real_stat = Next("stat");
    *(void**)&real_lstat = Next("lstat");
    *(void**)&real_fsync = Next("fsync");
    *(void**)&real_fdatasync = Next("fdatasync");
    *(void**)&real_unlink = Next("unlink");
    *(void**)&real_unlinkat = Next("unlinkat");
    *(void**)&real_rename = Next("rename");
    *(void**)&real_renameat = Next("renameat");
    *(void**)&real_renameat2 = Next("renameat2");
    *(void**)&real_fcntl = Next("fcntl");
    *(void**)&real_flock = Next("flock");
    *(void**)&real_link = Next("link");
    *(void**)&real_linkat = Next("linkat");
    *(void**)&real_fchmod = Next("fchmod");
    *(void**)&real_fchown = Next("fchown");
    *(void**)&real_flistxattr = Next("flistxattr");
    *(void**)&real_fgetxattr = Next("fgetxattr");
    *(void**)&real_fsetxattr = Next("fsetxattr");
    *(void**)&real_getdents64 = Next("getdents64");
}

static int ErrorByName(const char* name) {
    static const struct {
        const char* name;
        int error;
    } kErrors[] = {
        {"ENOENT", ENOENT},   {"EACCES", EACCES}, {"EPERM", EPERM},   {"ENOSPC", ENOSPC},
        {"EIO", EIO},         {"EAGAIN", EAGAIN}, {"EMFILE", EMFILE}, {"EXDEV", EXDEV},
        {"ENOTSUP", ENOTSUP}, {"EMLINK", EMLINK}, {"EEXIST", EEXIST}, {"ENODATA", ENODATA},
        {"ERANGE", ERANGE},   {"EINVAL", EINVAL}, {"EROFS", EROFS},   {"EFBIG", EFBIG},
    };
    for (size_t i = 0; i < sizeof kErrors / sizeof kErrors[0]; ++i)
        if (strcmp(kErrors[i].name, name) == 0)
            return kErrors[i].error;
    return EIO;
}

static int SignalByName(const char* name) {
    static const struct {
        const char* name;
        int signal;
    } kSignals[] = {{"KILL", SIGKILL}, {"INT", SIGINT},   {"TERM", SIGTERM},
                    {"HUP", SIGHUP},   {"QUIT", SIGQUIT}, {"STOP", SIGSTOP}};
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i)
        if (strcmp(kSignals[i].name, name) == 0)
            return kSignals[i].signal;
    return 0;
}

static int OpenForAppend(const char* path) {
    return real_open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

static void WriteCount(void) {
    const char* path = getenv("FAULT_COUNT");
    if (path == NULL)
        return;
    int fd = real_open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    char line[32];
    int length = snprintf(line, sizeof line, "%ld\n", gCount);
    real_write(fd, line, (size_t)length);
    real_close(fd);
}

__attribute__((constructor)) static void Start(void) {
    Bind();
    const char* text;
    if ((text = getenv("FAULT_AT")) != NULL)
        gAt = atol(text);
    if ((text = getenv("FAULT_FROM")) != NULL)
        gFrom = atoi(text) != 0;
    if ((text = getenv("FAULT_ERROR")) != NULL) {
        gShort = strcmp(text, "SHORT") == 0;
        gError = gShort ? EIO : ErrorByName(text);
    }
    if ((text = getenv("FAULT_SIGNAL")) != NULL)
        gSignal = SignalByName(text);
    if ((text = getenv("FAULT_AFTER")) != NULL)
        gAfter = atoi(text) != 0;
    if ((text = getenv("FAULT_DELAY_US")) != NULL)
        gDelay = atol(text);
    if ((text = getenv("FAULT_NO_EXCHANGE")) != NULL)
        gNoExchange = atoi(text) != 0;
    if ((text = getenv("FAULT_LOG")) != NULL)
        gLogFd = OpenForAppend(text);
    if ((text = getenv("FAULT_STDOUT")) != NULL)
        gStdoutFd = OpenForAppend(text);
    /* Moved out of the program's way, so its own descriptors keep their
     * numbers from run to run. */
    if (gLogFd >= 0)
        gLogFd = real_fcntl(gLogFd, F_DUPFD_CLOEXEC, 900);
    if (gStdoutFd >= 0)
        gStdoutFd = real_fcntl(gStdoutFd, F_DUPFD_CLOEXEC, 901);
    strcpy(gFdName[1], "<stdout>");
    gReady = 1;
    atexit(WriteCount);
}

static int Tracked(int fd) {
    return fd >= 0 && fd < kMaxFds && gFdName[fd][0] != '\0';
}

static void Track(int fd, const char* name) {
    if (fd < 0 || fd >= kMaxFds)
        return;
    snprintf(gFdName[fd], kNameSize, "%s", name);
}

/* Counts one call and decides what happens to it. */
static enum Action Decide(const char* function, const char* name, int canBeShort) {
    if (!gReady)
        return kProceed;
    long index = ++gCount;
    if (gDelay > 0)
        usleep((useconds_t)gDelay);
    enum Action action = kProceed;
    int hit = gAt > 0 && (index == gAt || (gFrom && index > gAt));
    if (hit && gSignal != 0) {
        if (index == gAt && gAfter) {
            gSignalPending = 1;
        } else if (index == gAt) {
            if (gSignal == SIGKILL)
                WriteCount();
            raise(gSignal);
        }
    } else if (hit) {
        action = gShort && canBeShort ? kShort : kFail;
    }
    if (gLogFd >= 0) {
        char line[160];
        const char* what = action == kProceed ? "ok" : action == kShort ? "short" : "fail";
        int length = snprintf(line, sizeof line, "%ld %s %s %s\n", index, function, name, what);
        if (length > 0)
            real_write(gLogFd, line, (size_t)length);
    }
    return action;
}

/* Sends the signal asked for just after this call, keeping the call's errno. */
static void AfterCall(void) {
    if (!gSignalPending)
        return;
    gSignalPending = 0;
    int saved = errno;
    raise(gSignal);
    errno = saved;
}

/* Returns what the performed call gave, after AfterCall. */
#define FINISH(type, call)     \
    do {                       \
        type result_ = (call); \
        AfterCall();           \
        return result_;        \
    } while (0)

static int Fail(void) {
    errno = gError;
    return -1;
}

static int OpenCommon(const char* function, int dirfd, const char* path, int flags, mode_t mode) {
    Bind();
    if (Decide(function, path, 0) != kProceed)
        return Fail();
    int fd = real_openat(dirfd, path, flags, mode);
    if (fd >= 0 && gReady)
        Track(fd, path);
    FINISH(int, fd);
}

static mode_t ModeArgument(int flags, va_list arguments) {
    if (flags & (O_CREAT | O_TMPFILE))
        return (mode_t)va_arg(arguments, int);
    return 0;
}

/* The mode argument comes only with O_CREAT or O_TMPFILE. */
#define WRAP_OPEN(symbol)                                       \
    int symbol(const char* path, int flags, ...) {              \
        va_list arguments;                                      \
        va_start(arguments, flags);                             \
        mode_t mode = ModeArgument(flags, arguments);           \
        va_end(arguments);                                      \
        return OpenCommon("open", AT_FDCWD, path, flags, mode); \
    }
#define WRAP_OPENAT(symbol)                                   \
    int symbol(int dirfd, const char* path, int flags, ...) { \
        va_list arguments;                                    \
        va_start(arguments, flags);                           \
        mode_t mode = ModeArgument(flags, arguments);         \
        va_end(arguments);                                    \
        return OpenCommon("open", dirfd, path, flags, mode);  \
    }
WRAP_OPEN(open)
WRAP_OPEN(open64)
WRAP_OPENAT(openat)
WRAP_OPENAT(openat64)

int __open_2(const char* path, int flags) {
    return OpenCommon("open", AT_FDCWD, path, flags, 0);
}

int __open64_2(const char* path, int flags) {
    return OpenCommon("open", AT_FDCWD, path, flags, 0);
}

ssize_t read(int fd, void* buffer, size_t count) {
    Bind();
    if (!Tracked(fd))
        return real_read(fd, buffer, count);
    enum Action action = Decide("read", gFdName[fd], 1);
    if (action == kFail)
        return Fail();
    if (action == kShort)
        count /= 2;
    FINISH(ssize_t, real_read(fd, buffer, count));
}

ssize_t write(int fd, const void* buffer, size_t count) {
    Bind();
    if (!Tracked(fd))
        return real_write(fd, buffer, count);
    enum Action action = Decide("write", gFdName[fd], 1);
    if (action == kFail)
        return Fail();
    if (action == kShort)
        count /= 2;
    ssize_t put = real_write(fd, buffer, count);
    if (fd == 1 && put > 0 && gStdoutFd >= 0)
        real_write(gStdoutFd, buffer, (size_t)put);
    FINISH(ssize_t, put);
}

int close(int fd) {
    Bind();
    if (!Tracked(fd) || fd == 1)
        return real_close(fd);
    enum Action action = Decide("close", gFdName[fd], 0);
    gFdName[fd][0] = '\0';
    int result = real_close(fd); /* the descriptor is gone either way */
    if (action != kProceed)
        return Fail();
    FINISH(int, result);
}

static int StatCommon(const char* function, const char* path, struct stat* status,
                      int (*call)(const char*, struct stat*)) {
    if (Decide(function, path, 0) != kProceed)
        return Fail();
    FINISH(int, call(path, status));
}

int stat(const char* path, struct stat* status) {
    Bind();
    return StatCommon("stat", path, status, real_stat);
}
int lstat(const char* path, struct stat* status) {
    Bind();
    return StatCommon("lstat", path, status, real_lstat);
}

/* A call on a descriptor: counted only when the program opened it. */
#define WRAP_FD_CALL(type, function, parameters, arguments) \
    type function parameters {                              \
        Bind();                                             \
        if (!Tracked(fd))                                   \
            return real_##function arguments;               \
        if (Decide(#function, gFdName[fd], 0) != kProceed)  \
            return Fail();                                  \
        FINISH(type, real_##function arguments);            \
    }
WRAP_FD_CALL(int, fstat, (int fd, struct stat* status), (fd, status))
WRAP_FD_CALL(int, fsync, (int fd), (fd))
WRAP_FD_CALL(int, fdatasync, (int fd), (fd))
WRAP_FD_CALL(int, flock, (int fd, int operation), (fd, operation))
WRAP_FD_CALL(int, fchmod, (int fd, mode_t mode), (fd, mode))
WRAP_FD_CALL(int, fchown, (int fd, uid_t owner, gid_t group), (fd, owner, group))
WRAP_FD_CALL(ssize_t, flistxattr, (int fd, char* list, size_t size), (fd, list, size))
WRAP_FD_CALL(ssize_t, fgetxattr, (int fd, const char* name, void* value, size_t size),
             (fd, name, value, size))
WRAP_FD_CALL(int, fsetxattr, (int fd, const char* name, const void* value, size_t size, int flags),
             (fd, name, value, size, flags))
WRAP_FD_CALL(ssize_t, getdents64, (int fd, void* buffer, size_t length), (fd, buffer, length))

int unlink(const char* path) {
    Bind();
    if (Decide("unlink", path, 0) != kProceed)
        return Fail();
    FINISH(int, real_unlink(path));
}

int unlinkat(int dirfd, const char* path, int flags) {
    Bind();
    if (Decide("unlink", path, 0) != kProceed)
        return Fail();
    FINISH(int, real_unlinkat(dirfd, path, flags));
}

/* A call on two names is logged with both, as "FROM>TO". */
static enum Action DecidePair(const char* function, const char* from, const char* to) {
    char both[kNameSize * 2 + 4];
    snprintf(both, sizeof both, "%s>%s", from, to);
    return Decide(function, both, 0);
}

static int RenameCommon(const char* from, const char* to,
                        int (*perform)(const char*, const char*)) {
    if (DecidePair("rename", from, to) != kProceed)
        return Fail();
    FINISH(int, perform(from, to));
}

static unsigned gRenameFlags;
static int gRenameFromDir, gRenameToDir;
static int PerformRename(const char* from, const char* to) {
    return real_rename(from, to);
}
static int PerformRenameat(const char* from, const char* to) {
    return real_renameat(gRenameFromDir, from, gRenameToDir, to);
}
static int PerformRenameat2(const char* from, const char* to) {
    return real_renameat2(gRenameFromDir, from, gRenameToDir, to, gRenameFlags);
}

int rename(const char* from, const char* to) {
    Bind();
    return RenameCommon(from, to, PerformRename);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
    Bind();
    gRenameFromDir = fromDir;
    gRenameToDir = toDir;
    return RenameCommon(from, to, PerformRenameat);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
    Bind();
    if (gNoExchange && (flags & RENAME_EXCHANGE) != 0) {
        errno = EINVAL;
        return -1;
    }
    gRenameFromDir = fromDir;
    gRenameToDir = toDir;
    gRenameFlags = flags;
    return RenameCommon(from, to, PerformRenameat2);
}

int fcntl(int fd, int command, ...) {
    Bind();
    va_list arguments;
    va_start(arguments, command);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    if (!Tracked(fd))
        return real_fcntl(fd, command, argument);
    if (Decide("fcntl", gFdName[fd], 0) != kProceed)
        return Fail();
    FINISH(int, real_fcntl(fd, command, argument));
}

int fcntl64(int fd, int command, ...) {
    va_list arguments;
    va_start(arguments, command);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    return fcntl(fd, command, argument);
}

/* A link made from an open file, through /proc or the descriptor itself,
 * is logged with the name that the file was opened by. */
static const char* LinkSource(int fromDir, const char* from, int flags) {
    static const char kProcFd[] = "/proc/self/fd/";
    int fd = -1;
    if ((flags & AT_EMPTY_PATH) != 0 && from[0] == '\0')
        fd = fromDir;
    else if (strncmp(from, kProcFd, sizeof kProcFd - 1) == 0)
        fd = atoi(from + sizeof kProcFd - 1);
    return fd >= 0 && Tracked(fd) ? gFdName[fd] : from;
}

static int LinkCommon(int fromDir, const char* from, int toDir, const char* to, int flags) {
    if (DecidePair("link", LinkSource(fromDir, from, flags), to) != kProceed)
        return Fail();
    FINISH(int, real_linkat(fromDir, from, toDir, to, flags));
}

int link(const char* from, const char* to) {
    Bind();
    return LinkCommon(AT_FDCWD, from, AT_FDCWD, to, 0);
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
    Bind();
    return LinkCommon(fromDir, from, toDir, to, flags);
}
