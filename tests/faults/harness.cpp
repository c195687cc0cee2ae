// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
#include "harness.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/close_range.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <stdexcept>

#include "cleanup.h"
#include "promise.h"

namespace faults {

namespace {

// Bytes that look like nothing in particular, the same on every run.
std::string Pattern(size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    uint32_t state = seed;
    for (char& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(state >> 23);
    }
    return bytes;
}

Inputs MakeInputs() {
    Inputs inputs;
    inputs.oldBytes = Pattern(16777, 1);
    inputs.oldBytes[4] = 1;  // scrambled
    inputs.oldBytes[5] = 0x2A;
    inputs.oldBytes.replace(10, 4, "\x03QXJ", 4);
    inputs.templateBytes = Pattern(21482, 2);
    inputs.previousOld = "an older backup that the run replaces\r\n";
    return inputs;
}

// "what" for a message in the report of a failing case.
std::string Show(const FileState& state) {
    if (!state.exists)
        return "missing";
    return std::to_string(state.bytes.size()) + " bytes";
}

// The first name in the directory that is none of the program's four, or "".
// A name that no run leaves behind; VANTOREL.OL~ counts only when
// `keptCounts`.
std::string StrayName(const fs::path& dir, bool keptCounts = true) {
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        if (name != kConfig && name != kTemplate && name != kOld && name != kNew &&
            (keptCounts || name != kKept))
            return name;
    }
    return "";
}

// Makes an empty file of mode 0644 whatever the umask, for the library to
// write (as another user, when the program runs as one).
void PrepareFor(const fs::path& path, const std::optional<Identity>& as) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || fchmod(fd, 0644) != 0 || (as && fchown(fd, as->uid, as->gid) != 0))
        _exit(123);
    close(fd);
}

// A copy of a file of the build, of mode 0755, in `folder`.
fs::path CopyInto(const fs::path& folder, const fs::path& file) {
    fs::path copy = folder / file.filename();
    fs::copy_file(file, copy, fs::copy_options::overwrite_existing);
    fs::permissions(copy, fs::perms(0755));
    return copy;
}

// A helper of BecomeJob: every signal at its default action, whatever the
// test process catches, and ended with the process that made it.
void BecomeHelper(pid_t parent) {
    for (int number = 1; number < NSIG; ++number) {
        if (number != SIGKILL && number != SIGSTOP)
            signal(number, SIG_DFL);
    }
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
        _exit(0);
}

// Makes the child a job on the terminal as a shell with job control starts
// one: the leader of a session of its own, with the terminal as the
// session's controlling terminal. A helper stands for the shell, in a
// process group of its own in that session, and for a job in the
// background holds the terminal's foreground; its child, a second helper,
// is a member of the job's group. With that member the job's group is not
// orphaned, as a job's is not while its shell runs: Linux discards the
// stops of job control that reach an orphaned group, and fails a write from
// the background with EIO instead of stopping it. Both helpers wait until
// their parent ends, and end with it. As a shell does for its jobs, the
// stops of job control are given their default action and unblocked.
void BecomeJob(int terminal, Job job) {
    sigset_t stops;
    sigemptyset(&stops);
    for (int number : {SIGTSTP, SIGTTIN, SIGTTOU}) {
        signal(number, SIG_DFL);
        sigaddset(&stops, number);
    }
    sigprocmask(SIG_UNBLOCK, &stops, nullptr);
    int ready[2];
    if (setsid() < 0 || ioctl(terminal, TIOCSCTTY, 0) != 0 || pipe(ready) != 0)
        _exit(126);
    const pid_t leader = getpid();
    const pid_t shell = fork();
    if (shell == 0) {
        BecomeHelper(leader);
        setpgid(0, 0);
        const pid_t self = getpid();
        if (fork() == 0) {
            BecomeHelper(self);
            const char joined = setpgid(0, leader) == 0 ? 'y' : 'n';
            if (write(ready[1], &joined, 1) != 1)
                _exit(0);
            for (;;) pause();
        }
        close(ready[0]);
        close(ready[1]);
        for (;;) pause();
    }
    close(ready[1]);
    char joined = 'n';
    if (shell < 0 || read(ready[0], &joined, 1) != 1 || joined != 'y')
        _exit(126);
    close(ready[0]);
    if (job == Job::kBackground && tcsetpgrp(terminal, shell) != 0)
        _exit(126);
}

}  // namespace

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<Call> ParseLog(const std::string& text) {
    std::vector<Call> calls;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        Call call;
        if (fields >> call.index >> call.function >> call.name >> call.action)
            calls.push_back(call);
    }
    return calls;
}

