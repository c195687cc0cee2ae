// SPDX-License-Identifier: MIT
// The clock of the shipped program is read before the first file changes:
// a local time that cannot be had (the time zone file is a FIFO that nobody
// writes, so opening it waits for ever) holds the run up with every file
// as it was, never with VANTOREL.CFG renamed away.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <string>

#include "fixtures.h"
#include "program_runner.h"

namespace blackbox {
namespace {

TEST(Clock, ATimeZoneThatNeverArrivesHoldsTheRunBeforeAnyChange) {
    ScratchDirectory zone;
    zone.MakeFifo("zone");
    ScratchDirectory dir;
    OldRecordHeader header;
    header.scrambleFlag = 1;  // only a scrambled record takes a seed from the clock
    dir.Write("VANTOREL.CFG", OldRecord(header));
    dir.Write("UPGRADE.CFG", TemplateRecord());
    dir.Write("VANTOREL.OLD", Bytes(40, 'o'));
    const DirectoryPicture before = PictureOf(dir.path());

    const char* previous = getenv("TZ");
    const std::string saved = previous != nullptr ? previous : "";
    std::string setting = ":";
    setting += (zone.path() / "zone").string();
    setenv("TZ", setting.c_str(), 1);
    RunRequest request;
    request.directory = dir.path();
    request.timeout = std::chrono::milliseconds(1500);
    const RunResult result = ReferenceRunner().Run(request);
    if (previous != nullptr)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");

    ASSERT_TRUE(result.started) << result.problem;
    EXPECT_TRUE(result.timedOut) << "the program was to wait for its time zone";
    EXPECT_TRUE(PictureOf(dir.path()) == before) << "a file changed before the clock was read";
}

}  // namespace
}  // namespace blackbox
