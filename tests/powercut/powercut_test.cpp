// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// Real power cuts on real file systems: a complete scrambled upgrade over an
// existing VANTOREL.OLD, of a VANTOREL.CFG that belongs to another user and
// carries an extended attribute, on a small ext4 and a small xfs volume, is
// cut off without its journal being flushed, at every call of the run that
// changes a file (the process held just after that call) and at several
// moments after the run has ended. The old file is one that has long been
// on the disk, one that the application saved a moment before the run
// (written, never flushed), or one that the user running the upgrade does
// not own, under protected hard links, so that it is kept by a copy. After
// each cut the volume is mounted again, which replays its journal as a
// restart would, and the directory must keep the promise: the old settings
// survive, VANTOREL.CFG exists and is the old file or the complete new
// record, with the old file's access either way, and an upgrade that the
// run announced as done is still there. Before that, the harness checks
// what it wrote itself (own_files.h): where the volume lost that, the case
// is the harness's fault, not counted, and tried again on a fresh volume.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <tuple>

#include "access.h"
#include "cleanup.h"
#include "harness.h"
#include "own_files.h"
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

// How the old file stands when the run starts.
enum class OldFile {
    kSettled,    // long on the disk
    kJustSaved,  // written by the application a moment before, never flushed
    // Another user's, and the run an ordinary user's: under protected hard
    // links the old file cannot be given a second name and is copied.
    kNotOwned,
};

const char* NameOf(OldFile old) {
    switch (old) {
        case OldFile::kSettled:
            return "Settled";
        case OldFile::kJustSaved:
            return "JustSaved";
        case OldFile::kNotOwned:
            return "NotOwned";
    }
    return "";
}

// The user who runs the upgrade where the old file is not its own.
const faults::Identity kRunner = {23456, 23456, {23456}};

// A call that changes what the file system will hold after a restart.
bool ChangesFiles(const Call& call) {
    static const std::set<std::string> kChanging = {
        "write", "fsync", "fdatasync", "unlink", "rename", "link", "fchmod", "fchown", "fsetxattr",
    };
    if (call.name == "<stdout>")
        return false;
    if (kChanging.count(call.function) != 0)
        return true;
    // Creating the new file or the copy of the old one, and closing it once
    // written.
    return (call.function == "open" || call.function == "close") &&
           (call.name == faults::kNew || call.name == faults::kKept);
}

// True when the run itself made a call that changes UPGRADE.CFG, which it
// only ever reads: what became of that file is then the program's doing.
bool RunChangedTheTemplate(const Result& result) {
    for (const Call& call : result.calls)
        if (ChangesFiles(call) && call.name.find(faults::kTemplate) != std::string::npos)
            return true;
    return false;
}

// What must hold after a cut and the restart; "" when it does.
// The access is not judged where the run could not give the new files the
// old file's owner (`access` unset).
std::string CheckAfterCut(const Scratch& scratch, const Result& result,
                          const std::string& reference,
                          const std::optional<faults::Access>& access) {
    if (std::string problem = faults::CheckSurvival(scratch, reference); !problem.empty()) {
        const std::string& oldBytes = faults::StandardInputs().oldBytes;
        return problem + "\n  " + Describe(scratch.dir() / faults::kConfig, oldBytes, reference) +
               "\n  " + Describe(scratch.dir() / faults::kOld, oldBytes, reference);
    }
    bool announced = result.output.find(faults::kClosingHint) != std::string::npos;
    if (announced && faults::ReadFileState(scratch.dir() / faults::kConfig).bytes != reference)
        return "the run printed its closing hint, but the upgrade did not survive the cut: " +
               Describe(scratch.dir() / faults::kConfig, faults::StandardInputs().oldBytes,
                        reference);
    if (!access)
        return "";
    if (faults::AccessOf(scratch.dir() / faults::kConfig) != *access)
        return "VANTOREL.CFG lost the old file's mode, owner, group or attribute";
    const fs::path old = scratch.dir() / faults::kOld;
    if (faults::ReadFileState(old).bytes == faults::StandardInputs().oldBytes &&
        faults::AccessOf(old) != *access)
        return "VANTOREL.OLD holds the old bytes, but lost the old file's access";
    return "";
}

// The verdict on one cut. A case that the harness failed says nothing about
// the program.
struct Verdict {
    std::string harness;  // how what the harness wrote did not survive, or ""
    std::string program;  // how the program broke its promise, or ""
};

class PowerCut : public testing::TestWithParam<std::tuple<FileSystem, OldFile>> {
  protected:
    const FileSystem& System() const { return std::get<0>(GetParam()); }
    OldFile Old() const { return std::get<1>(GetParam()); }