const Inputs& StandardInputs() {
    static const Inputs inputs = MakeInputs();
    return inputs;
}

bool Result::Failed(const std::string& function, const std::string& name) const {
    for (const Call& call : calls)
        if (call.function == function && call.name == name && call.action != "ok")
            return true;
    return false;
}

bool Result::ConsoleFailed() const {
    for (const Call& call : calls)
        if (call.name == "<stdout>" && call.action != "ok")
            return true;
    return false;
}

const Call* Result::FirstFault() const {
    for (const Call& call : calls)
        if (call.action != "ok")
            return &call;
    return nullptr;
}

bool Result::SucceededBeforeFault(const std::string& function, const std::string& name) const {
    const Call* first = FirstFault();
    for (const Call& call : calls) {
        if (&call == first)
            return false;
        if (call.function == function && call.name == name && call.action == "ok")
            return true;
    }
    return false;
}

bool Result::CommittedBeforeFault() const {
    return SucceededBeforeFault("rename", std::string(kNew) + ">" + kConfig);
}

bool Result::Succeeded(const std::string& function, const std::string& name) const {
    for (const Call& call : calls) {
        if (call.function == function && call.name == name && call.action == "ok")
            return true;
    }
    return false;
}

bool Result::BackupReplaced() const {
    return Succeeded("rename", std::string(kKept) + ">" + kOld);
}

Scratch::Scratch() : Scratch(fs::path()) {}

Scratch::Scratch(const fs::path& runDir)
    : root_(test_support::MakeScratchDirectory("faults")),
      dir_(runDir.empty() ? root_ / "run" : runDir),
      program_(FAULT_PROGRAM),
      shim_(FAULT_SHIM) {
    fs::create_directories(dir_);
    fs::permissions(dir_, fs::perms(0755));
}

Scratch::~Scratch() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
    fs::remove_all(root_, ignored);
}

void Scratch::Prepare(const Inputs& inputs) {
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    fs::permissions(dir_, fs::perms(0755));
    WriteFile(dir_ / kConfig, inputs.oldBytes);
    WriteFile(dir_ / kTemplate, inputs.templateBytes);
    if (!inputs.previousOld.empty())
        WriteFile(dir_ / kOld, inputs.previousOld);
}

