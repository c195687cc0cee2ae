// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// Runs the real program, dynamically linked and with the fault library
// preloaded, in a scratch directory, and judges what it left behind.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "conditions.h"
#include "file_names.h"

namespace faults {

namespace fs = std::filesystem;

using file_names::kConfig;
using file_names::kKept;
using file_names::kNew;
using file_names::kOld;
using file_names::kTemplate;

// What the run's standard output is: a file, or a character device (where
// every line is delivered at once).
enum class Stdout { kFile, kDevice };

// The inputs of a complete upgrade: a scrambled 1.51 file with the right
// fingerprint, a template, and an older VANTOREL.OLD that the run replaces.
struct Inputs {
    std::string oldBytes;
    std::string templateBytes;
    std::string previousOld;
};
const Inputs& StandardInputs();

// One counted call of the run, as the fault library logs it.
struct Call {
    long index = 0;
    std::string function;  // open, read, write, close, fstat, stat, fsync, unlink, rename,
                           // getdents64, ...
    std::string name;      // file name, "<stdout>", or "FROM>TO" for a rename or link
    std::string action;    // ok, fail or short
};

struct Result {
    bool exited = false;  // false: ended by a signal
    int status = 0;       // exit status, or the signal's number
    std::string output;   // every byte delivered to standard output
    std::vector<Call> calls;
    long count = 0;  // counted calls; 0 when the library was not loaded

    bool Failed(const std::string& function, const std::string& name) const;
    // True when a console write failed or was cut short.
    bool ConsoleFailed() const;
    // The first call that was made to fail, or nullptr.
    const Call* FirstFault() const;
    // True when a call of this function and name succeeded before the first
    // call that was made to fail (or at all, when none was).
    bool SucceededBeforeFault(const std::string& function, const std::string& name) const;
    // True when VANTOREL.NEW had been put in place under VANTOREL.CFG so.
    bool CommittedBeforeFault() const;
    // True when a call of this function and name succeeded at all.
    bool Succeeded(const std::string& function, const std::string& name) const;
    // True when the kept old file replaced the older VANTOREL.OLD.
    bool BackupReplaced() const;
};

using Environment = std::vector<std::pair<std::string, std::string>>;

// Who runs the program: a user and the groups it is a member of.
struct Identity {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
};

// How the program stands to the terminal that Launch::stdoutFd gives it.
// As a job of a shell with job control, the terminal is its controlling
// terminal: in the foreground, Ctrl-Z stops it; in the background, a write
// to a terminal set to `tostop` stops it with SIGTTOU.
enum class Job { kNone, kForeground, kBackground };

// How the program is started, beyond its environment.
struct Launch {
    std::optional<mode_t> umask;  // unset: the test's own
    // When not 0, the program is started from sh after `ulimit -f N` (blocks
    // of 512 bytes), as from a user's shell: the signal for a file grown past
    // the limit keeps its default action.
    int shellFileLimit = 0;
    std::optional<Identity> as;  // unset: the test's own user
    // When set, these copies of the program and of the fault library are
    // started instead of the build tree's (see CopyProgram).
    std::optional<fs::path> program;
    std::optional<fs::path> library;
    // When not 0, the limit of open descriptors (ulimit -n) for the program.
    int openFiles = 0;
    // When not -1, standard output is this descriptor (a terminal, for
    // instance) instead of what Stdout asks for.
    int stdoutFd = -1;
    // The words of the command line after the program's name (not given
    // when started from sh for shellFileLimit).
    std::vector<std::string> arguments;
    // With a terminal as stdoutFd: the program runs as a job on it.
    Job job = Job::kNone;
};

// A scratch area: the program's directory, and beside it room for the
// library's log and captured output, which must not show up among the
// program's files.
class Scratch {
  public:
    Scratch();
    // The program's directory is runDir (made here, for instance on a volume
    // of its own); the log and captured output stay in a fresh directory
    // under /tmp.
    explicit Scratch(const fs::path& runDir);
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    const fs::path& root() const { return root_; }
    const fs::path& dir() const { return dir_; }

    // Empties the directory and puts the standard inputs in it.
    void Prepare(const Inputs& inputs = StandardInputs());

    // Starts the program in the directory and waits for it. When stopped
    // is given, it runs each time the program stops itself (SIGSTOP), and
    // the program is continued afterwards.
    // A program run as another user (Launch::as) is given copies of the
    // program and the library in the root, which that user can reach
    // wherever the build tree is.
    Result Run(const Environment& environment, Stdout out = Stdout::kFile,
               const std::function<void(pid_t)>& stopped = {}, const Launch& launch = {});

    // Starts the program without waiting; it begins once the write end of
    // the gate pipe is closed. The log and output go to files named after
    // tag; standard output is a device.
    pid_t Start(const Environment& environment, const std::string& tag, const int gate[2],
                const Launch& launch = {});

