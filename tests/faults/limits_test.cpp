// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// Real limits rather than injected failures: a volume too full for the new
// record, and too few descriptors (ulimit -n). The earlier VANTOREL.OLD
// survives the failed run.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "cleanup.h"
#include "harness.h"
#include "promise.h"

namespace faults {
namespace {

// A tmpfs of a few pages, mounted for a test under the tests' scratch root
// and unmounted afterwards, also when the test is interrupted.
class SmallVolume {
  public:
    explicit SmallVolume(size_t pages) : point_(test_support::MakeScratchDirectory("volume")) {
        const std::string options = "size=" + std::to_string(pages * 4096) + ",mode=0755";
        if (mount("tmpfs", point_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
            refused_ = std::string("mounting a tmpfs: ") + std::strerror(errno);
        else
            undo_.emplace(point_, test_support::MountKind::kKernel);
    }
    ~SmallVolume() {
        undo_.reset();
        rmdir(point_.c_str());
    }
    SmallVolume(const SmallVolume&) = delete;
    SmallVolume& operator=(const SmallVolume&) = delete;
    const fs::path& point() const { return point_; }
    const std::string& refused() const { return refused_; }

  private:
    fs::path point_;
    std::optional<test_support::MountUndo> undo_;
    std::string refused_;
};

// A failed run for want of room or descriptors: what the promise asks, and
// the earlier backup as it was.
void ExpectUndone(const Scratch& scratch, const Result& result, const std::string& reference) {
    EXPECT_TRUE(result.exited) << "ended by signal " << result.status;
    EXPECT_EQ(CheckPromise(scratch, result, reference), "") << result.output;
    EXPECT_TRUE(ReadFileState(scratch.dir() / kOld).bytes == StandardInputs().previousOld)
        << "the earlier VANTOREL.OLD did not survive";
}

TEST(FullVolume, TheEarlierBackupSurvives) {
    SKIP_UNLESS_ROOT("mounting a small tmpfs");
    std::string reference;
    {
        Scratch reach;
        reference = RunClean(reach, Stdout::kFile).newRecord;
    }
    // The three inputs take 5, 6 and 1 pages; the new record would take 6
    // more, of which 2 are left.
    SmallVolume volume(14);
    if (!volume.refused().empty())
        SKIP_OR_FAIL_UNDER_CI(volume.refused());
    Scratch scratch(volume.point() / "run");
    scratch.Prepare();
    struct statvfs room = {};
    ASSERT_EQ(statvfs(scratch.dir().c_str(), &room), 0);
    const unsigned long long free = room.f_bavail * room.f_frsize;
    ASSERT_LT(free, 21482u) << "the volume has room for the new record";
    Result result = scratch.Run({});
    EXPECT_NE(result.status, 0) << result.output;
    EXPECT_TRUE(ReadFileState(scratch.dir() / kConfig).bytes == StandardInputs().oldBytes);
    ExpectUndone(scratch, result, reference);
    std::printf("full volume (%llu bytes free): status %d\n", free, result.status);
}

// From a limit that leaves the program a single descriptor of its own up
// to one where the run completes: each run either completes or undoes what
// it did. The fault library keeps its own descriptors out of the program's
// way, above any such limit, so what the program wrote is read from its
// standard output itself.
TEST(OpenFileLimit, EveryLimitTheRunMeetsLeavesTheEarlierBackup) {
    Scratch scratch;
    CleanRun clean = RunClean(scratch, Stdout::kFile);
    int failed = 0, completed = 0;
    for (int limit = 4; limit <= 32 && completed == 0; ++limit) {
        SCOPED_TRACE("ulimit -n " + std::to_string(limit));
        scratch.Prepare();
        Launch launch;
        launch.openFiles = limit;
        Result result = scratch.Run({}, Stdout::kFile, {}, launch);
        result.output = ReadFileState(scratch.root() / "run.stdout").bytes;
        if (result.exited && result.status == 0 && promise::EndsWith(result.output, kClosingHint)) {
            ++completed;
            EXPECT_EQ(CheckPromise(scratch, result, clean.newRecord), "");
            std::printf("ulimit -n: the run completes from %d descriptors on\n", limit);
        } else {
            ++failed;
            ExpectUndone(scratch, result, clean.newRecord);
        }
    }
    EXPECT_EQ(completed, 1) << "no limit up to 32 let the run complete";
    std::printf("ulimit -n: %d limits too low, each undone\n", failed);
}

}  // namespace
}  // namespace faults
