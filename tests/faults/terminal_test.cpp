// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// Standard output on a terminal whose output is stopped (Ctrl-S): a write
// to it blocks, and a signal that ends the run must still end it, with the
// change undone first; nor may a program that opens one of the run's
// files for writing meanwhile wait for it. And the stops of job control on
// the run's terminal: inside the change, neither Ctrl-Z nor a write from
// the background stops it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "harness.h"
#include "promise.h"
#include "setups.h"

namespace faults {
namespace {

// Both ends of a pseudo-terminal, closed at the end; the output let go
// again, so that nothing stays blocked on it.
class Terminal {
  public:
    Terminal() { opened_ = openpty(&master_, &slave_, nullptr, nullptr, nullptr) == 0; }
    ~Terminal() {
        if (opened_) {
            tcflow(slave_, TCOON);
            close(slave_);
            close(master_);
        }
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;
    bool opened() const { return opened_; }
    int slave() const { return slave_; }
    // Sets or clears `tostop`: a background process that writes to the
    // terminal is stopped with SIGTTOU.
    bool StopBackgroundWrites(bool on) {
        struct termios settings;
        if (tcgetattr(slave_, &settings) != 0)
            return false;
        settings.c_lflag = on ? settings.c_lflag | TOSTOP : settings.c_lflag & ~TOSTOP;
        return tcsetattr(slave_, TCSANOW, &settings) == 0;
    }

  private:
    int master_ = -1;
    int slave_ = -1;
    bool opened_ = false;
};

// The run held with the old file linked: the next message is written while
// files change.
long LinkedAt(const CleanRun& clean) {
    return IndexOf(clean.result, "link", "VANTOREL.CFG>VANTOREL.OL~");
}

// The program started with the terminal as its standard output, as `job`.
Launch OnTerminal(const Terminal& terminal, Job job = Job::kNone) {
    Launch launch;
    launch.stdoutFd = terminal.slave();
    launch.job = job;
    return launch;
}

TEST(StoppedTerminal, ASignalEndsAWriteThatWouldBlock) {
    // Each signal that the run can catch ends it as it asks: killed by the
    // signal, or for Ctrl-C with status 255.
    Scratch scratch;
    CleanRun clean = RunClean(scratch, Stdout::kDevice);
    const long at = LinkedAt(clean);
    ASSERT_NE(at, 0);
    for (const Ending& ending : kEndings) {
        if (ending.number == SIGKILL)
            continue;  // nothing to catch: no write to free
        SCOPED_TRACE(std::string("SIG") + ending.name);
        Terminal terminal;
        if (!terminal.opened())
            SKIP_OR_FAIL_UNDER_CI("no pseudo-terminal");
        scratch.Prepare();
        const Launch launch = OnTerminal(terminal);
        std::thread sender;
        std::atomic<bool> ended{false};
        std::chrono::steady_clock::time_point sent;
        Result result = scratch.Run(
            HoldAfter(at), Stdout::kDevice,
            [&](pid_t pid) {
                ASSERT_EQ(tcflow(terminal.slave(), TCOOFF), 0);
                sender = std::thread([&, pid] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(500));
                    sent = std::chrono::steady_clock::now();
                    kill(pid, ending.number);
                    // A run that does not end is let go after a while, and
                    // killed, so that the test reports it instead of hanging.
                    for (int i = 0; i < 100 && !ended; ++i)
                        std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    if (!ended) {
                        tcflow(terminal.slave(), TCOON);
                        kill(pid, SIGKILL);
                    }
                });
            },
            launch);
        const auto finished = std::chrono::steady_clock::now();
        ended = true;
        if (sender.joinable())
            sender.join();
        const long ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(finished - sent).count();
        if (ending.status < 0) {
            EXPECT_FALSE(result.exited) << "exited with status " << result.status;
            EXPECT_EQ(result.status, ending.number) << "ended by another signal";
        } else {
            EXPECT_TRUE(result.exited) << "ended by signal " << result.status;
            EXPECT_EQ(result.status, ending.status);
        }
        EXPECT_LT(ms, 3000);
        EXPECT_EQ(CheckEndedBySignal(scratch, clean.newRecord), "");
        std::printf("stopped terminal: SIG%s ended the run in %ld ms\n", ending.name, ms);
    }
}

// The calls that the held or stopped run has made so far, from its log.
std::vector<Call> CallsSoFar(const Scratch& scratch) {
    return ParseLog(ReadAll(scratch.root() / "run.log"));
}

// True when the run has put the new record in place and then let go of
// UPGRADE.CFG and of the directory: the change is over.
bool ReleasedAfterTheCommit(const std::vector<Call>& calls) {
    const std::pair<const char*, const char*> kSteps[] = {
        {"rename", "VANTOREL.NEW>VANTOREL.CFG"}, {"close", kTemplate}, {"close", "."}};
    size_t step = 0;
    for (const Call& call : calls) {
        if (step < std::size(kSteps) && call.function == kSteps[step].first &&
            call.name == kSteps[step].second)
            ++step;
    }
    return step == std::size(kSteps);
}

// A background job on a terminal set to `tostop` (from the moment it is
// held inside the change): its messages inside the change go through, and
// `kill %1`, SIGTERM and then SIGCONT, ends it as it asks. Outside the
// change such a write stops it as ever: at the closing hint, which it
// writes once it may (as after `fg`).
TEST(StoppedRun, ABackgroundJobIsNotStoppedInsideTheChange) {
    struct Case {
        const char* name;
        bool terminated;  // sent SIGTERM while held, continued by the harness
    } const kCases[] = {{"left to run", false}, {"sent SIGTERM then SIGCONT", true}};
    Scratch scratch;
    CleanRun clean = RunClean(scratch, Stdout::kDevice);
    const long at = LinkedAt(clean);
    ASSERT_NE(at, 0);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Terminal terminal;
        if (!terminal.opened())
            SKIP_OR_FAIL_UNDER_CI("no pseudo-terminal");
        scratch.Prepare();
        const Launch launch = OnTerminal(terminal, Job::kBackground);
        int stops = 0;
        bool stoppedInside = false;
        Result result = scratch.Run(
            HoldAfter(at), Stdout::kDevice,
            [&](pid_t pid) {
                if (++stops == 1) {
                    ASSERT_TRUE(terminal.StopBackgroundWrites(true));
                    if (c.terminated)
                        kill(pid, SIGTERM);
                    return;
                }
                if (!ReleasedAfterTheCommit(CallsSoFar(scratch)))
                    stoppedInside = true;
                terminal.StopBackgroundWrites(false);
            },
            launch);
        EXPECT_FALSE(stoppedInside) << "stopped by a write from the background inside the change";
        if (c.terminated) {
            EXPECT_FALSE(result.exited) << "exited with status " << result.status;
            EXPECT_EQ(result.status, SIGTERM) << "ended by another signal";
            EXPECT_EQ(stops, 1) << "stopped again after SIGTERM and SIGCONT";
            EXPECT_EQ(CheckEndedBySignal(scratch, clean.newRecord), "");
        } else {
            EXPECT_TRUE(result.exited) << "ended by signal " << result.status;
            EXPECT_EQ(result.status, 0) << result.output;
            EXPECT_EQ(stops, 2) << "not stopped at the closing hint alone";
            EXPECT_EQ(CheckPromise(scratch, result, clean.newRecord), "");
            EXPECT_EQ(result.output, clean.result.output);
        }
    }
}