void Scratch::ExecChild(const Environment& environment, Stdout out, const std::string& tag,
                        const int* gate, const Launch& launch) {
    if (gate != nullptr) {
        close(gate[1]);
        char byte;
        while (read(gate[0], &byte, 1) > 0) {
        }
        close(gate[0]);
    }
    if (chdir(dir_.c_str()) != 0)
        _exit(120);
    fs::path log = root_ / (tag + ".log");
    fs::path captured = root_ / (tag + ".out");
    fs::path count = root_ / (tag + ".count");
    // Made before the umask is set: the umask is the program's alone, and
    // these files must stay readable for the test.
    for (const fs::path& path : {log, captured, count}) PrepareFor(path, launch.as);
    const char* library = launch.library ? launch.library->c_str() : shim_.c_str();
    const char* program = launch.program ? launch.program->c_str() : program_.c_str();
    setenv("LD_PRELOAD", library, 1);
    setenv("FAULT_LOG", log.c_str(), 1);
    setenv("FAULT_STDOUT", captured.c_str(), 1);
    setenv("FAULT_COUNT", count.c_str(), 1);
    setenv("VANTOREL_TEST_TIME", "13:47:22.91", 1);
    // The library comes before the sanitizer runtime; leaks are not at stake.
    setenv("ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0", 1);
    for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
    int fd = out == Stdout::kFile
                 ? open((root_ / (tag + ".stdout")).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)
                 : open("/dev/null", O_WRONLY);
    if (launch.stdoutFd != -1) {
        close(fd);
        fd = dup(launch.stdoutFd);
    }
    if (fd < 0 || dup2(fd, 1) < 0)
        _exit(121);
    close(fd);
    if (launch.job != Job::kNone)
        BecomeJob(1, launch.job);
    if (launch.openFiles != 0) {
        struct rlimit files = {static_cast<rlim_t>(launch.openFiles),
                               static_cast<rlim_t>(launch.openFiles)};
        if (setrlimit(RLIMIT_NOFILE, &files) != 0)
            _exit(125);
    }
    // A signal whose default action dumps core (SIGQUIT, SIGXFSZ) must not
    // leave a core file among the program's.
    struct rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    if (launch.umask)
        umask(*launch.umask);
    if (launch.as) {
        const Identity& as = *launch.as;
        if (setgroups(as.groups.size(), as.groups.data()) != 0 || setgid(as.gid) != 0 ||
            setuid(as.uid) != 0)
            _exit(124);
    }
    // The program starts with standard input, output and error alone, as
    // from a shell, whatever the test runner left open: a limit on open
    // files then means the same in every run.
    close_range(3, ~0u, CLOSE_RANGE_CLOEXEC);
    if (launch.shellFileLimit != 0) {
        // The library is preloaded into the program only, not into the shell.
        unsetenv("LD_PRELOAD");
        std::string script = "ulimit -f " + std::to_string(launch.shellFileLimit) +
                             " && LD_PRELOAD=\"$1\" exec \"$0\"";
        execl("/bin/sh", "sh", "-c", script.c_str(), program, library, static_cast<char*>(nullptr));
    } else {
        std::vector<char*> words = {const_cast<char*>(program)};
        for (const std::string& argument : launch.arguments)
            words.push_back(const_cast<char*>(argument.c_str()));
        words.push_back(nullptr);
        execv(program, words.data());
    }
    _exit(122);
}

pid_t Scratch::Start(const Environment& environment, const std::string& tag, const int gate[2],
                     const Launch& launch) {
    if (launch.as)
        CopyProgramForAnotherUser();
    for (const char* suffix : {".log", ".out", ".count"}) fs::remove(root_ / (tag + suffix));
    pid_t pid = fork();
    if (pid == 0)
        ExecChild(environment, Stdout::kDevice, tag, gate, launch);
    return pid;
}

void Scratch::CopyProgramForAnotherUser() {
    if (program_.parent_path() == root_)
        return;
    // The root is 0711: the other user reaches the copies, not the build tree,
    // which may lie under a home that only its owner can enter.
    fs::permissions(root_, fs::perms(0711));
    program_ = CopyInto(root_, FAULT_PROGRAM);
    shim_ = CopyInto(root_, FAULT_SHIM);
}

