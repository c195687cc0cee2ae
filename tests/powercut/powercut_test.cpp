// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// Real power cuts on real file systems: a complete scrambled upgrade over an
// existing VANTOREL.OLD, of a VANTOREL.CFG that belongs to another user and
// carries an extended attribute, on a small ext4 and a small xfs volume, is
// cut off
// without its journal being flushed, at every call of the run that changes
// a file (the process held just after that call) and at several moments
// after the run has ended. After each cut the volume is mounted again, which
// replays its journal as a restart would, and the directory must keep the
// promise: the old settings survive, VANTOREL.CFG exists and is the old
// file or the complete new record, with the old file's access either way,
// and an upgrade that the run announced as done is still there.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "access.h"
#include "harness.h"
#include "promise.h"
#include "volume.h"

namespace powercut {
namespace {

using faults::Call;
using faults::CleanRun;
using faults::Result;
using faults::Scratch;
using faults::Stdout;

struct FileSystem {
    const char* name;
    const char* type;
    uint64_t bytes;       // of its image: about the smallest that mkfs makes
    const char* options;  // mount options
};

void PrintTo(const FileSystem& system, std::ostream* out) {
    *out << system.name;
}

// A call that changes what the file system will hold after a restart.
bool ChangesFiles(const Call& call) {
    static const std::set<std::string> kChanging = {
        "write", "fsync", "fdatasync", "unlink", "rename", "link", "fchmod", "fchown", "fsetxattr",
    };
    if (call.name == "<stdout>")
        return false;
    if (kChanging.count(call.function) != 0)
        return true;
    // Creating the new file, and closing it once written.
    return (call.function == "open" || call.function == "close") && call.name == faults::kNew;
}

// What must hold after a cut and the restart; "" when it does.
std::string CheckAfterCut(const Scratch& scratch, const Result& result,
                          const std::string& reference, const faults::Access& access) {
    if (std::string problem = faults::CheckSurvival(scratch, reference); !problem.empty())
        return problem;
    if (faults::AccessOf(scratch.dir() / faults::kConfig) != access)
        return "VANTOREL.CFG lost the old file's mode, owner, group or attribute";
    const fs::path old = scratch.dir() / faults::kOld;
    if (faults::ReadFileState(old).bytes == faults::StandardInputs().oldBytes &&
        faults::AccessOf(old) != access)
        return "VANTOREL.OLD holds the old bytes, but lost the old file's access";
    bool announced = result.output.find(faults::kClosingHint) != std::string::npos;
    if (announced && faults::ReadFileState(scratch.dir() / faults::kConfig).bytes != reference)
        return "the run printed its closing hint, but the upgrade did not survive the cut";
    return "";
}

class PowerCut : public testing::TestWithParam<FileSystem> {
  protected:
    void SetUp() override {
        if (geteuid() != 0)
            SKIP_OR_FAIL_UNDER_CI("making and loop-mounting a file system needs root");
        volume_ = std::make_unique<Volume>(GetParam().type, GetParam().bytes, GetParam().options);
        if (!volume_->problem().empty())
            SKIP_OR_FAIL_UNDER_CI("no " + std::string(GetParam().name) +
                                  " volume: " + volume_->problem());
        scratch_ = std::make_unique<Scratch>(volume_->mountPoint() / "run");
        ASSERT_NO_FATAL_FAILURE(Prepare());
        clean_.result = scratch_->Run({}, Stdout::kFile);
        clean_.newRecord = faults::ReadFileState(scratch_->dir() / faults::kConfig).bytes;
        ASSERT_GT(clean_.result.count, 10) << "the fault library did not count the program's calls";
        ASSERT_EQ(clean_.result.status, 0) << clean_.result.output;
        ASSERT_TRUE(faults::IsCompleteNewRecord(clean_.newRecord));
        // The volume accepts being cut off at all: tried once on the clean
        // run's result, which has had time to reach the image.
        ASSERT_EQ(volume_->Sync(), "");
        if (std::string refused = volume_->Cut(); !refused.empty())
            SKIP_OR_FAIL_UNDER_CI(refused);
        ASSERT_EQ(volume_->Remount(), "");
    }

