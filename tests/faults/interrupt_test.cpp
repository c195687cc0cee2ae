// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// The run stopped at every call of a complete upgrade: killed outright, or
// interrupted with Ctrl-C (SIGINT), ended by SIGTERM, SIGHUP or SIGQUIT; and a
// file size limit from the shell.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <string>

#include "harness.h"
#include "promise.h"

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

// The other endings that a process can catch: SIGTERM (kill, a service
// manager, shutdown), SIGHUP (the terminal closed) and SIGQUIT (Ctrl-\ on a terminal).
// Each ends the process by that signal, and one that arrives while files
// change waits until the change is finished or undone, so VANTOREL.CFG is
// always there and no VANTOREL.NEW is left. A signal that comes too late to
// stop anything leaves the complete run's own 0.
TEST_P(Interrupts, EndingSignalsAtEveryCall) {
    struct Ending {
        const char* name;
        int number;
    } const kEndings[] = {{"TERM", SIGTERM}, {"HUP", SIGHUP}, {"QUIT", SIGQUIT}};
    Scratch scratch;
    CleanRun clean = RunClean(scratch, GetParam());
    ASSERT_GT(clean.result.count, 10);
    for (const Ending& ending : kEndings) {
        int held = 0, ended = 0;
        for (long n = 1; n <= clean.result.count; ++n) {
            scratch.Prepare();
            Result result = scratch.Run(SignalAt(n, ending.name), GetParam());
            std::string problem;
            if (result.exited) {
                problem = result.status == 0 && promise::EndsWith(result.output, kClosingHint)
                              ? CheckPromise(scratch, result, clean.newRecord)
                              : "exited with status " + std::to_string(result.status);
            } else if (result.status != ending.number) {
                problem = "ended by signal " + std::to_string(result.status);
            } else {
                ++ended;
                problem = CheckEndedBySignal(scratch, clean.newRecord);
            }
            EXPECT_EQ(problem, "") << "SIG" << ending.name << " at call " << n << "\noutput:\n"
                                   << result.output;
            if (problem.empty())
                ++held;
        }
        std::printf("SIG%s at every call: %ld points, %d held (%d ended by the signal)\n",
                    ending.name, clean.result.count, held, ended);
    }
}

INSTANTIATE_TEST_SUITE_P(Stdout, Interrupts, testing::Values(Stdout::kFile, Stdout::kDevice),
                         StdoutName);

// A file size limit set in the user's shell (ulimit -f), with the signal for
// a file grown past it left at its default action, which ends the process:
// the write past the limit must fail instead, with the runtime error report
// (101, a short write), and everything is undone.
TEST(FileSizeLimit, SetInTheShellFailsTheWriteAndUndoesTheRun) {
    Scratch scratch;
    CleanRun clean = RunClean(scratch, Stdout::kFile);
    scratch.Prepare();
    Launch launch;
    launch.shellFileLimit = 20;  // 10,240 bytes: the old record fits, the new one does not
    Result result = scratch.Run({}, Stdout::kFile, {}, launch);
    if (!result.exited) {
        FAIL() << "ended by signal " << result.status
               << ", leaving: " << CheckEndedBySignal(scratch, clean.newRecord);
    }
    EXPECT_EQ(result.status, 101);
    EXPECT_TRUE(promise::ReportMatches(result.output, 101)) << result.output;
    EXPECT_TRUE(ReadFileState(scratch.dir() / kConfig).bytes == StandardInputs().oldBytes)
        << "VANTOREL.CFG is not the old file";
    EXPECT_EQ(CheckPromise(scratch, result, clean.newRecord), "");
}

}  // namespace
}  // namespace faults