    void SetUp() override {
        SKIP_UNLESS_ROOT("loop-mounting a file system image");
        if (Old() == OldFile::kNotOwned) {
            hardLinks_ =
                std::make_unique<test_support::ScopedSysctl>("fs.protected_hardlinks", "1");
            if (!hardLinks_->problem().empty())
                SKIP_OR_FAIL_UNDER_CI("fs.protected_hardlinks cannot be set: " +
                                      hardLinks_->problem());
            launch_.as = kRunner;
        }
        if (std::string refused = MakeVolume(); !refused.empty())
            SKIP_OR_FAIL_UNDER_CI(refused);
        ASSERT_NO_FATAL_FAILURE(Prepare());
        clean_.result = scratch_->Run({}, Stdout::kFile, {}, launch_);
        clean_.newRecord = faults::ReadFileState(scratch_->dir() / faults::kConfig).bytes;
        ASSERT_GT(clean_.result.count, 10) << "the fault library did not count the program's calls";
        ASSERT_EQ(clean_.result.status, 0) << clean_.result.output;
        ASSERT_TRUE(faults::IsCompleteNewRecord(clean_.newRecord));
        if (Old() == OldFile::kNotOwned) {
            // Kept by a copy, which has the old file's last write time.
            struct stat old;
            ASSERT_EQ(stat((scratch_->dir() / faults::kOld).c_str(), &old), 0);
            EXPECT_EQ(old.st_mtim.tv_sec, oldWritten_.tv_sec);
            EXPECT_EQ(old.st_mtim.tv_nsec, oldWritten_.tv_nsec);
        }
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
        hardLinks_.reset();
    }

    // A fresh volume with the run's directory on it, in place of any
    // earlier one. "" or why there is none.
    std::string MakeVolume() {
        scratch_.reset();
        volume_.reset();
        volume_ = std::make_unique<Volume>(System().type, System().bytes, System().options);
        if (!volume_->problem().empty())
            return "no " + std::string(System().name) + " volume: " + volume_->problem();
        scratch_ = std::make_unique<Scratch>(volume_->mountPoint() / "run");
        if (Old() == OldFile::kNotOwned) {
            // The runner reaches the directory (Prepare lets it write
            // there); the old file it may only read.
            for (const fs::path& path :
                 {volume_->mountPoint().parent_path(), volume_->mountPoint()})
                if (chmod(path.c_str(), 0755) != 0)
                    return "chmod " + path.string() + ": " + std::strerror(errno);
        }
        return "";
    }

