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
        {"fsync", {"EIO", "ENOSPC"}},
        {"fdatasync", {"EIO", "ENOSPC"}},
        {"unlink", {"ENOENT", "EACCES", "EIO"}},
        {"rename", {"EACCES", "ENOSPC", "EIO"}},
        {"link", {"EACCES", "ENOSPC", "EIO"}},
        {"fchmod", {"EIO"}},
        {"fchown", {"EIO"}},
        {"flistxattr", {"EIO"}},
        {"fgetxattr", {"EIO"}},
        {"fsetxattr", {"ENOSPC", "EIO"}},
        {"fcntl", {"EAGAIN", "EIO"}},
        {"flock", {"EAGAIN", "EIO"}},
    };
    static const std::vector<std::string> kDefault = {"EIO"};
    auto found = kErrors.find(function);
    return found == kErrors.end() ? kDefault : found->second;
}

// The new file was in place before the first fault: what failed afterwards
// (the flush of the directory, the console) kept the run from saying so.
bool HintLost(const Result& result) {
    const Call* first = result.FirstFault();
    if (first == nullptr)
        return false;
    for (const Call& call : result.calls) {
        if (&call == first)
            return false;
        if (call.function == "rename" && call.name == "VANTOREL.NEW>VANTOREL.CFG" &&
            call.action == "ok")
            return true;
    }
    return false;
}

struct Tally {
    int cases = 0;
    int held = 0;
    int hintLost = 0;
    int cannotUndo = 0;
};

void Report(const char* what, const Tally& tally) {
    std::printf(
        "%s: %d cases, %d held the promise (%d complete but without the closing hint, "
        "%d where the calls that put things back were failed too)\n",
        what, tally.cases, tally.held, tally.hintLost, tally.cannotUndo);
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
            Allowances allowances;
            allowances.hintMayBeLost = HintLost(result);
            std::string problem = CheckPromise(scratch, result, clean.newRecord, allowances);
            ++tally.cases;
            if (problem.empty()) {
                ++tally.held;
                if (allowances.hintMayBeLost && result.status != 0)
                    ++tally.hintLost;
            }
            EXPECT_EQ(problem, "") << Describe(environment) << "on " << call.function << " "
                                   << call.name << "\noutput:\n"
                                   << result.output;
            EXPECT_TRUE(ConfigPresent(scratch)) << Describe(environment);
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
            // When the calls that would restore the old name or remove the
            // new file fail as well, nothing can put the directory back.
            Allowances allowances;
            allowances.hintMayBeLost = HintLost(result);
            allowances.undoMayFail = result.Failed("rename", "VANTOREL.OLD>VANTOREL.CFG");
            allowances.newMayRemain = result.Failed("unlink", "VANTOREL.NEW");
            std::string problem = CheckPromise(scratch, result, clean.newRecord, allowances);
            ++tally.cases;
            if (problem.empty()) {
                ++tally.held;
                if (allowances.hintMayBeLost && result.status != 0)
                    ++tally.hintLost;
                if (allowances.undoMayFail || allowances.newMayRemain) {
                    ++tally.cannotUndo;
                    EXPECT_EQ(CheckSurvival(scratch, clean.newRecord), "") << Describe(environment);
                }
            }
            EXPECT_EQ(problem, "") << Describe(environment) << "\noutput:\n" << result.output;
            EXPECT_TRUE(ConfigPresent(scratch)) << Describe(environment);
        }
    }
    Report("every call failing from the Nth on", tally);
}

INSTANTIATE_TEST_SUITE_P(Stdout, FaultSweep, testing::Values(Stdout::kFile, Stdout::kDevice),
                         StdoutName);

}  // namespace
}  // namespace faults
