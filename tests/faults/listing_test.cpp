// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// The names of a run are found in one look at the directory: whatever the
// run meets, it reads the entries of its directory once, and answers from
// that look both which names to use and whether standard output is one of
// its files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "harness.h"

namespace faults {
namespace {

// How many times the run read the entries of its directory: each
// descriptor of "." that it read with getdents64 counts once, however many
// reads the listing took.
int ListingsOf(const Result& result) {
    int listings = 0;
    bool openUnread = false;
    for (const Call& call : result.calls) {
        if (call.name != ".")
            continue;
        if (call.function == "open") {
            openUnread = call.action == "ok";
        } else if (call.function == "getdents64" && openUnread) {
            ++listings;
            openUnread = false;
        }
    }
    return listings;
}

TEST(DirectoryListing, OneRunListsItsDirectoryOnce) {
    struct Case {
        const char* what;
        Stdout out;
        // Renamed before the run (to "" removes it), and made beside it.
        const char* renamedConfig;
        const char* extra;
        // Standard output is appended to this file of the directory.
        const char* outputInto;
        int status;
    } const kCases[] = {
        {"an upgrade, output to a file", Stdout::kFile, nullptr, nullptr, nullptr, 0},
        {"an upgrade, output to a device", Stdout::kDevice, nullptr, nullptr, nullptr, 0},
        {"names in lower case", Stdout::kFile, "vantorel.cfg", "vantorel.new", nullptr, 0},
        {"no VANTOREL.CFG", Stdout::kFile, "", nullptr, nullptr, 0},
        {"two entries for VANTOREL.CFG", Stdout::kFile, nullptr, "Vantorel.Cfg", nullptr, 0},
        {"output into VANTOREL.CFG in another case", Stdout::kFile, "vantorel.cfg", nullptr,
         "vantorel.cfg", 32},
    };
    Scratch scratch;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        scratch.Prepare();
        const fs::path config = scratch.dir() / kConfig;
        if (c.renamedConfig != nullptr && c.renamedConfig[0] == '\0')
            fs::remove(config);
        else if (c.renamedConfig != nullptr)
            fs::rename(config, scratch.dir() / c.renamedConfig);
        if (c.extra != nullptr)
            WriteFile(scratch.dir() / c.extra, StandardInputs().oldBytes);
        Launch launch;
        if (c.outputInto != nullptr) {
            launch.stdoutFd = open((scratch.dir() / c.outputInto).c_str(), O_WRONLY | O_APPEND);
            ASSERT_GE(launch.stdoutFd, 0);
        }

        Result result = scratch.Run({}, c.out, {}, launch);

        if (launch.stdoutFd != -1)
            close(launch.stdoutFd);
        ASSERT_GT(result.count, 0) << "the fault library did not count the program's calls";
        EXPECT_TRUE(result.exited);
        EXPECT_EQ(result.status, c.status) << result.output;
        EXPECT_EQ(ListingsOf(result), 1);
    }
}

}  // namespace
}  // namespace faults
