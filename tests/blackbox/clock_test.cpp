// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// The program as it ships reads its time of day from the system clock: the
// seed of a scrambled new record is the first draw of the keystream from
// the local time of the run, to the hundredth of a second. Each run is
// timed from outside, and its seed must be one that a hundredth between the
// run's start and its end gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <set>

#include "conditions.h"
#include "file_names.h"
#include "fixtures.h"
#include "program_runner.h"

namespace blackbox {
namespace {

// Hundredths of a second since 1970.
int64_t HundredthsNow() {
    struct timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    return int64_t(now.tv_sec) * 100 + now.tv_nsec / 10000000;
}

// The seed that a time of day gives: seconds and hundredths in the upper
// half of the generator's state, hours and minutes in the lower, one step,
// then the upper half of the state below 40000.
uint32_t SeedAt(int64_t hundredths) {
    const time_t seconds = time_t(hundredths / 100);
    struct tm local = {};
    localtime_r(&seconds, &local);
    uint32_t state = (uint32_t(local.tm_sec) * 256u + uint32_t(hundredths % 100)) << 16 |
                     (uint32_t(local.tm_hour) * 256u + uint32_t(local.tm_min));
    state = state * 134775813u + 1u;
    return (state >> 16) % 40000u;
}

TEST(ShippedClock, TheSeedComesFromTheTimeOfTheRunToTheHundredth) {
    const ProgramRunner& runner = ReferenceRunner();
    if (auto why = runner.Unavailable())
        SKIP_OR_FAIL_UNDER_CI(runner.Name() + ": " + *why);
    // A run that takes in a whole hundredth 0 would also pass with the
    // hundredths dropped; three runs in a row rarely all do.
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        ScratchDirectory dir;
        OldRecordHeader header;
        header.scrambleFlag = 0x80;
        dir.Write(file_names::kConfig, OldRecord(header));
        dir.Write(file_names::kTemplate, TemplateRecord());
        RunRequest request;
        request.directory = dir.path();
        const int64_t started = HundredthsNow();
        const RunResult result = runner.Run(request);
        const int64_t ended = HundredthsNow();
        ASSERT_TRUE(result.started) << result.problem;
        ASSERT_TRUE(result.exited && result.exitStatus == 0) << result.output;
        const DirectoryPicture after = PictureOf(dir.path());
        ASSERT_TRUE(after.count(file_names::kConfig));
        const uint32_t seed = LoadU32(after.at(file_names::kConfig).content, 6);
        std::set<uint32_t> drawable;
        for (int64_t at = started; at <= ended; ++at) drawable.insert(SeedAt(at));
        EXPECT_TRUE(drawable.count(seed) == 1)
            << "seed " << seed << " is none of a time between the run's start and end ("
            << ended - started + 1 << " hundredths)";
    }
}

}  // namespace
}  // namespace blackbox