    // The inputs in place and on the image, as an installation has them
    // long before the upgrade; VANTOREL.CFG belongs to another user, as
    // under sudo, and has an attribute, so that carrying them over is among
    // the calls that are cut.
    void Prepare() {
        scratch_->Prepare();
        if (Old() == OldFile::kNotOwned) {
            ASSERT_EQ(chmod(scratch_->dir().c_str(), 0777), 0);
        }
        const fs::path config = scratch_->dir() / faults::kConfig;
        ASSERT_EQ(chown(config.c_str(), faults::kUser, faults::kUserGroup), 0);
        ASSERT_EQ(chmod(config.c_str(), Old() == OldFile::kNotOwned ? 0644 : 0640), 0);
        ASSERT_EQ(setxattr(config.c_str(), faults::kNoteName, faults::kNote,
                           std::strlen(faults::kNote), 0),
                  0)
            << std::strerror(errno);
        // Not the owner, the runner cannot give the new files the old one's.
        if (Old() != OldFile::kNotOwned)
            access_ = faults::AccessOf(config);
        struct stat status;
        ASSERT_EQ(stat(config.c_str(), &status), 0);
        oldWritten_ = status.st_mtim;
        ASSERT_EQ(volume_->Sync(), "");
        own_ = NoteOwnFiles(scratch_->dir());
        ASSERT_TRUE(own_.upgrade && own_.earlierBackup)
            << "the harness cannot tell the files it wrote";
        if (Old() == OldFile::kJustSaved) {
            // Saved again by the application, as a plain write: its data is
            // in memory only, and on ext4 and xfs not even placed yet.
            const std::string& bytes = faults::StandardInputs().oldBytes;
            int fd = open(config.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
            ASSERT_GE(fd, 0) << std::strerror(errno);
            ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
            ASSERT_EQ(close(fd), 0);
        }
    }

    // After a cut: mounts the volume again and judges first what the
    // harness wrote, then what the program left.
    Verdict RestartAndJudge(const Result& result) {
        Verdict verdict;
        if (std::string problem = volume_->Remount(); !problem.empty()) {
            verdict.harness = "cannot mount the volume again: " + problem;
            return verdict;
        }
        if (std::string lost = CheckOwnFiles(scratch_->dir(), own_, faults::StandardInputs());
            !lost.empty()) {
            if (!RunChangedTheTemplate(result)) {
                verdict.harness = lost + " (" + volume_->device() + ")";
                return verdict;
            }
            verdict.program = "the run changed UPGRADE.CFG: " + lost;
        } else {
            verdict.program = CheckAfterCut(*scratch_, result, clean_.newRecord, access_);
        }
        if (!verdict.program.empty())
            verdict.program += "\noutput:\n" + result.output;
        return verdict;
    }

    // Runs one case (`cut` prepares, runs, cuts and judges it) and counts
    // its verdict on the program. A case that the harness failed is not
    // counted: it is tried again on a fresh volume, and fails the test as
    // the harness's fault where the harness fails it again.
    void Judge(const std::function<void(Verdict&)>& cut) {
        Verdict first;
        cut(first);
        if (HasFatalFailure() || first.harness.empty()) {
            Count(first);
            return;
        }
        ++harnessFaults_;
        std::printf("the harness failed, not the program (%s); tried again on a fresh volume\n",
                    first.harness.c_str());
        if (std::string refused = MakeVolume(); !refused.empty())
            FAIL() << "the harness failed: " << first.harness
                   << "; and no fresh volume could be made: " << refused;
        Verdict second;
        cut(second);
        if (HasFatalFailure())
            return;
        if (!second.harness.empty()) {
            ADD_FAILURE() << "the harness failed, not the program, on two volumes: "
                          << first.harness << "; then on a fresh volume: " << second.harness;
            return;
        }
        Count(second);
    }

    void Count(const Verdict& verdict) {
        if (HasFatalFailure())
            return;
        EXPECT_EQ(verdict.program, "");
        ++cases_;
        if (verdict.program.empty())
            ++held_;
    }

    void Report(const char* what) {
        std::printf("%s on %s, old file %s: %d cuts, %d held the promise", what, System().name,
                    NameOf(Old()), cases_, held_);
        if (harnessFaults_ != 0)
            std::printf("; %d cuts failed by the harness and tried again", harnessFaults_);
        std::printf("\n");
    }

    std::unique_ptr<test_support::ScopedSysctl> hardLinks_;
    std::unique_ptr<Volume> volume_;
    std::unique_ptr<Scratch> scratch_;
    faults::Launch launch_;
    CleanRun clean_;
    std::optional<faults::Access> access_;  // the old file's, where it is to be kept
    struct timespec oldWritten_ = {};       // the old file's last write time
    OwnFiles own_;                          // what the harness wrote for the case
    int cases_ = 0;
    int held_ = 0;
    int harnessFaults_ = 0;
};

TEST_P(PowerCut, AtEveryFileChange) {
    for (const Call& call : clean_.result.calls) {
        if (!ChangesFiles(call))
            continue;
        SCOPED_TRACE("cut just after call " + std::to_string(call.index) + ", " + call.function +
                     " " + call.name);
        ASSERT_NO_FATAL_FAILURE(Judge([&](Verdict& verdict) {
            ASSERT_NO_FATAL_FAILURE(Prepare());
            faults::Environment hold = faults::SignalAt(call.index, "STOP");
            hold.emplace_back("FAULT_AFTER", "1");
            int stops = 0;
            std::string cut;
            Result result = scratch_->Run(
                hold, Stdout::kFile,
                [&](pid_t pid) {
                    ++stops;
                    cut = volume_->Cut();
                    kill(pid, SIGKILL);
                },
                launch_);
            ASSERT_EQ(cut, "");
            EXPECT_EQ(stops, 1) << "the run did not get as far as the call";
            verdict = RestartAndJudge(result);
        }));
    }
    Report("cut at every file change");
}

TEST_P(PowerCut, AfterTheRunHasEnded) {
    for (int delay : {0, 50, 100, 250, 500, 1000, 2000, 4000, 8000}) {
        SCOPED_TRACE("cut " + std::to_string(delay) + " ms after the run ended");
        ASSERT_NO_FATAL_FAILURE(Judge([&](Verdict& verdict) {
            ASSERT_NO_FATAL_FAILURE(Prepare());
            Result result = scratch_->Run({}, Stdout::kFile, {}, launch_);
            EXPECT_TRUE(result.exited && result.status == 0) << result.output;
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            ASSERT_EQ(volume_->Cut(), "");
            verdict = RestartAndJudge(result);
        }));
    }
    Report("cut after the run ended");
}

// mkfs.xfs makes no file system below 300 MiB; the image is sparse.
INSTANTIATE_TEST_SUITE_P(
    FileSystems, PowerCut,
    testing::Combine(testing::Values(FileSystem{"ext4", "ext4", 32u << 20, ""},
                                     // Without the safety net by which ext4 writes a
                                     // file's data before a rename over another file:
                                     // only the program's own flushes keep the files whole.
                                     FileSystem{"ext4_noautodaalloc", "ext4", 32u << 20,
                                                "noauto_da_alloc"},
                                     FileSystem{"xfs", "xfs", 300u << 20, ""}),
                     testing::Values(OldFile::kSettled, OldFile::kJustSaved, OldFile::kNotOwned)),
    [](const testing::TestParamInfo<PowerCut::ParamType>& param) {
        return std::string(std::get<0>(param.param).name) + "_" + NameOf(std::get<1>(param.param));
    });

}  // namespace
}  // namespace powercut
