// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// Every file and console call of a complete upgrade made to fail in turn:
// once, with each error that call can realistically meet, then with every
// call from it on failing. After each case the old settings must be intact
// and the run must not claim an upgrade that did not happen.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "harness.h"

namespace faults {
namespace {

const std::vector<std::string>& ErrorsFor(const std::string& function) {
    static const std::map<std::string, std::vector<std::string>> kErrors = {
        {"open", {"ENOENT", "EACCES", "EMFILE", "EIO"}},
        {"read", {"EIO", "SHORT"}},
        {"write", {"ENOSPC", "EIO", "SHORT"}},
        {"close", {"EIO"}},
        {"fstat", {"EACCES", "EIO"}},
        {"stat", {"ENOENT", "EACCES", "EIO"}},
        {"lstat", {"ENOENT", "EIO"}},
        // EINVAL: a file, or a directory, that the file system cannot flush.
        {"fsync", {"EIO", "ENOSPC", "EINVAL"}},
        {"fdatasync", {"EIO", "ENOSPC", "EINVAL"}},
        {"unlink", {"ENOENT", "EACCES", "EIO"}},
        {"rename", {"EACCES", "ENOSPC", "EIO"}},
        // EPERM, ENOTSUP: a file system without hard links (FAT, some FUSE
        // and network mounts); EXDEV, EMLINK: other refusals of a link.
        {"link", {"EEXIST", "EPERM", "ENOTSUP", "EXDEV", "EMLINK", "EACCES", "ENOSPC", "EIO"}},
        {"fcntl", {"EAGAIN", "EIO"}},
        {"flock", {"EAGAIN", "EIO"}},
        {"fchmod", {"EPERM", "ENOTSUP", "EIO"}},
        {"fchown", {"EPERM", "EINVAL", "EIO"}},
        {"flistxattr", {"ENOTSUP", "ERANGE", "EIO"}},
        // ENODATA: the attribute went away after the list was read.
        {"fgetxattr", {"ENODATA", "ENOTSUP", "ERANGE", "EIO"}},
        {"fsetxattr", {"ENOTSUP", "EPERM", "ENOSPC", "EIO"}},
    };
    static const std::vector<std::string> kDefault = {"EIO"};
    auto found = kErrors.find(function);
    return found == kErrors.end() ? kDefault : found->second;
}

// The new file was in place before the first fault: the run may end with
// that fault's report instead of the closing hint (the console failed, or
// the flush of the directory).
bool HintLost(const Result& result) {
    return result.FirstFault() != nullptr && result.CommittedBeforeFault();
}

struct Tally {
    int cases = 0;
    int held = 0;
    int hintLost = 0;
    int newLeft = 0;  // a VANTOREL.NEW stayed
    int oldLeft = 0;  // the run's VANTOREL.OLD stayed beside the old VANTOREL.CFG