Result Scratch::Run(const Environment& environment, Stdout out,
                    const std::function<void(pid_t)>& stopped, const Launch& launch) {
    if (launch.as)
        CopyProgramForAnotherUser();
    const std::string tag = "run";
    for (const char* suffix : {".log", ".out", ".count"}) fs::remove(root_ / (tag + suffix));
    pid_t pid = fork();
    if (pid == 0)
        ExecChild(environment, out, tag, nullptr, launch);
    int status = 0;
    for (;;) {
        if (waitpid(pid, &status, WUNTRACED) < 0)
            throw std::runtime_error("waitpid");
        if (!WIFSTOPPED(status))
            break;
        if (stopped)
            stopped(pid);
        kill(pid, SIGCONT);
    }
    Result result;
    result.exited = WIFEXITED(status);
    result.status = result.exited ? WEXITSTATUS(status) : WTERMSIG(status);
    result.output = ReadAll(root_ / (tag + ".out"));
    result.calls = ParseLog(ReadAll(root_ / (tag + ".log")));
    result.count = std::atol(ReadAll(root_ / (tag + ".count")).c_str());
    if (result.count == 0)
        result.count = static_cast<long>(result.calls.size());
    return result;
}

Launch CopyProgram(const Scratch& scratch, const Identity& as) {
    const fs::path bin = scratch.root() / "bin";
    fs::create_directories(bin);
    fs::permissions(bin, fs::perms(0755));
    Launch launch;
    launch.as = as;
    launch.program = bin / fs::path(FAULT_PROGRAM).filename();
    launch.library = bin / fs::path(FAULT_SHIM).filename();
    for (const auto& [from, to] : {std::pair<fs::path, fs::path>{FAULT_PROGRAM, *launch.program},
                                   {FAULT_SHIM, *launch.library}}) {
        fs::copy_file(from, to, fs::copy_options::overwrite_existing);
        fs::permissions(to, fs::perms(0755));
    }
    return launch;
}

FileState ReadFileState(const fs::path& path) {
    FileState state;
    std::error_code error;
    if (!fs::is_regular_file(path, error))
        return state;
    state.exists = true;
    state.bytes = ReadAll(path);
    return state;
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
    // The same mode whatever the umask of the test.
    fs::permissions(path, fs::perms(0644));
}

bool IsCompleteNewRecord(const std::string& bytes) {
    return promise::IsCompleteNewRecord(reinterpret_cast<const uint8_t*>(bytes.data()),
                                        bytes.size());
}

std::string CheckPromise(const Scratch& scratch, const Result& result, const std::string& reference,
                         const Allowances& allowances, const Inputs& inputs) {
    const fs::path& dir = scratch.dir();
    if (!result.exited)
        return "ended by signal " + std::to_string(result.status);
    if (ReadFileState(dir / kTemplate).bytes != inputs.templateBytes)
        return "UPGRADE.CFG changed";
    if (std::string stray = StrayName(dir, false); !stray.empty())
        return "a stray file was left: " + stray;
    FileState config = ReadFileState(dir / kConfig);
    FileState old = ReadFileState(dir / kOld);
    FileState kept = ReadFileState(dir / kKept);
    if (fs::exists(fs::symlink_status(dir / kNew)) && !allowances.newMayRemain &&
        !(allowances.leftoversMayRemain && ReadFileState(dir / kNew).bytes == inputs.oldBytes))
        return "VANTOREL.NEW was left behind";
    // The kept old file, or a part of its copy whose removal was failed, or
    // the older backup that the commit swapped out of VANTOREL.OLD.
    if (fs::exists(fs::symlink_status(dir / kKept)) &&
        !(allowances.keptMayRemain && result.status != 0 &&
          (kept.bytes == inputs.oldBytes || kept.bytes == inputs.previousOld ||
           result.Failed("unlink", kKept))) &&
        !(allowances.leftoversMayRemain && kept.bytes == inputs.previousOld))
        return "VANTOREL.OL~ was left behind: " + Show(kept);
    // When the console worked, a non-zero status comes with its report.
    bool reported = result.ConsoleFailed() || result.status == 255 ||
                    promise::ReportMatches(result.output, result.status);

    if (config.exists && config.bytes == inputs.oldBytes) {
        // What the run made is undone: the older backup is as it was (or
        // there is none, where there was none), unless the commit had put
        // the old file in its place, which is then gone again.
        bool backupKept = inputs.previousOld.empty()
                              ? !old.exists
                              : old.exists && old.bytes == inputs.previousOld;
        bool oldUndone = backupKept || (result.BackupReplaced() && !old.exists) ||
                         (allowances.oldMayRemain && old.bytes == inputs.oldBytes);
        if (!oldUndone)
            return "the run did not complete, but VANTOREL.OLD is " + Show(old) +
                   ", not the older backup as it was";
        if (result.status != 0) {
            return reported ? ""
                            : "status " + std::to_string(result.status) + " without its report";
        }
        if (promise::EndsWithOwnStop(result.output))
            return "";
        // The run's own stop, whose message went down with the console.
        if (result.ConsoleFailed())
            return "";
        return "VANTOREL.CFG is the old file, yet the run ended with status 0 and no stop message";
    }
    if (config.exists && config.bytes == reference && IsCompleteNewRecord(config.bytes)) {
        if (!old.exists || old.bytes != inputs.oldBytes)
            return "the new record is in place, but VANTOREL.OLD is " + Show(old) +
                   ", not the old file";
        if (result.status == 0) {
            if (!promise::EndsWith(result.output, kClosingHint) && !result.ConsoleFailed())
                return "status 0 without the closing hint";
            return "";
        }
        if (allowances.hintMayBeLost) {
            return reported ? ""
                            : "status " + std::to_string(result.status) + " without its report";
        }
        return "the upgrade is complete, but the status is " + std::to_string(result.status);
    }
    return "VANTOREL.CFG is " + Show(config) +
           ", neither the old file nor the new record (status " + std::to_string(result.status) +
           ")";
}

