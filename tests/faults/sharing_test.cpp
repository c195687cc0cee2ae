// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// Sharing the files with other processes: write locks held elsewhere, write
// locks asked for while the run holds a file, and two runs at once.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "access.h"
#include "conditions.h"
#include "harness.h"
#include "setups.h"

namespace faults {
namespace {

constexpr char kBanner[] = "\n\nVantorel configfile updater from version 1.51 -> 3.00\n\r\n";

// A write lock over the whole file, held by this process.
class WriteLock {
  public:
    // Without a wait: a file that the run holds under a lease refuses the
    // open itself.
    explicit WriteLock(const fs::path& path) : fd_(open(path.c_str(), O_RDWR | O_NONBLOCK)) {
        struct flock lock = {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        granted_ = fd_ >= 0 && fcntl(fd_, F_SETLK, &lock) == 0;
        error_ = errno;
    }
    ~WriteLock() {
        if (fd_ >= 0)
            close(fd_);
    }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;
    bool granted() const { return granted_; }
    int error() const { return error_; }

  private:
    int fd_;
    bool granted_ = false;
    int error_ = 0;
};

TEST(Sharing, AWriteLockHeldElsewhereStopsTheRunAtThatStep) {
    struct Case {
        const char* locked;
        std::string output;
    } const kCases[] = {
        {kConfig, std::string(kBanner) + "VANTOREL.CFG could not be found\r\n"},
        {kTemplate, std::string(kBanner) +
                        "Reading old CFG\r\nDecrypting old configfile\r\nReading defaults\r\n"
                        "Run VANTOREL /UPG first\r\n"},
    };
    Scratch scratch;
    for (const Case& c : kCases) {
        scratch.Prepare();
        WriteLock lock(scratch.dir() / c.locked);
        ASSERT_TRUE(lock.granted());
        Result result = scratch.Run({});
        EXPECT_TRUE(result.exited);
        EXPECT_EQ(result.status, 0) << c.locked;
        EXPECT_EQ(result.output, c.output) << c.locked;
        const Inputs& inputs = StandardInputs();
        EXPECT_TRUE(ReadFileState(scratch.dir() / kConfig).bytes == inputs.oldBytes);
        EXPECT_TRUE(ReadFileState(scratch.dir() / kOld).bytes == inputs.previousOld);
        EXPECT_TRUE(ReadFileState(scratch.dir() / kTemplate).bytes == inputs.templateBytes);
        EXPECT_FALSE(fs::exists(scratch.dir() / kNew));
    }
}

// Another user's VANTOREL.CFG, which the run may read but not lease (only
// the owner may): its own lock alone tells it of the writer's, and it
// stops as it does where a lease would have told.
TEST(Sharing, AWriteLockOnAFileThatTheRunMayNotLeaseStopsIt) {
    SKIP_UNLESS_ROOT("giving a file to another user and running the program as one");
    Scratch scratch;
    const Launch launch = CopyProgram(scratch, kRunnerIdentity);
    scratch.Prepare();
    GiveTo(scratch.dir(), kRunner, kRunnerGroup);
    const fs::path config = scratch.dir() / kConfig;
    ASSERT_EQ(chown(config.c_str(), kUser, kUserGroup), 0);
    ASSERT_EQ(chmod(config.c_str(), 0644), 0);
    WriteLock lock(config);
    ASSERT_TRUE(lock.granted());
    Result result = scratch.Run({}, Stdout::kFile, {}, launch);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, std::string(kBanner) + "VANTOREL.CFG could not be found\r\n");
    EXPECT_TRUE(ReadFileState(config).bytes == StandardInputs().oldBytes);
    EXPECT_FALSE(fs::exists(scratch.dir() / kNew));
}

// The run is stopped at a call where it holds the file; meanwhile this
// process asks for a write lock on it and must be refused.
TEST(Sharing, WhileTheRunHoldsAFileAWriteLockIsRefused) {
    struct Case {
        // The run stops just before the first call of this function and
        // name; with the name alone, of any function.
        const char* call;
        const char* held;
        // A writer that tried for the old file while files change makes the
        // run undo them: once the names change, it would write into
        // VANTOREL.OLD.
        int status = 0;
    } const kCases[] = {
        {"read VANTOREL.CFG", kConfig},
        {"read UPGRADE.CFG", kTemplate},
        // While files change, the template is held against other runs, and
        // the old file against writers. The old file is kept as
        // VANTOREL.OL~ by a hard link where the file system has them.
        {"VANTOREL.CFG>VANTOREL.OL~", kTemplate},
        {"VANTOREL.CFG>VANTOREL.OL~", kConfig, 32},
        {"rename VANTOREL.NEW>VANTOREL.CFG", kTemplate},
    };
    Scratch scratch;
    CleanRun clean = RunClean(scratch, Stdout::kFile);
    for (const Case& c : kCases) {
        long at = 0;
        for (const Call& call : clean.result.calls)
            if (at == 0 && (call.function + " " + call.name == c.call || call.name == c.call))
                at = call.index;
        ASSERT_NE(at, 0) << c.call;
        scratch.Prepare();
        int stops = 0;
        Result result = scratch.Run(SignalAt(at, "STOP"), Stdout::kFile, [&](pid_t) {
            ++stops;
            WriteLock lock(scratch.dir() / c.held);
            EXPECT_FALSE(lock.granted()) << c.held << " at " << c.call;
            EXPECT_TRUE(lock.error() == EAGAIN || lock.error() == EACCES) << lock.error();
        });
        EXPECT_EQ(stops, 1);
        EXPECT_TRUE(result.exited);
        EXPECT_EQ(result.status, c.status) << c.call << ", " << c.held << "\n" << result.output;
        EXPECT_EQ(CheckPromise(scratch, result, clean.newRecord), "");
    }
}

// Two runs started together in the same directory, at many relative speeds:
// the old settings are never lost, whichever run gets how far.
TEST(Sharing, TwoRunsAtOnceNeverLoseTheOldSettings) {
    Scratch scratch;
    CleanRun clean = RunClean(scratch, Stdout::kDevice);
    const Inputs& inputs = StandardInputs();
    int rounds = 0, held = 0, upgraded = 0;
    for (int round = 0; round < 48; ++round) {
        scratch.Prepare();
        // One run slower than the other by a factor from 1 to about 3.4.
        int fast = 100 + 25 * (round % 4);
        int slow = fast + (round / 2) * fast / 10;
        bool firstIsSlow = round % 2 != 0;
        int gate[2];
        ASSERT_EQ(pipe(gate), 0);
        pid_t first = scratch.Start({{"FAULT_DELAY_US", std::to_string(firstIsSlow ? slow : fast)}},
                                    "first", gate);
        pid_t second = scratch.Start(
            {{"FAULT_DELAY_US", std::to_string(firstIsSlow ? fast : slow)}}, "second", gate);
        close(gate[0]);
        close(gate[1]);
        int status1 = 0, status2 = 0;
        waitpid(first, &status1, 0);
        waitpid(second, &status2, 0);
        ++rounds;
        FileState config = ReadFileState(scratch.dir() / kConfig);
        FileState old = ReadFileState(scratch.dir() / kOld);
        std::string problem;
        if (!WIFEXITED(status1) || !WIFEXITED(status2)) {
            problem = "a run crashed";
        } else if (ReadFileState(scratch.dir() / kTemplate).bytes != inputs.templateBytes) {
            problem = "UPGRADE.CFG changed";
        } else if (!(config.exists && config.bytes == inputs.oldBytes) &&
                   !(old.exists && old.bytes == inputs.oldBytes)) {
            problem = "the old settings are lost";
        } else if (!config.exists ||
                   (config.bytes != inputs.oldBytes && config.bytes != clean.newRecord)) {
            problem = "VANTOREL.CFG is not a complete record";
        } else if (fs::exists(fs::symlink_status(scratch.dir() / kNew))) {
            problem = "VANTOREL.NEW was left behind";
        }
        EXPECT_EQ(problem, "") << "round " << round << ": delays " << fast << " and " << slow
                               << " us, statuses " << WEXITSTATUS(status1) << " and "
                               << WEXITSTATUS(status2);
        if (problem.empty())
            ++held;
        if (config.bytes == clean.newRecord)
            ++upgraded;
    }
    std::printf("two runs at once: %d rounds, %d held, %d ended upgraded\n", rounds, held,
                upgraded);
}

}  // namespace
}  // namespace faults