    // Counts one case, which found `problem` ("" when the promise held);
    // true when it held.
    bool Count(const std::string& problem, const Allowances& allowances, const Result& result) {
        ++cases;
        if (!problem.empty())
            return false;
        ++held;
        if (allowances.hintMayBeLost && result.status != 0)
            ++hintLost;
        return true;
    }
};

void Report(const char* what, const Tally& tally) {
    std::printf(
        "%s: %d cases, %d held the promise (%d failed after the new file was in place; "
        "where a removal or a look was failed too, %d left VANTOREL.NEW and %d left the kept "
        "old file)\n",
        what, tally.cases, tally.held, tally.hintLost, tally.newLeft, tally.oldLeft);
}

std::string StdoutName(const testing::TestParamInfo<Stdout>& param) {
    return param.param == Stdout::kFile ? "ToAFile" : "ToADevice";
}

class FaultSweep : public testing::TestWithParam<Stdout> {};

TEST_P(FaultSweep, EachCallFailingOnce) {
    Scratch scratch;
    CleanRun clean = RunClean(scratch, GetParam());
    ASSERT_GT(clean.result.count, 10) << "the fault library did not count the program's calls; "
                                         "is the program linked dynamically?";
    ASSERT_EQ(clean.result.status, 0);
    ASSERT_TRUE(IsCompleteNewRecord(clean.newRecord));
    Tally tally;
    for (const Call& call : clean.result.calls) {
        for (const std::string& error : ErrorsFor(call.function)) {
            Environment environment = FaultAt(call.index, error, false);
            scratch.Prepare();
            Result result = scratch.Run(environment, GetParam());
            // A VANTOREL.NEW whose one removal the system refused stays.
            Allowances allowances;
            allowances.hintMayBeLost = HintLost(result);
            allowances.newMayRemain = result.Failed("unlink", kNew);
            // So does the earlier backup under VANTOREL.OL~ when the run was
            // told that no VANTOREL.OLD stood there to be told by.
            allowances.leftoversMayRemain =
                (result.CommittedBeforeFault() &&
                 (call.function == "lstat" || call.function == "fstat" ||
                  call.function == "fcntl")) ||
                (call.function == "open" && call.name == kOld && error == "ENOENT");
            std::string problem = CheckPromise(scratch, result, clean.newRecord, allowances);
            tally.Count(problem, allowances, result);
            EXPECT_EQ(problem, "") << Describe(environment) << "on " << call.function << " "
                                   << call.name << "\noutput:\n"
                                   << result.output;
        }
    }
    Report("each call failing once", tally);
}

TEST_P(FaultSweep, EveryCallFailingFromTheNthOn) {
    Scratch scratch;
    CleanRun clean = RunClean(scratch, GetParam());
    ASSERT_GT(clean.result.count, 10);
    Tally tally;
    for (long n = 1; n <= clean.result.count; ++n) {
        for (const char* error : {"ENOENT", "EACCES", "ENOSPC", "EIO", "SHORT"}) {
            Environment environment = FaultAt(n, error, true);
            scratch.Prepare();
            Result result = scratch.Run(environment, GetParam());
            // When the calls that would remove VANTOREL.NEW or the kept old
            // file fail as well, that file stays: a VANTOREL.NEW whose
            // removal was failed, the old bytes kept (by a second name or a
            // copy) before the failures began, under VANTOREL.OL~ or, once
            // the commit had moved it, VANTOREL.OLD. VANTOREL.CFG, left in
            // place until the new record replaces it in one step, is never
            // missing.
            Allowances allowances;
            allowances.hintMayBeLost = HintLost(result);
            // Once the names are swapped, VANTOREL.NEW is the old file's and
            // VANTOREL.OL~ the older backup's, until they are removed. A
            // VANTOREL.NEW whose look failed is not known to be the run's own
            // (another program may have saved over the new record) and stays.
            allowances.newMayRemain = result.Failed("unlink", kNew) ||
                                      result.Failed("lstat", kNew) ||
                                      result.Failed("fstat", kNew) || result.CommittedBeforeFault();
            allowances.keptMayRemain =
                result.SucceededBeforeFault("link", std::string(kConfig) + ">" + kKept) ||
                result.SucceededBeforeFault("open", kKept);
            allowances.oldMayRemain = result.Failed("unlink", kOld) || result.BackupReplaced();
            std::string problem = CheckPromise(scratch, result, clean.newRecord, allowances);
            if (tally.Count(problem, allowances, result)) {
                const std::string& oldBytes = StandardInputs().oldBytes;
                if (fs::exists(fs::symlink_status(scratch.dir() / kNew)))
                    ++tally.newLeft;
                if (ReadFileState(scratch.dir() / kConfig).bytes == oldBytes &&
                    (ReadFileState(scratch.dir() / kOld).bytes == oldBytes ||
                     ReadFileState(scratch.dir() / kKept).bytes == oldBytes))
                    ++tally.oldLeft;
                if (allowances.newMayRemain || allowances.oldMayRemain ||
                    allowances.keptMayRemain) {
                    EXPECT_EQ(CheckSurvival(scratch, clean.newRecord), "") << Describe(environment);
                }
            }
            EXPECT_EQ(problem, "") << Describe(environment) << "\noutput:\n" << result.output;
        }
    }
    Report("every call failing from the Nth on", tally);
}

INSTANTIATE_TEST_SUITE_P(Stdout, FaultSweep, testing::Values(Stdout::kFile, Stdout::kDevice),
                         StdoutName);

}  // namespace
}  // namespace faults
