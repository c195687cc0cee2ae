// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// The run stopped at every call of a complete upgrade: killed outright, or
// interrupted with Ctrl-C (SIGINT), ended by SIGTERM, SIGHUP or SIGQUIT; and a
// file size limit from the shell.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <string>
#include <tuple>

#include "harness.h"
#include "promise.h"

namespace faults {
namespace {

// What one signal at one call must have left: "" when the run held.
using Judge = std::string (*)(const Scratch& scratch, const Result& result,
                              const std::string& newRecord, int number);

// Nothing can be tidied up after a kill, but the old settings survive
// under one of the two names, and VANTOREL.CFG is never a torn file, nor
// missing.
std::string JudgeKilled(const Scratch& scratch, const Result& result, const std::string& newRecord,
                        int) {
    if (result.exited)
        return "exited with status " + std::to_string(result.status);
    return CheckSurvival(scratch, newRecord);
}

// Ctrl-C ends the run with status 255 and leaves the directory as the
// promise says; an interrupt while files change waits for the change to
// finish or be undone. Only a run that had already printed its closing
// hint may still end with its own 0.
std::string JudgeCtrlC(const Scratch& scratch, const Result& result, const std::string& newRecord,
                       int) {
    if (!result.exited)
        return "ended by signal " + std::to_string(result.status);
    if (result.status != 255 &&
        !(result.status == 0 && result.output.find(kClosingHint) != std::string::npos))
        return "status " + std::to_string(result.status);
    // 255 after a complete upgrade is the interrupt's own status.
    Allowances allowances;
    allowances.hintMayBeLost = true;
    return CheckPromise(scratch, result, newRecord, allowances);
}

// The other endings that a process can catch end it by that signal, and one
// that arrives while files change waits until the change is finished or
// undone, so VANTOREL.CFG is always there and no VANTOREL.NEW is left. A
// signal that comes too late to stop anything leaves the complete run's
// own 0.
std::string JudgeEnded(const Scratch& scratch, const Result& result, const std::string& newRecord,
                       int number) {
    if (result.exited) {
        return result.status == 0 && promise::EndsWith(result.output, kClosingHint)
                   ? CheckPromise(scratch, result, newRecord)
                   : "exited with status " + std::to_string(result.status);
    }
    if (result.status != number)
        return "ended by signal " + std::to_string(result.status);
    return CheckEndedBySignal(scratch, newRecord);
}

// How the run ended by `ending` is judged.
Judge JudgeOf(const Ending& ending) {
    if (ending.number == SIGKILL)
        return JudgeKilled;
    return ending.number == SIGINT ? JudgeCtrlC : JudgeEnded;
}

using Case = std::tuple<Ending, Stdout>;

std::string CaseName(const testing::TestParamInfo<Case>& param) {
    return std::string(std::get<0>(param.param).name) +
           (std::get<1>(param.param) == Stdout::kFile ? "ToAFile" : "ToADevice");
}

class Interrupts : public testing::TestWithParam<Case> {};

TEST_P(Interrupts, AtEveryCall) {
    const auto& [ending, output] = GetParam();
    Scratch scratch;
    CleanRun clean = RunClean(scratch, output);
    ASSERT_GT(clean.result.count, 10);
    int held = 0, ended = 0;
    for (long n = 1; n <= clean.result.count; ++n) {
        scratch.Prepare();
        Result result = scratch.Run(SignalAt(n, ending.name), output);
        if (!result.exited)
            ++ended;
        std::string problem = JudgeOf(ending)(scratch, result, clean.newRecord, ending.number);
        EXPECT_EQ(problem, "") << "SIG" << ending.name << " at call " << n << "\noutput:\n"
                               << result.output;
        if (problem.empty())
            ++held;
    }
    std::printf("SIG%s at every call: %ld points, %d held (%d ended by a signal)\n", ending.name,
                clean.result.count, held, ended);
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupts,
                         testing::Combine(testing::ValuesIn(kEndings),
                                          testing::Values(Stdout::kFile, Stdout::kDevice)),
                         CaseName);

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
