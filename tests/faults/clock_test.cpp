// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// The shipped program reads the time of day for the new record's seed from
// the system clock, through the time zone, which may mean opening and
// reading a file that is slow to come. Here TZ names a FIFO, so the read
// waits until this test writes its end: meanwhile no file of the run may
// have changed. Once the FIFO is closed (an empty zone: UTC), the run
// completes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "harness.h"
#include "promise.h"

namespace faults {
namespace {

TEST(Clock, IsReadBeforeAnyFileChanges) {
    Scratch scratch;
    scratch.Prepare();
    const Inputs& inputs = StandardInputs();
    const fs::path zone = scratch.root() / "zone";
    const fs::path output = scratch.root() / "output";
    ASSERT_EQ(mkfifo(zone.c_str(), 0600), 0);

    pid_t child = fork();
    if (child == 0) {
        int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || dup2(out, STDOUT_FILENO) < 0 || chdir(scratch.dir().c_str()) != 0)
            _exit(121);
        setenv("TZ", zone.c_str(), 1);
        execl(FAULT_SHIPPED_PROGRAM, FAULT_SHIPPED_PROGRAM, static_cast<char*>(nullptr));
        _exit(122);
    }
    ASSERT_GT(child, 0);

    // A writer's open succeeds without waiting only once the program has
    // opened the FIFO to read it; it then waits for the zone's bytes.
    int writer = -1;
    int status = 0;
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (writer < 0 && !ended && std::chrono::steady_clock::now() < deadline) {
        writer = open(zone.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer < 0) {
            ended = waitpid(child, &status, WNOHANG) == child;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    if (writer >= 0) {
        // The program is held in the time zone's read.
        EXPECT_TRUE(ReadFileState(scratch.dir() / kConfig).bytes == inputs.oldBytes)
            << "VANTOREL.CFG changed before the clock was read";
        EXPECT_TRUE(ReadFileState(scratch.dir() / kOld).bytes == inputs.previousOld)
            << "VANTOREL.OLD changed before the clock was read";
        EXPECT_FALSE(fs::exists(fs::symlink_status(scratch.dir() / kNew)));
        close(writer);
    } else if (ended) {
        ADD_FAILURE() << "the program ended without reading the time zone that TZ names";
    } else {
        kill(child, SIGKILL);
        ADD_FAILURE() << "the program neither read the time zone nor ended";
    }
    if (!ended) {
        ASSERT_EQ(waitpid(child, &status, 0), child);
    }

    Result result;
    result.exited = WIFEXITED(status);
    result.status = result.exited ? WEXITSTATUS(status) : WTERMSIG(status);
    std::ifstream in(output, std::ios::binary);
    result.output.assign(std::istreambuf_iterator<char>(in), {});
    EXPECT_TRUE(result.exited && result.status == 0) << result.output;
    EXPECT_TRUE(promise::EndsWith(result.output, kClosingHint)) << result.output;
    // The seed comes from the real clock, so the new record is only checked
    // for being complete.
    FileState config = ReadFileState(scratch.dir() / kConfig);
    EXPECT_TRUE(IsCompleteNewRecord(config.bytes));
    EXPECT_TRUE(ReadFileState(scratch.dir() / kOld).bytes == inputs.oldBytes)
        << "VANTOREL.OLD is not the old file";
}

}  // namespace
}  // namespace faults
