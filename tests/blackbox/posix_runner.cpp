// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
#include "posix_runner.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <stddef.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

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

// Makes the first write(2) to standard output fail: in the child, a
// seccomp filter hands every such call to a listener, which the child
// passes to the runner; the runner answers the first call with EIO and lets
// every later one go through.
namespace first_write {

// One byte with room for one descriptor beside it.
struct DescriptorMessage {
    char byte = 0;
    struct iovec part = {&byte, 1};
    alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    struct msghdr header = {};

    DescriptorMessage() {
        header.msg_iov = &part;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof control;
    }
    DescriptorMessage(const DescriptorMessage&) = delete;
    DescriptorMessage& operator=(const DescriptorMessage&) = delete;
};

// In the child, after the fork: installs the filter and sends its listener
// over `channel`. Returns 0 or an errno value.
int Install(int channel) {
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_write, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, STDOUT_FILENO, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]),
                                 filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return errno;
    int listener = static_cast<int>(
        syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program));
    if (listener < 0)
        return errno;
    DescriptorMessage message;
    struct cmsghdr* header = CMSG_FIRSTHDR(&message.header);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &listener, sizeof listener);
    if (sendmsg(channel, &message.header, 0) != 1)
        return errno;
    close(listener);
    return 0;
}

// In the runner: the listener from `channel`, or -1.
int Receive(int channel) {
    DescriptorMessage message;
    if (recvmsg(channel, &message.header, MSG_CMSG_CLOEXEC) != 1)
        return -1;
    struct cmsghdr* header = CMSG_FIRSTHDR(&message.header);
    if (header == nullptr || header->cmsg_type != SCM_RIGHTS)
        return -1;
    int listener = -1;
    std::memcpy(&listener, CMSG_DATA(header), sizeof listener);
    return listener;
}

// Answers the child's writes to standard output until it has gone.
void Serve(int listener, const std::atomic<bool>& done) {
    bool first = true;
    while (!done) {
        struct pollfd wait = {listener, POLLIN, 0};
        int ready = poll(&wait, 1, 50);
        if (ready <= 0)
            continue;
        if ((wait.revents & POLLIN) == 0)
            break;  // every task of the filter has ended
        struct seccomp_notif request = {};
        if (ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &request) != 0)
            continue;
        struct seccomp_notif_resp response = {};
        response.id = request.id;
        if (first) {
            response.error = -EIO;
            first = false;
        } else {
            response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
        }
        ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &response);
    }
    close(listener);
}

}  // namespace first_write

// A pseudo-terminal whose other end passes bytes unchanged: the master, and
// the terminal itself in *terminal. -1 on failure.
int OpenRawTerminal(int* terminal) {
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0)
        return -1;
    char name[128];
    if (grantpt(master) != 0 || unlockpt(master) != 0 ||
        ptsname_r(master, name, sizeof name) != 0) {
        close(master);
        return -1;
    }
    *terminal = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    struct termios settings;
    if (*terminal < 0 || tcgetattr(*terminal, &settings) != 0) {
        close(master);
        return -1;
    }
    cfmakeraw(&settings);
    tcsetattr(*terminal, TCSANOW, &settings);
    return master;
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
        case OutputTarget::kAppend:
            childOut = open((request.directory / request.appendTo).c_str(),
                            O_WRONLY | O_APPEND | O_CLOEXEC);
            break;
        case OutputTarget::kTerminal:
            readEnd = OpenRawTerminal(&childOut);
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
    arguments.insert(arguments.end(), request.arguments.begin(), request.arguments.end());
    std::vector<char*> argv = {programPath.data()};
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // Reports a failed exec to the parent; closed by a successful one.
    int execReport[2];
    if (pipe2(execReport, O_CLOEXEC) != 0) {
        result.problem = "pipe: " + std::string(std::strerror(errno));
        return result;
    }

    // The child's seccomp listener comes over this, for failFirstWrite.
    int listenerChannel[2] = {-1, -1};
    if (request.failFirstWrite &&
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, listenerChannel) != 0) {
        result.problem = "socketpair: " + std::string(std::strerror(errno));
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
        } else if (request.failFirstWrite &&
                   (failure = first_write::Install(listenerChannel[1])) != 0) {
            // reported below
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
    int listener = -1;
    if (request.failFirstWrite) {
        close(listenerChannel[1]);
        if (child > 0)
            listener = first_write::Receive(listenerChannel[0]);
        close(listenerChannel[0]);
    }
    std::atomic<bool> childGone{false};
    std::thread answering;
    if (listener >= 0)
        answering = std::thread(first_write::Serve, listener, std::cref(childGone));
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
        childGone = true;
        if (answering.joinable())
            answering.join();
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
                break;  // end of the pipe; EIO once the terminal's last user is gone
            result.output.append(chunk, static_cast<size_t>(n));
        }
        close(readEnd);
    }
    Reap(child, deadline, result);
    childGone = true;
    if (answering.joinable())
        answering.join();

    if (!outputFile.empty()) {
        std::ifstream in(outputFile, std::ios::binary);
        result.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        std::error_code ignored;
        std::filesystem::remove(outputFile, ignored);
    }
    return result;
}

}  // namespace blackbox