// What a program appends to a file once its open has gone through.
constexpr char kWritten[] = "written by the application\r\n";

// The last call before the first message that the run writes after the
// given call: held there, it is about to write that message.
long BeforeMessageAfter(const CleanRun& clean, const std::string& function,
                        const std::string& name) {
    bool passed = false;
    for (const Call& call : clean.result.calls) {
        passed = passed || (call.function == function && call.name == name);
        if (passed && call.function == "write" && call.name == "<stdout>")
            return call.index - 1;
    }
    return 0;
}

// Output stopped while the run is inside the change, its next message
// waiting: a program that opens VANTOREL.CFG (or UPGRADE.CFG) for writing
// breaks the run's lease and would wait up to the lease-break time (45 s);
// instead the message fails with 032, the run undoes its change and lets
// go of the file, and the program goes on. A notice of a lease break that
// is none (a SIGIO from elsewhere) changes nothing: the run waits for the
// terminal and completes, every byte of its output as in a clean run.
TEST(StoppedRun, AWriterOfTheRunsFilesEndsAMessageThatWaits) {
    struct Case {
        const char* name;
        // The message that waits: the first after this call.
        const char* function;
        const char* call;
        const char* opened;  // the file opened for writing; nullptr: a SIGIO alone
        const char* report;
    } const kCases[] = {
        {"VANTOREL.CFG opened while Renaming waits", "flock", ".", kConfig,
         "Runtime error 032 at 0012:0001.\r\n"},
        {"VANTOREL.CFG opened while Saving waits", "link", "VANTOREL.CFG>VANTOREL.OL~", kConfig,
         "Runtime error 032 at 0014:0001.\r\n"},
        {"UPGRADE.CFG opened while Saving waits", "link", "VANTOREL.CFG>VANTOREL.OL~", kTemplate,
         "Runtime error 032 at 0014:0001.\r\n"},
        {"a SIGIO without a lease broken", "link", "VANTOREL.CFG>VANTOREL.OL~", nullptr, nullptr},
    };
    Scratch scratch;
    CleanRun clean = RunClean(scratch, Stdout::kDevice);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const long at = BeforeMessageAfter(clean, c.function, c.call);
        ASSERT_NE(at, 0);
        Terminal terminal;
        if (!terminal.opened())
            SKIP_OR_FAIL_UNDER_CI("no pseudo-terminal");
        scratch.Prepare();
        const Listing before = ListingOf(scratch.dir());
        const Launch launch = OnTerminal(terminal);
        std::thread other;
        int failure = -1;
        double waited = -1;  // ms
        Result result = scratch.Run(
            HoldAfter(at), Stdout::kDevice,
            [&](pid_t pid) {
                ASSERT_EQ(tcflow(terminal.slave(), TCOOFF), 0);
                other = std::thread([&, pid] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(500));
                    if (c.opened != nullptr) {
                        const auto start = std::chrono::steady_clock::now();
                        int fd = open((scratch.dir() / c.opened).c_str(), O_WRONLY | O_CLOEXEC);
                        waited = std::chrono::duration<double, std::milli>(
                                     std::chrono::steady_clock::now() - start)
                                     .count();
                        failure = fd >= 0 ? 0 : errno;
                        if (fd >= 0) {
                            const size_t length = sizeof kWritten - 1;
                            if (lseek(fd, 0, SEEK_END) < 0 ||
                                write(fd, kWritten, length) != static_cast<ssize_t>(length))
                                failure = errno;
                            close(fd);
                        }
                    } else {
                        kill(pid, SIGIO);
                        std::this_thread::sleep_for(std::chrono::milliseconds(500));
                    }
                    tcflow(terminal.slave(), TCOON);
                });
            },
            launch);
        if (other.joinable())
            other.join();
        EXPECT_TRUE(result.exited) << "ended by signal " << result.status;
        if (c.opened == nullptr) {
            EXPECT_EQ(result.status, 0) << result.output;
            EXPECT_EQ(result.output, clean.result.output);
            EXPECT_EQ(CheckPromise(scratch, result, clean.newRecord), "");
            continue;
        }
        EXPECT_EQ(failure, 0) << "the writer: " << std::strerror(failure);
        EXPECT_LT(waited, 10000) << "the writer waited for the lease-break time";
        EXPECT_EQ(result.status, 32) << result.output;
        EXPECT_TRUE(promise::EndsWith(result.output, c.report)) << result.output;
        Listing expected = before;
        expected[c.opened].bytes += kWritten;
        Listing after = ListingOf(scratch.dir());
        EXPECT_EQ(Difference(expected, after), "");
        std::printf("stopped terminal: %s, the writer's open waited %.1f ms\n", c.name, waited);
    }
}

