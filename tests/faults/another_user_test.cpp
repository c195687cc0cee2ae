// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// The program run by an ordinary user on files that are not all its own:
// an old file of another user that can only be copied, not linked; a
// directory's default access list; earlier backups in another letter case
// that cannot be replaced; a directory that can be written but not read,
// and one that can be read but not written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>

#include "access.h"
#include "cleanup.h"
#include "harness.h"
#include "promise.h"
#include "setups.h"

namespace faults {
namespace {

// What needs root here, as every test that needs it says it.
constexpr char kRootFor[] = "giving a file to another user and running the program as one";

// For a case of a table that needs root: false when the test is not root,
// after saying that the case is skipped (and failing it under CI).
bool CaseMayRun(const std::string& what) {
    if (test_support::RunningAsRoot())
        return true;
    const std::string why = test_support::RootNeededFor(kRootFor);
    std::printf("%s: skipped, %s\n", what.c_str(), why.c_str());
    if (test_support::UnderCi())
        ADD_FAILURE() << what << ": " << why << " (CI=true: this must be able to run)";
    return false;
}

// VANTOREL.CFG belongs to kUser and may be read by all; the directory and
// the other files belong to the runner. With protected hard links, the
// runner may not link the file (it cannot write it): the old file is kept
// by a copy.
void PrepareAnotherUsersConfig(Scratch& scratch, const Inputs& inputs = StandardInputs()) {
    scratch.Prepare(inputs);
    GiveTo(scratch.dir(), kRunner, kRunnerGroup);
    const fs::path config = scratch.dir() / kConfig;
    ASSERT_EQ(chown(config.c_str(), kUser, kUserGroup), 0);
    ASSERT_EQ(chmod(config.c_str(), 0644), 0);
}

// Another user's VANTOREL.CFG under protected hard links, and the copies of
// the program that the runner starts.
class AnotherUsersFile : public testing::Test {
  protected:
    void SetUp() override {
        SKIP_UNLESS_ROOT(kRootFor);
        protectedLinks_.emplace("fs.protected_hardlinks", "1");
        if (!protectedLinks_->problem().empty())
            SKIP_OR_FAIL_UNDER_CI(protectedLinks_->problem());
        launch = CopyProgram(scratch, kRunnerIdentity);
        PrepareAnotherUsersConfig(scratch);
    }

    Scratch scratch;
    Launch launch;