    void TearDown() override {
        scratch_.reset();
        volume_.reset();
    }

    // The inputs in place and on the image, as an installation has them
    // long before the upgrade; VANTOREL.CFG belongs to another user, as
    // under sudo, and has an attribute, so that carrying them over is among
    // the calls that are cut.
    void Prepare() {
        scratch_->Prepare();
        const fs::path config = scratch_->dir() / faults::kConfig;
        ASSERT_EQ(chown(config.c_str(), faults::kUser, faults::kUserGroup), 0);
        ASSERT_EQ(chmod(config.c_str(), 0640), 0);
        ASSERT_EQ(setxattr(config.c_str(), faults::kNoteName, faults::kNote,
                           std::strlen(faults::kNote), 0),
                  0)
            << std::strerror(errno);
        access_ = faults::AccessOf(config);
        ASSERT_EQ(volume_->Sync(), "");
    }

    // After a cut: mounts the volume again, checks the directory and counts
    // the case.
    void RestartAndCheck(const Result& result) {
        std::string problem = volume_->Remount();
        if (!problem.empty())
            problem = "cannot mount the volume again: " + problem;
        else
            problem = CheckAfterCut(*scratch_, result, clean_.newRecord, access_);
        EXPECT_EQ(problem, "") << "output:\n" << result.output;
        ++cases_;
        if (problem.empty())
            ++held_;
    }

    void Report(const char* what) {
        std::printf("%s on %s: %d cuts, %d held the promise\n", what, GetParam().name, cases_,
                    held_);
    }

    std::unique_ptr<Volume> volume_;
    std::unique_ptr<Scratch> scratch_;
    CleanRun clean_;
    faults::Access access_;  // the old file's
    int cases_ = 0;
    int held_ = 0;
};

TEST_P(PowerCut, AtEveryFileChange) {
    for (const Call& call : clean_.result.calls) {
        if (!ChangesFiles(call))
            continue;
        SCOPED_TRACE("cut just after call " + std::to_string(call.index) + ", " + call.function +
                     " " + call.name);
        ASSERT_NO_FATAL_FAILURE(Prepare());
        faults::Environment hold = faults::SignalAt(call.index, "STOP");
        hold.emplace_back("FAULT_AFTER", "1");
        int stops = 0;
        std::string cut;
        Result result = scratch_->Run(hold, Stdout::kFile, [&](pid_t pid) {
            ++stops;
            cut = volume_->Cut();
            kill(pid, SIGKILL);
        });
        ASSERT_EQ(cut, "");
        EXPECT_EQ(stops, 1) << "the run did not get as far as the call";
        RestartAndCheck(result);
    }
    Report("cut at every file change");
}

TEST_P(PowerCut, AfterTheRunHasEnded) {
    for (int delay : {0, 50, 100, 250, 500, 1000, 2000, 4000}) {
        SCOPED_TRACE("cut " + std::to_string(delay) + " ms after the run ended");
        ASSERT_NO_FATAL_FAILURE(Prepare());
        Result result = scratch_->Run({}, Stdout::kFile);
        EXPECT_TRUE(result.exited && result.status == 0) << result.output;
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        ASSERT_EQ(volume_->Cut(), "");
        RestartAndCheck(result);
    }
    Report("cut after the run ended");
}

// mkfs.xfs makes no file system below 300 MiB; the image is sparse.
INSTANTIATE_TEST_SUITE_P(
    FileSystems, PowerCut,
    testing::Values(FileSystem{"ext4", "ext4", 32u << 20, ""},
                    // Without the safety net by which ext4 writes a file's
                    // data before a rename over another file: only the
                    // program's own flush keeps the new record whole.
                    FileSystem{"ext4_noautodaalloc", "ext4", 32u << 20, "noauto_da_alloc"},
                    FileSystem{"xfs", "xfs", 300u << 20, ""}),
    [](const testing::TestParamInfo<FileSystem>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace powercut
