// SPDX-License-Identifier: MIT
// The run stopped at every call of a complete upgrade: killed outright, or
// interrupted with Ctrl-C (SIGINT).
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <string>

#include "harness.h"

namespace faults {
namespace {

std::string StdoutName(const testing::TestParamInfo<Stdout>& param) {
    return param.param == Stdout::kFile ? "ToAFile" : "ToADevice";
}

class Interrupts : public testing::TestWithParam<Stdout> {};

// Nothing can be tidied up after a kill, but the old settings survive
// under one of the two names, and VANTOREL.CFG is never a torn file, nor
// missing.
TEST_P(Interrupts, KilledAtEveryCall) {
    Scratch scratch;
    CleanRun clean = RunClean(scratch, GetParam());
    ASSERT_GT(clean.result.count, 10);
    int held = 0;
    for (long n = 1; n <= clean.result.count; ++n) {
        scratch.Prepare();
        Result result = scratch.Run(SignalAt(n, "KILL"), GetParam());
        EXPECT_FALSE(result.exited) << "call " << n;
        std::string problem = CheckSurvival(scratch, clean.newRecord);
        EXPECT_EQ(problem, "") << "killed at call " << n;
        EXPECT_TRUE(ConfigPresent(scratch)) << "killed at call " << n;
        if (problem.empty())
            ++held;
    }
    std::printf("killed at every call: %ld points, %d held\n", clean.result.count, held);
}

// Ctrl-C ends the run with status 255 and leaves the directory as the
// promise says; an interrupt while files change waits for the change to
// finish or be undone. Only a run that had already printed its closing
// hint may still end with its own 0.
TEST_P(Interrupts, CtrlCAtEveryCall) {
    Scratch scratch;
    CleanRun clean = RunClean(scratch, GetParam());
    ASSERT_GT(clean.result.count, 10);
    int held = 0;
    for (long n = 1; n <= clean.result.count; ++n) {
        scratch.Prepare();
        Result result = scratch.Run(SignalAt(n, "INT"), GetParam());
        std::string problem;
        if (!result.exited) {
            problem = "ended by signal " + std::to_string(result.status);
        } else if (result.status != 255 &&
                   !(result.status == 0 && result.output.find(kClosingHint) != std::string::npos)) {
            problem = "status " + std::to_string(result.status);
        } else {
            // 255 after a complete upgrade is the interrupt's own status.
            Allowances allowances;
            allowances.hintMayBeLost = true;
            problem = CheckPromise(scratch, result, clean.newRecord, allowances);
        }
        EXPECT_EQ(problem, "") << "Ctrl-C at call " << n << "\noutput:\n" << result.output;
        if (problem.empty())
            ++held;
    }
    std::printf("Ctrl-C at every call: %ld points, %d held\n", clean.result.count, held);
}

INSTANTIATE_TEST_SUITE_P(Stdout, Interrupts, testing::Values(Stdout::kFile, Stdout::kDevice),
                         StdoutName);

}  // namespace
}  // namespace faults