  private:
    std::optional<test_support::ScopedSysctl> protectedLinks_;
};

// Every ending that a run can meet at a call, killed outright or by a signal
// that it can catch.
TEST_F(AnotherUsersFile, KeptByACopyAtEveryCallAndEverySignal) {
    const Result clean = scratch.Run({}, Stdout::kFile, {}, launch);
    ASSERT_TRUE(clean.exited && clean.status == 0) << clean.status << "\n" << clean.output;
    const std::string reference = ReadFileState(scratch.dir() / kConfig).bytes;
    ASSERT_TRUE(IsCompleteNewRecord(reference));
    // The case at stake: the link was refused and the old file copied.
    ASSERT_NE(IndexOf(clean, "open", kKept), 0) << "the old file was not kept by a copy";
    ASSERT_EQ(CheckPromise(scratch, clean, reference), "");

    for (const Ending& ending : kEndings) {
        int held = 0;
        for (long n = 1; n <= clean.count; ++n) {
            PrepareAnotherUsersConfig(scratch);
            Result result = scratch.Run(SignalAt(n, ending.name), Stdout::kFile, {}, launch);
            const bool completed = result.exited && result.status == 0 &&
                                   promise::EndsWith(result.output, kClosingHint);
            const bool endedAsAsked = ending.status == -1
                                          ? !result.exited && result.status == ending.number
                                          : result.exited && result.status == ending.status;
            std::string problem;
            if (ending.number == SIGKILL) {
                problem = result.exited ? "exited with status " + std::to_string(result.status)
                                        : CheckSurvival(scratch, reference);
            } else if (completed) {
                // The signal came too late to stop anything.
                problem = CheckPromise(scratch, result, reference);
            } else if (!endedAsAsked) {
                problem = (result.exited ? "exited with status " : "ended by signal ") +
                          std::to_string(result.status);
            } else {
                problem = CheckEndedBySignal(scratch, reference);
            }
            EXPECT_EQ(problem, "") << "SIG" << ending.name << " at call " << n << "\noutput:\n"
                                   << result.output;
            if (problem.empty())
                ++held;
        }
        std::printf("another user's file, SIG%s at every call: %ld points, %d held\n", ending.name,
                    clean.count, held);
    }
}

// The copy of another user's file keeps the old file's last write time and
// the last access time it had before the run read it: to whoever looks at
// VANTOREL.OLD, it was last used when the application last used it.
TEST_F(AnotherUsersFile, TheCopyKeepsTheOldFilesTimes) {
    // Times well in the past, so that a read moves the access time (relatime).
    const struct timespec set[2] = {{1577934245, 500000000}, {1546398245, 250000000}};
    const fs::path config = scratch.dir() / kConfig;
    ASSERT_EQ(utimensat(AT_FDCWD, config.c_str(), set, 0), 0);
    const Result result = scratch.Run({}, Stdout::kFile, {}, launch);
    ASSERT_TRUE(result.exited && result.status == 0) << result.status << "\n" << result.output;
    ASSERT_NE(IndexOf(result, "open", kKept), 0) << "the old file was not kept by a copy";
    struct stat copy;
    ASSERT_EQ(stat((scratch.dir() / kOld).c_str(), &copy), 0);
    EXPECT_EQ(copy.st_mtim.tv_sec, set[1].tv_sec);
    EXPECT_EQ(copy.st_mtim.tv_nsec, set[1].tv_nsec);
    EXPECT_EQ(copy.st_atim.tv_sec, set[0].tv_sec) << "the copy took the time of the run's read";
    EXPECT_EQ(copy.st_atim.tv_nsec, set[0].tv_nsec);
}

// A directory whose default access list opens new files to kUser: the new
// VANTOREL.CFG, and a copy of the old file, are open to exactly whom the old
// file was, which had no list of its own.
TEST(DefaultAccessList, IsNotGivenToTheNewFileNorToTheKeptCopy) {
    struct Case {
        const char* name;
        bool anotherUsers;  // the old file is kUser's, run by kRunner: kept by a copy
        mode_t mode;        // of the old file
        // of both files afterwards: kRunner cannot keep kUser's group, whose
        // bits are then dropped
        mode_t expected;
    } const kCases[] = {{"own file, kept by a link", false, 0640, 0640},
                        {"another user's file, kept by a copy", true, 0644, 0604}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        if (c.anotherUsers && !CaseMayRun(c.name))
            continue;
        std::optional<test_support::ScopedSysctl> protectedLinks;
        if (c.anotherUsers) {
            protectedLinks.emplace("fs.protected_hardlinks", "1");
            if (!protectedLinks->problem().empty())
                SKIP_OR_FAIL_UNDER_CI(protectedLinks->problem());
        }
        Scratch scratch;
        const std::string reference = RunClean(scratch, Stdout::kFile).newRecord;
        Launch launch;
        if (c.anotherUsers) {
            launch = CopyProgram(scratch, kRunnerIdentity);
            PrepareAnotherUsersConfig(scratch);
        } else {
            scratch.Prepare();
        }
        ASSERT_EQ(chmod((scratch.dir() / kConfig).c_str(), c.mode), 0);
        const std::string acl = AccessAcl();
        if (setxattr(scratch.dir().c_str(), "system.posix_acl_default", acl.data(), acl.size(),
                     0) != 0)
            SKIP_OR_FAIL_UNDER_CI(std::string("no default access lists here: ") +
                                  std::strerror(errno));
        const Access before = AccessOf(scratch.dir() / kConfig);
        ASSERT_FALSE(before.acl.has_value());
        Result result = scratch.Run({}, Stdout::kFile, {}, launch);
        ASSERT_TRUE(result.exited && result.status == 0) << result.status << "\n" << result.output;
        // A copy is written; a second name is not.
        EXPECT_EQ(c.anotherUsers, IndexOf(result, "write", kKept) != 0)
            << "how the old file was kept";
        EXPECT_EQ(CheckPromise(scratch, result, reference), "");
        for (const char* name : {kConfig, kOld}) {
            const Access after = AccessOf(scratch.dir() / name);
            EXPECT_FALSE(after.acl.has_value()) << name << " was given an access list";
            EXPECT_EQ(after.mode, c.expected) << name;
        }
    }
}

// A name that the commit replaces and that cannot be replaced stops the run
// before any change: an earlier backup, in whichever letter case it is
// written, or VANTOREL.CFG itself, whose earlier backup then stays as it was.
TEST(UnreplaceableName, StopsTheRunBeforeAnyChange) {
    enum class Kind { kDirectory, kImmutable, kAppendOnly, kAnotherUsersInSticky };
    struct Case {
        const char* name;
        Kind kind;
    } const kKinds[] = {
        {"an empty directory", Kind::kDirectory},
        {"an immutable file", Kind::kImmutable},
        {"an append-only file", Kind::kAppendOnly},
        {"another user's file in a sticky directory", Kind::kAnotherUsersInSticky},
    };
    const Inputs& standard = StandardInputs();
    const Inputs noBackup = {standard.oldBytes, standard.templateBytes, ""};
    int stopped = 0;
    for (const Case& c : kKinds) {
        for (const char* name : {kOld, "vantorel.old", "Vantorel.Old", kConfig}) {
            SCOPED_TRACE(std::string(c.name) + " as " + name);
            const bool config = std::string(name) == kConfig;
            if (config && c.kind == Kind::kDirectory)
                continue;  // then there is nothing to upgrade
            if (c.kind != Kind::kDirectory && !CaseMayRun(c.name))
                continue;
            Scratch scratch;
            Launch launch;
            scratch.Prepare(config ? standard : noBackup);
            const fs::path path = scratch.dir() / name;
            const std::string bytes = config ? standard.oldBytes : standard.previousOld;
            std::optional<FileFlag> flag;
            switch (c.kind) {
                case Kind::kDirectory:
                    fs::create_directory(path);
                    break;
                case Kind::kImmutable:
                case Kind::kAppendOnly:
                    WriteFile(path, bytes);
                    flag.emplace(path, c.kind == Kind::kImmutable ? FS_IMMUTABLE_FL : FS_APPEND_FL);
                    if (!flag->refused().empty())
                        SKIP_OR_FAIL_UNDER_CI(flag->refused());
                    break;
                case Kind::kAnotherUsersInSticky:
                    launch = CopyProgram(scratch, kRunnerIdentity);
                    WriteFile(path, bytes);
                    GiveTo(scratch.dir(), kRunner, kRunnerGroup);
                    ASSERT_EQ(chown(scratch.dir().c_str(), 0, 0), 0);
                    ASSERT_EQ(chmod(scratch.dir().c_str(), 01777), 0);
                    ASSERT_EQ(chown(path.c_str(), kUser, kUserGroup), 0);
                    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
                    break;
            }
            const Listing before = ListingOf(scratch.dir());
            Result result = scratch.Run({}, Stdout::kFile, {}, launch);
            EXPECT_TRUE(result.exited) << "ended by signal " << result.status;
            EXPECT_EQ(result.status, 5) << result.output;
            EXPECT_TRUE(promise::EndsWith(result.output, "Error renaming old config\r\n"))
                << result.output;
            EXPECT_EQ(Difference(before, ListingOf(scratch.dir())), "");
            if (config) {
                EXPECT_TRUE(ReadFileState(scratch.dir() / kOld).bytes == standard.previousOld)
                    << "the earlier VANTOREL.OLD changed";
            }
            if (result.status == 5)
                ++stopped;
        }
    }
    std::printf("names that cannot be replaced: %d runs stopped with status 5\n", stopped);
}

// A directory that can be written and searched but not read (0311): the run
// cannot list it nor open it to flush it, and still completes.
TEST(UnlistableDirectory, AnOrdinaryUserUpgradesInIt) {
    Scratch scratch;
    const std::string reference = RunClean(scratch, Stdout::kFile).newRecord;
    Launch launch;
    scratch.Prepare();
    if (geteuid() == 0) {
        launch = CopyProgram(scratch, kRunnerIdentity);
        GiveTo(scratch.dir(), kRunner, kRunnerGroup);
    }
    Result result;
    {
        TemporaryMode unlistable(scratch.dir(), 0311);
        result = scratch.Run({}, Stdout::kFile, {}, launch);
    }
    ASSERT_TRUE(result.exited) << "ended by signal " << result.status;
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_TRUE(promise::EndsWith(result.output, kClosingHint)) << result.output;
    EXPECT_TRUE(ReadFileState(scratch.dir() / kOld).bytes == StandardInputs().oldBytes)
        << "VANTOREL.OLD is not the old file";
    EXPECT_TRUE(ReadFileState(scratch.dir() / kConfig).bytes == reference)
        << "VANTOREL.CFG is not the new record";
    EXPECT_EQ(CheckPromise(scratch, result, reference), "");
}

// A directory that can be read but not written (0555): the second name of
// the old file is refused with the system's "access denied", and the run
// stops with it (5) before any change.
TEST(UnwritableDirectory, StopsTheRunWithAccessDeniedBeforeAnyChange) {
    Scratch scratch;
    Launch launch;
    scratch.Prepare();
    if (geteuid() == 0) {
        launch = CopyProgram(scratch, kRunnerIdentity);
        GiveTo(scratch.dir(), kRunner, kRunnerGroup);
    }
    const Listing before = ListingOf(scratch.dir());
    Result result;
    {
        TemporaryMode unwritable(scratch.dir(), 0555);
        result = scratch.Run({}, Stdout::kFile, {}, launch);
    }
    ASSERT_TRUE(result.exited) << "ended by signal " << result.status;
    EXPECT_EQ(result.status, 5) << result.output;
    EXPECT_TRUE(promise::EndsWith(result.output, "Error renaming old config\r\n")) << result.output;
    EXPECT_EQ(Difference(before, ListingOf(scratch.dir())), "");
}

}  // namespace
}  // namespace faults
