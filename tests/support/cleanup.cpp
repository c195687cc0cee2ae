// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
#include "cleanup.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace test_support {

namespace {

// What is still to be undone, kept where the interrupt handler can reach it
// without allocating: fixed slots of plain characters.
enum class PendingKind { kUnmount, kFuseUnmount, kSysctl };
struct Pending {
    // The handler looks at a slot's other fields only when this is set, so it must be set after
    // they are filled.
    volatile sig_atomic_t armed = 0;
    PendingKind kind = PendingKind::kUnmount;
    char path[PATH_MAX] = {};
    // Used by kSysctl alone: the text to write back to the file at path.
    char value[256] = {};
};
constexpr int kSlots = 32;
Pending gPending[kSlots];
// Arm sets it and OnInterrupt compares it with getpid(): a forked child inherits the slots but has
// another pid.
pid_t gOwner = 0;                 // the process whose undos these are
char gFusermount[PATH_MAX] = {};  // fusermount3 or fusermount, found once

// Runs the program with the arguments and waits for it: its wait status, or
// -1. Async-signal-safe.
int RunAndWait(const char* program, const char* const* argv) {
    pid_t child = fork();
    if (child == 0) {
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        execv(program, const_cast<char* const*>(argv));
        // _exit skips the atexit handlers and stdio buffers inherited from the parent. A failed
        // exec thus shows up as exit status 127.
        _exit(127);
    }
    if (child < 0)
        return -1;
    int status = 0;
    // A signal handled during the wait makes waitpid fail with EINTR although the child still
    // runs, so the wait is repeated.
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return status;
}

// Async-signal-safe.
void RunPending(const Pending& undo) {
    switch (undo.kind) {
        case PendingKind::kUnmount:
            // A busy mount refuses the plain unmount. MNT_DETACH then takes it out of the tree at
            // once and lets the kernel finish when the last user is gone.
            if (umount2(undo.path, 0) != 0)
                umount2(undo.path, MNT_DETACH);
            break;
        case PendingKind::kFuseUnmount: {
            const char* argv[] = {gFusermount, "-u", "-z", undo.path, nullptr};
            RunAndWait(gFusermount, argv);
            break;
        }
        case PendingKind::kSysctl: {
            int fd = open(undo.path, O_WRONLY | O_CLOEXEC);
            if (fd >= 0) {
                ssize_t ignored = write(fd, undo.value, strlen(undo.value));
                (void)ignored;
                close(fd);
            }
            break;
        }
    }
}

// SIGINT, SIGTERM, SIGHUP: undo what is pending, newest first, then end as
// the signal would have ended the process. A child forked by a test (and
// not yet exec'd) undoes nothing of its parent's.
void OnInterrupt(int signal) {
    if (getpid() == gOwner) {
        for (int i = kSlots - 1; i >= 0; --i) {
            if (gPending[i].armed) {
                RunPending(gPending[i]);
                gPending[i].armed = 0;
            }
        }
    }
    // The signal is blocked while its handler runs, so the raised one stays pending until the
    // handler returns. By then the default action is back, and the parent sees a process ended by
    // that signal.
    struct sigaction standard = {};
    standard.sa_handler = SIG_DFL;
    sigaction(signal, &standard, nullptr);
    raise(signal);
}

const int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};

// Blocks the interrupt signals for a scope, so that OnInterrupt cannot run while a slot is half
// changed. A signal that arrives meanwhile stays pending until the destructor puts the earlier
// mask back.
class SignalsHeld {
  public:
    SignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (int signal : kInterrupts) sigaddset(&held, signal);
        sigprocmask(SIG_BLOCK, &held, &previous_);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

  private:
    sigset_t previous_;
};

std::string FindFusermount() {
    std::string found = FindProgram("fusermount3");
    return found.empty() ? FindProgram("fusermount") : found;
}

// Arms a slot; -1 when the text does not fit or every slot is taken.
int Arm(PendingKind kind, const std::string& path, const std::string& value = "") {
    // The >= keeps room for the terminating zero, which the strcpy calls below rely on: a value
    // may have at most 255 characters.
    if (path.size() >= sizeof gPending[0].path || value.size() >= sizeof gPending[0].value)
        return -1;
    SignalsHeld held;
    static bool installed = false;
    if (!installed) {
        struct sigaction action = {};
        action.sa_handler = OnInterrupt;
        sigemptyset(&action.sa_mask);
        // With all three signals masked in the handler, a second interrupt cannot break into an
        // undo that is under way.
        for (int signal : kInterrupts) sigaddset(&action.sa_mask, signal);
        for (int signal : kInterrupts) sigaction(signal, &action, nullptr);
        // Looked up now because the search allocates memory, which the handler must not do.
        std::string fusermount = FindFusermount();
        std::strncpy(gFusermount, fusermount.c_str(), sizeof gFusermount - 1);
        installed = true;
    }
    gOwner = getpid();
    for (int i = 0; i < kSlots; ++i) {
        if (!gPending[i].armed) {
            gPending[i].kind = kind;
            std::strcpy(gPending[i].path, path.c_str());
            std::strcpy(gPending[i].value, value.c_str());
            gPending[i].armed = 1;
            return i;
        }
    }
    return -1;
}

// Accepts the -1 of a failed Arm, so callers need not check for it.
void Disarm(int slot) {
    if (slot < 0)
        return;
    SignalsHeld held;
    gPending[slot].armed = 0;
}

// A file that cannot be read gives an empty string, the same as an empty file.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Makes a single write call and counts a short write as a failure. An error reported only by close
// fails the call too.
bool WriteText(const fs::path& path, const std::string& text) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return close(fd) == 0 && written;
}