  private:
    [[noreturn]] void ExecChild(const Environment& environment, Stdout out, const std::string& tag,
                                const int* gate, const Launch& launch);
    // Copies the program and the library into the root for another user.
    void CopyProgramForAnotherUser();

    fs::path root_;
    fs::path dir_;
    fs::path program_;  // the program started, and the library preloaded into it
    fs::path shim_;
};

// Copies the program and the fault library into the scratch root, which
// `as` can then reach wherever the build tree is, and returns the launch
// that starts them as that user.
Launch CopyProgram(const Scratch& scratch, const Identity& as);

// The bytes of a file, and whether it exists as a regular file.
struct FileState {
    bool exists = false;
    std::string bytes;
};
FileState ReadFileState(const fs::path& path);
// Every byte of a file ("" when it cannot be read).
std::string ReadAll(const fs::path& path);
// The calls that a log of the fault library names, in its order.
std::vector<Call> ParseLog(const std::string& text);
void WriteFile(const fs::path& path, const std::string& bytes);

// True when bytes are a complete 3.00 record whose checksum verifies: the
// CRC-32 of bytes 4 to 21481, XOR FFFFFFFF, in bytes 0 to 3, little-endian.
bool IsCompleteNewRecord(const std::string& bytes);

// The closing hint as the program prints it.
inline constexpr char kClosingHint[] =
    "When you have upgraded, delete UPGRADE.BAT and 151TO300.EXE\n\r\n";

// Leeway for cases where the failure hits the very calls that would put
// things right.
struct Allowances {
    // The new file was in place before the run met its failure (the console,
    // the flush of the directory, an interrupt): the upgrade is complete, but
    // the closing hint may be missing and the status, with its report, not 0.
    bool hintMayBeLost = false;
    bool newMayRemain = false;  // the removal of VANTOREL.NEW was itself failed
    // The calls that would remove the VANTOREL.OLD that the run had made (or
    // make sure first that VANTOREL.CFG is still the old file) were failed
    // too: a run that did not complete may leave it, holding the old bytes.
    bool oldMayRemain = false;
    // The same for the kept old file, VANTOREL.OL~.
    bool keptMayRemain = false;
    // A look at a name after the new record took its place was failed: the
    // run leaves what it cannot show to be its own, VANTOREL.NEW (a second
    // name of the old file) and the older backup under VANTOREL.OL~, even
    // when the upgrade is complete.
    bool leftoversMayRemain = false;
};

// The promise after a run that ended by itself: VANTOREL.CFG holds exactly
// the old bytes and the run says it did not complete (its own stop with its
// message, or a non-zero status with its report), or VANTOREL.CFG is the
// complete new record (equal to reference), VANTOREL.OLD holds the old bytes
// and the status is 0. VANTOREL.CFG is never missing. A run that did not
// complete leaves the older backup it found as it was, or none where there
// was none, unless the commit had already put the old file in its place.
// UPGRADE.CFG unchanged, no VANTOREL.NEW, no VANTOREL.OL~, no other file. Returns "" when it
// holds, otherwise what is wrong.
std::string CheckPromise(const Scratch& scratch, const Result& result, const std::string& reference,
                         const Allowances& allowances = {},
                         const Inputs& inputs = StandardInputs());

// After a kill or a power cut: VANTOREL.CFG exists and is the old bytes or
// the complete new record, and a complete copy of the old bytes is left
// under VANTOREL.CFG or VANTOREL.OLD. UPGRADE.CFG unchanged.
std::string CheckSurvival(const Scratch& scratch, const std::string& reference,
                          const Inputs& inputs = StandardInputs());

// After a run that a catchable signal ended: what CheckSurvival asks, and
// the run tidied up before the signal took effect: no VANTOREL.NEW, no
// other file.
std::string CheckEndedBySignal(const Scratch& scratch, const std::string& reference,
                               const Inputs& inputs = StandardInputs());

// A clean run of the standard upgrade: its calls, output and new record.
struct CleanRun {
    Result result;
    std::string newRecord;
};
CleanRun RunClean(Scratch& scratch, Stdout out);

// Runs with the fault library's settings for one case.
Environment FaultAt(long call, const std::string& error, bool from);
Environment SignalAt(long call, const std::string& signal);

// Every way a run can be ended from outside: killed outright, or by a
// signal that it can catch, with the exit status that the signal asks for
// (-1: the process is to end by the signal itself).
struct Ending {
    const char* name;  // as SignalAt takes it
    int number;
    int status;
};
inline constexpr Ending kEndings[] = {
    {"KILL", SIGKILL, -1},  // killed outright
    {"INT", SIGINT, 255},   // Ctrl-C
    {"TERM", SIGTERM, -1},  // kill, a service manager, shutdown
    {"HUP", SIGHUP, -1},    // the terminal closed
    {"QUIT", SIGQUIT, -1},  // Ctrl-\ on a terminal
};
inline void PrintTo(const Ending& ending, std::ostream* out) {
    *out << "SIG" << ending.name;
}

std::string Describe(const Environment& environment);

}  // namespace faults
