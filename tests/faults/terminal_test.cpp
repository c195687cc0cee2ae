// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// Standard output on a terminal whose output is stopped (Ctrl-S): a write
// to it blocks, and a signal that ends the run must still end it, with the
// change undone first.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "harness.h"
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

  private:
    int master_ = -1;
    int slave_ = -1;
    bool opened_ = false;
};

TEST(StoppedTerminal, ASignalEndsAWriteThatWouldBlock) {
    // Each signal that the run can catch ends it as it asks: killed by the
    // signal, or for Ctrl-C with status 255.
    Scratch scratch;
    CleanRun clean = RunClean(scratch, Stdout::kDevice);
    // Held with the old file linked: the next line is written while files
    // change.
    const long at = IndexOf(clean.result, "link", "VANTOREL.CFG>VANTOREL.OL~");
    ASSERT_NE(at, 0);
    for (const Ending& ending : kEndings) {
        if (ending.number == SIGKILL)
            continue;  // nothing to catch: no write to free
        SCOPED_TRACE(std::string("SIG") + ending.name);
        Terminal terminal;
        if (!terminal.opened())
            SKIP_OR_FAIL_UNDER_CI("no pseudo-terminal");
        scratch.Prepare();
        Launch launch;
        launch.stdoutFd = terminal.slave();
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

}  // namespace
}  // namespace faults
