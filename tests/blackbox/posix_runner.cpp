#include "posix_runner.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>

extern char** environ;

namespace blackbox {

namespace {

constexpr char kClockVariable[] = "VANTOREL_TEST_TIME";

using Clock = std::chrono::steady_clock;

int MillisecondsLeft(Clock::time_point deadline) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// The environment of the child: ours, without a clock setting of our own,
// plus the request's.
std::vector<std::string> ChildEnvironment(const RunRequest& request) {
    std::vector<std::string> entries;
    const size_t prefixLength = std::strlen(kClockVariable) + 1;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, kClockVariable, prefixLength - 1) == 0 &&
            (*entry)[prefixLength - 1] == '=') {
            continue;
        }
        entries.emplace_back(*entry);
    }
    if (!request.timeOfDay.empty())
        entries.push_back(std::string(kClockVariable) + "=" + request.timeOfDay);
    return entries;
}

// Waits for the child until the deadline; kills it after that.
void Reap(pid_t child, Clock::time_point deadline, RunResult& result) {
    int status = 0;
    for (;;) {
        pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child)
            break;
        if (done < 0 && errno != EINTR)
            return;
        if (MillisecondsLeft(deadline) == 0) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            result.timedOut = true;
            break;
        }
        usleep(2000);
    }
    if (WIFEXITED(status)) {
        result.exited = true;
        result.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
}

}  // namespace

PosixRunner::PosixRunner(std::string name, std::filesystem::path program, bool clockSettable,
                         std::vector<std::string> arguments)
    : name_(std::move(name)),
      program_(std::move(program)),
      clockSettable_(clockSettable),
      arguments_(std::move(arguments)) {}

std::optional<std::string> PosixRunner::Unsupported(Need need) const {
    if (need == Need::kSettableClock && !clockSettable_)
        return "this build reads the real clock";
    return std::nullopt;
}

RunResult PosixRunner::Run(const RunRequest& request) const {
    RunResult result;
    const Clock::time_point deadline = Clock::now() + request.timeout;

    // Standard output of the child, and the end of it that we read.
    int childOut = -1;
    int readEnd = -1;
    std::filesystem::path outputFile;
    switch (request.output) {
        case OutputTarget::kPipe:
        case OutputTarget::kClosedPipe: {
            int ends[2];
            if (pipe2(ends, O_CLOEXEC) != 0) {
                result.problem = "pipe: " + std::string(std::strerror(errno));
                return result;
            }
            readEnd = ends[0];
            childOut = ends[1];
            if (request.output == OutputTarget::kClosedPipe) {
                close(readEnd);
                readEnd = -1;
            }
            break;
        }
        case OutputTarget::kFile:
            outputFile = request.directory;
            outputFile += ".stdout";
            childOut = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            break;
        case OutputTarget::kFullDevice:
            childOut = open("/dev/full", O_WRONLY | O_CLOEXEC);
            break;
    }
    int childIn = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (childOut < 0 || childIn < 0) {
        result.problem = "standard handles: " + std::string(std::strerror(errno));
        if (childOut >= 0)
            close(childOut);
        if (childIn >= 0)
            close(childIn);
        if (readEnd >= 0)
            close(readEnd);
        return result;
    }

    // Everything the child needs is made before the fork: after it, the
    // child only makes system calls.
    std::vector<std::string> environment = ChildEnvironment(request);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string programPath = program_.string();
    std::string directory = request.directory.string();
    std::vector<std::string> arguments = arguments_;
    std::vector<char*> argv = {programPath.data()};
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // Reports a failed exec to the parent; closed by a successful one.
    int execReport[2];
    if (pipe2(execReport, O_CLOEXEC) != 0) {
        result.problem = "pipe: " + std::string(std::strerror(errno));
        return result;
    }

    pid_t child = fork();
    if (child == 0) {
        // A broken pipe must be handled by the program itself.
        signal(SIGPIPE, SIG_DFL);
        // As a shell's ulimit -f leaves it: writing past the limit kills the
        // process with SIGXFSZ unless the program itself ignores that.
        signal(SIGXFSZ, SIG_DFL);
        if (request.fileSizeLimit != 0) {
            struct rlimit limit = {request.fileSizeLimit, request.fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        int failure = 0;
        if (dup2(childIn, STDIN_FILENO) < 0 || dup2(childOut, STDOUT_FILENO) < 0 ||
            chdir(directory.c_str()) != 0) {
            failure = errno;
        } else {
            execve(programPath.c_str(), argv.data(), envp.data());
            failure = errno;
        }
        ssize_t ignored = write(execReport[1], &failure, sizeof failure);
        (void)ignored;
        _exit(127);
    }
    close(execReport[1]);
    close(childOut);
    close(childIn);
    if (child < 0) {
        result.problem = "fork: " + std::string(std::strerror(errno));
        close(execReport[0]);
        if (readEnd >= 0)
            close(readEnd);
        return result;
    }
    int execFailure = 0;
    ssize_t got;
    do {
        got = read(execReport[0], &execFailure, sizeof execFailure);
    } while (got < 0 && errno == EINTR);
    close(execReport[0]);
    if (got == static_cast<ssize_t>(sizeof execFailure)) {
        waitpid(child, nullptr, 0);
        result.problem = "cannot start " + programPath + ": " + std::strerror(execFailure);
        if (readEnd >= 0)
            close(readEnd);
        return result;
    }
    result.started = true;

    if (readEnd >= 0) {
        char chunk[4096];
        for (;;) {
            struct pollfd wait = {readEnd, POLLIN, 0};
            int ready = poll(&wait, 1, MillisecondsLeft(deadline));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                break;  // deadline: Reap kills the child
            ssize_t n = read(readEnd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            result.output.append(chunk, static_cast<size_t>(n));
        }
        close(readEnd);
    }
    Reap(child, deadline, result);

    if (!outputFile.empty()) {
        std::ifstream in(outputFile, std::ios::binary);
        result.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        std::error_code ignored;
        std::filesystem::remove(outputFile, ignored);
    }
    return result;
}

}  // namespace blackbox
