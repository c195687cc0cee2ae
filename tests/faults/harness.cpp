// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
#include "harness.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdlib.h>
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

// "what" for a message in the report of a failing case.
std::string Show(const FileState& state) {
    if (!state.exists)
        return "missing";
    return std::to_string(state.bytes.size()) + " bytes";
}

// The first name in the directory that is none of the program's four, or "".
std::string StrayName(const fs::path& dir) {
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        if (name != kConfig && name != kTemplate && name != kOld && name != kNew)
            return name;
    }
    return "";
}

fs::path MakeTemporaryDirectory() {
    char pattern[] = "/tmp/vantorel-faults-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        throw std::runtime_error("mkdtemp");
    return pattern;
}

// Makes the file, for a program that runs as another user to write.
void PrepareFor(const fs::path& path, const Identity& as) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        if (fchown(fd, as.uid, as.gid) != 0)
            _exit(123);
        close(fd);
    }
}

}  // namespace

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

Scratch::Scratch() : root_(MakeTemporaryDirectory()), dir_(root_ / "run") {
    fs::create_directory(dir_);
}

Scratch::Scratch(const fs::path& runDir) : root_(MakeTemporaryDirectory()), dir_(runDir) {
    fs::create_directories(dir_);
}

Scratch::~Scratch() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
    fs::remove_all(root_, ignored);
}

void Scratch::Prepare(const Inputs& inputs) {
    fs::remove_all(dir_);
    fs::create_directory(dir_);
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
    setenv("LD_PRELOAD", FAULT_SHIM, 1);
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
    if (fd < 0 || dup2(fd, 1) < 0)
        _exit(121);
    close(fd);
    // A signal whose default action dumps core (SIGQUIT, SIGXFSZ) must not
    // leave a core file among the program's.
    struct rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    if (launch.umask)
        umask(*launch.umask);
    if (launch.as) {
        const Identity& as = *launch.as;
        // The library writes its log and captured output as that user.
        chmod(root_.c_str(), 0711);
        for (const fs::path& path : {log, captured, count}) PrepareFor(path, as);
        if (setgroups(as.groups.size(), as.groups.data()) != 0 || setgid(as.gid) != 0 ||
            setuid(as.uid) != 0)
            _exit(124);
    }
    if (launch.shellFileLimit != 0) {
        // The library is preloaded into the program only, not into the shell.
        unsetenv("LD_PRELOAD");
        std::string script = "ulimit -f " + std::to_string(launch.shellFileLimit) +
                             " && LD_PRELOAD=\"$1\" exec \"$0\"";
        execl("/bin/sh", "sh", "-c", script.c_str(), FAULT_PROGRAM, FAULT_SHIM,
              static_cast<char*>(nullptr));
    } else {
        execl(FAULT_PROGRAM, FAULT_PROGRAM, static_cast<char*>(nullptr));
    }
    _exit(122);
}

pid_t Scratch::Start(const Environment& environment, const std::string& tag, const int gate[2]) {
    for (const char* suffix : {".log", ".out", ".count"}) fs::remove(root_ / (tag + suffix));
    pid_t pid = fork();
    if (pid == 0)
        ExecChild(environment, Stdout::kDevice, tag, gate, {});
    return pid;
}

Result Scratch::Run(const Environment& environment, Stdout out,
                    const std::function<void(pid_t)>& stopped, const Launch& launch) {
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
    if (std::string stray = StrayName(dir); !stray.empty())
        return "a stray file was left: " + stray;
    if (fs::exists(fs::symlink_status(dir / kNew)) && !allowances.newMayRemain)
        return "VANTOREL.NEW was left behind";

    FileState config = ReadFileState(dir / kConfig);
    FileState old = ReadFileState(dir / kOld);
    // When the console worked, a non-zero status comes with its report.
    bool reported = result.ConsoleFailed() || result.status == 255 ||
                    promise::ReportMatches(result.output, result.status);

    if (config.exists && config.bytes == inputs.oldBytes) {
        // What the run made is undone: VANTOREL.OLD is gone, or still the
        // older backup when the run stopped before replacing it.
        bool oldUndone = !old.exists || old.bytes == inputs.previousOld ||
                         (allowances.oldMayRemain && old.bytes == inputs.oldBytes);
        if (!oldUndone)
            return "the run did not complete, but VANTOREL.OLD is " + Show(old) +
                   ", neither gone nor the older backup";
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

bool UnderCi() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

std::string Describe(const Environment& environment) {
    std::string text;
    for (const auto& [name, value] : environment) text += name + "=" + value + " ";
    return text;
}

}  // namespace faults