std::string CheckSurvival(const Scratch& scratch, const std::string& reference,
                          const Inputs& inputs) {
    const fs::path& dir = scratch.dir();
    if (ReadFileState(dir / kTemplate).bytes != inputs.templateBytes)
        return "UPGRADE.CFG changed";
    FileState config = ReadFileState(dir / kConfig);
    FileState old = ReadFileState(dir / kOld);
    if (!config.exists)
        return "VANTOREL.CFG is missing (VANTOREL.OLD is " + Show(old) + ")";
    bool oldSurvives = (config.exists && config.bytes == inputs.oldBytes) ||
                       (old.exists && old.bytes == inputs.oldBytes);
    if (!oldSurvives)
        return "no complete copy of the old file is left";
    if (config.exists && config.bytes != inputs.oldBytes &&
        !(config.bytes == reference && IsCompleteNewRecord(config.bytes)))
        return "VANTOREL.CFG is " + Show(config) + ", neither the old file nor the new record";
    return "";
}

std::string CheckEndedBySignal(const Scratch& scratch, const std::string& reference,
                               const Inputs& inputs) {
    if (std::string problem = CheckSurvival(scratch, reference, inputs); !problem.empty())
        return problem;
    if (std::string stray = StrayName(scratch.dir()); !stray.empty())
        return "a stray file was left: " + stray;
    if (fs::exists(fs::symlink_status(scratch.dir() / kNew)))
        return "VANTOREL.NEW was left behind";
    return "";
}

CleanRun RunClean(Scratch& scratch, Stdout out) {
    scratch.Prepare();
    CleanRun clean;
    clean.result = scratch.Run({}, out);
    clean.newRecord = ReadFileState(scratch.dir() / kConfig).bytes;
    return clean;
}

Environment FaultAt(long call, const std::string& error, bool from) {
    Environment environment = {{"FAULT_AT", std::to_string(call)}, {"FAULT_ERROR", error}};
    if (from)
        environment.emplace_back("FAULT_FROM", "1");
    return environment;
}

Environment SignalAt(long call, const std::string& signal) {
    return {{"FAULT_AT", std::to_string(call)}, {"FAULT_SIGNAL", signal}};
}

std::string Describe(const Environment& environment) {
    std::string text;
    for (const auto& [name, value] : environment) text += name + "=" + value + " ";
    return text;
}

}  // namespace faults