// The directory is named after the effective user, and one left from an earlier run is used again.
// lstat does not follow links, so a symbolic link under that name is refused even if it leads to a
// directory.
fs::path MakeRoot() {
    fs::path root = std::string(VANTOREL_SCRATCH_ROOT_PREFIX) + "-" + std::to_string(geteuid());
    if (mkdir(root.c_str(), 0711) != 0 && errno != EEXIST)
        throw std::runtime_error("cannot make " + root.string() + ": " + std::strerror(errno));
    struct stat status;
    if (lstat(root.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != geteuid())
        throw std::runtime_error(root.string() + " is taken by something that is not a " +
                                 "directory of this user's; remove it");
    // mkdir applied the umask.
    if (chmod(root.c_str(), 0711) != 0)
        throw std::runtime_error("chmod " + root.string() + ": " + std::strerror(errno));
    return root;
}

}  // namespace

std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    // The system folders come after those of PATH, so a program in PATH wins, and tools in sbin
    // are found even when PATH lacks it.
    std::istringstream folders(std::string(path != nullptr ? path : "") +
                               ":/usr/sbin:/sbin:/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        fs::path candidate = fs::path(folder) / name;
        if (!folder.empty() && access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
    }
    return "";
}

const fs::path& ScratchRoot() {
    // Made on the first call only; if MakeRoot throws, the next call tries again.
    static const fs::path root = MakeRoot();
    return root;
}

fs::path MakeScratchDirectory(const std::string& prefix) {
    std::string pattern = (ScratchRoot() / (prefix + "-XXXXXX")).string();
    // mkdtemp replaces the six X characters in place, so pattern then holds the real name.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp " + pattern + ": " + std::strerror(errno));
    return pattern;
}

// Returns an empty string on success and otherwise the problem as text. Both kinds try an ordinary
// unmount before a lazy one; the kernel kind goes on to the lazy one only when the mount is busy.
std::string Unmount(const fs::path& mountPoint, MountKind kind) {
    if (kind == MountKind::kKernel) {
        if (umount2(mountPoint.c_str(), 0) == 0)
            return "";
        if (errno == EBUSY && umount2(mountPoint.c_str(), MNT_DETACH) == 0)
            return "";
        return "umount " + mountPoint.string() + ": " + std::strerror(errno);
    }
    std::string fusermount = FindFusermount();
    if (fusermount.empty())
        return "fusermount is missing: cannot unmount " + mountPoint.string();
    const char* now[] = {fusermount.c_str(), "-u", mountPoint.c_str(), nullptr};
    const char* lazily[] = {fusermount.c_str(), "-u", "-z", mountPoint.c_str(), nullptr};
    for (const char* const* argv : {now, lazily}) {
        int status = RunAndWait(fusermount.c_str(), argv);
        if (status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
            return "";
    }
    return "fusermount -u " + mountPoint.string() + " failed";
}

// If no slot could be armed, slot_ is -1 and the destructor still unmounts; only the undo on an
// interrupt is lost.
MountUndo::MountUndo(const fs::path& mountPoint, MountKind kind)
    : mountPoint_(mountPoint),
      kind_(kind),
      slot_(Arm(kind == MountKind::kFuse ? PendingKind::kFuseUnmount : PendingKind::kUnmount,
                mountPoint.string())) {}

MountUndo::~MountUndo() {
    Undo();
}

// After a failure the mount point and the slot are kept, so a later call, the destructor or the
// interrupt handler can try again. After a success further calls do nothing.
std::string MountUndo::Undo() {
    if (mountPoint_.empty())
        return "";
    std::string problem = Unmount(mountPoint_, kind_);
    if (problem.empty())
        Forget();
    return problem;
}

void MountUndo::Forget() {
    Disarm(slot_);
    slot_ = -1;
    mountPoint_.clear();
}

// Dots in the name become slashes: vm.swappiness is read from /proc/sys/vm/swappiness. The
// destructor restores the old value only if note_ is set, so each return before the change must
// leave note_ empty.
ScopedSysctl::ScopedSysctl(const std::string& name, const std::string& value) {
    std::string relative = name;
    for (char& c : relative)
        if (c == '.')
            c = '/';
    file_ = fs::path("/proc/sys") / relative;
    old_ = ReadText(file_);
    while (!old_.empty() && (old_.back() == '\n' || old_.back() == ' ')) old_.pop_back();
    if (old_.empty()) {
        problem_ = "no sysctl " + name + " here";
        return;
    }
    // Nothing to change and nothing to restore, so this case needs no root.
    if (old_ == value)
        return;
    if (geteuid() != 0) {
        problem_ = "needs root: setting the sysctl " + name;
        return;
    }
    std::error_code ignored;
    fs::create_directories(ScratchRoot() / "sysctl", ignored);
    note_ = ScratchRoot() / "sysctl" / name;
    // The old value goes to disk before the sysctl is touched; without that note the setting is
    // left alone.
    if (!WriteText(note_, old_)) {
        problem_ = "cannot note the old value of " + name + " in " + note_.string();
        note_.clear();
        return;
    }
    // Armed before the write, so an interrupt right after the change still restores the old value.
    slot_ = Arm(PendingKind::kSysctl, file_.string(), old_);
    if (!WriteText(file_, value)) {
        problem_ = "cannot set " + name + " to " + value + ": " + std::strerror(errno);
        WriteText(file_, old_);
    }
}

// Restores first and disarms second, so an interrupt in between merely writes the old value again.
// The note goes last.
ScopedSysctl::~ScopedSysctl() {
    if (note_.empty())
        return;
    WriteText(file_, old_);
    Disarm(slot_);
    std::error_code ignored;
    fs::remove(note_, ignored);
}

}  // namespace test_support