// Ctrl-Z while the run is held inside the change, its next message waiting
// for the stopped output: the run goes on waiting, and stops only once the
// change is over; continued, it completes.
TEST(StoppedRun, CtrlZInsideTheChangeStopsTheRunAfterTheRelease) {
    Scratch scratch;
    CleanRun clean = RunClean(scratch, Stdout::kDevice);
    const long at = LinkedAt(clean);
    ASSERT_NE(at, 0);
    Terminal terminal;
    if (!terminal.opened())
        SKIP_OR_FAIL_UNDER_CI("no pseudo-terminal");
    scratch.Prepare();
    const Launch launch = OnTerminal(terminal, Job::kForeground);
    std::thread sender;
    std::atomic<bool> outputRestarted{false};
    int stops = 0;
    bool restartedBeforeStop = false;
    bool releasedBeforeStop = false;
    std::string shownBeforeStop;
    Result result = scratch.Run(
        HoldAfter(at), Stdout::kDevice,
        [&](pid_t pid) {
            if (++stops == 1) {
                ASSERT_EQ(tcflow(terminal.slave(), TCOOFF), 0);
                sender = std::thread([&, pid] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(500));
                    kill(pid, SIGTSTP);
                    std::this_thread::sleep_for(std::chrono::milliseconds(500));
                    outputRestarted = true;
                    tcflow(terminal.slave(), TCOON);
                });
                return;
            }
            if (stops == 2) {
                restartedBeforeStop = outputRestarted;
                releasedBeforeStop = ReleasedAfterTheCommit(CallsSoFar(scratch));
                shownBeforeStop = ReadAll(scratch.root() / "run.out");
            }
        },
        launch);
    if (sender.joinable())
        sender.join();
    EXPECT_EQ(stops, 2) << "held, and stopped once by Ctrl-Z";
    EXPECT_TRUE(restartedBeforeStop) << "stopped while its message waited";
    EXPECT_TRUE(releasedBeforeStop) << "stopped before the change was over";
    EXPECT_FALSE(promise::EndsWith(shownBeforeStop, kClosingHint)) << "stopped only at its end";
    EXPECT_TRUE(result.exited) << "ended by signal " << result.status;
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.output, clean.result.output);
    EXPECT_EQ(CheckPromise(scratch, result, clean.newRecord), "");
}

}  // namespace
}  // namespace faults
