// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// The names of a run are found in one look at the directory: whatever the
// run meets, it reads the entries of its directory once, and answers from
// that look both which names to use and whether standard output is one of
// its files. Only a directory that may not be read is taken as one that
// cannot be listed; any other failure to list it stops the run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "harness.h"
#include "promise.h"
#include "setups.h"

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
        {"names in lower case", Stdout::kFile, "vantorel.cfg", "vantorel.ol~", nullptr, 0},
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

// The report of a run that could not list its directory.
std::string ListingReport(int number) {
    char report[40];
    std::snprintf(report, sizeof report, "Runtime error %03d at 0002:0001.\r\n", number);
    return report;
}

// True when a call after the one at `index` opened, made, removed or
// renamed anything.
bool ActedAfter(const Result& result, long index) {
    for (const Call& call : result.calls) {
        if (call.index > index && (call.function == "open" || call.function == "unlink" ||
                                   call.function == "rename" || call.function == "link"))
            return true;
    }
    return false;
}

TEST(DirectoryListing, OnlyADirectoryThatMayNotBeReadGoesUnlisted) {
    // A stale backup in lower case beside VANTOREL.CFG: a run that took the
    // names as DOS writes them would not see it, and would make a second
    // VANTOREL.OLD beside it.
    Inputs staleInLowerCase = StandardInputs();
    staleInLowerCase.previousOld.clear();
    enum class Ends {
        kReport,    // the listing's report, and nothing else
        kVersion,   // the version, as asked
        kNoOutput,  // standard output is one of the files
        kUpgrade,   // a complete upgrade
    };
    struct Case {
        const char* what;
        // The call on "." made to fail: its function, which of them, and how.
        const char* function;
        int nth;
        const char* error;
        bool staleOld;          // the fixture has vantorel.old, not VANTOREL.OLD
        const char* argument;   // a word of the command line, or nullptr
        bool outputIntoConfig;  // standard output is appended to VANTOREL.CFG
        int status;
        Ends ends;
    } const kCases[] = {
        {"the first read of the entries fails", "getdents64", 1, "EIO", true, nullptr, false, 162,
         Ends::kReport},
        {"the second read of the entries fails, after the first gave them", "getdents64", 2, "EIO",
         true, nullptr, false, 162, Ends::kReport},
        {"no descriptor left to open the directory", "open", 1, "EMFILE", true, nullptr, false, 4,
         Ends::kReport},
        {"the directory may not be read", "open", 1, "EACCES", false, nullptr, false, 0,
         Ends::kUpgrade},
        {"--version, the first read failing", "getdents64", 1, "EIO", true, "--version", false, 0,
         Ends::kVersion},
        {"output into VANTOREL.CFG, the first read failing", "getdents64", 1, "EIO", true, nullptr,
         true, 32, Ends::kNoOutput},
    };
    Scratch scratch;
    const std::string reference = RunClean(scratch, Stdout::kFile).newRecord;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        auto prepare = [&] {
            scratch.Prepare(c.staleOld ? staleInLowerCase : StandardInputs());
            if (c.staleOld)
                WriteFile(scratch.dir() / "vantorel.old", StandardInputs().previousOld);
        };
        auto run = [&](const Environment& environment) {
            Launch launch;
            if (c.argument != nullptr)
                launch.arguments = {c.argument};
            if (c.outputIntoConfig) {
                launch.stdoutFd = open((scratch.dir() / kConfig).c_str(), O_WRONLY | O_APPEND);
                EXPECT_GE(launch.stdoutFd, 0);
            }
            Result result = scratch.Run(environment, Stdout::kFile, {}, launch);
            if (launch.stdoutFd != -1)
                close(launch.stdoutFd);
            return result;
        };
        prepare();
        const long at = IndexOf(run({}), c.function, ".", c.nth);
        ASSERT_NE(at, 0) << "the run made no such call on its directory";
        prepare();
        const Listing before = ListingOf(scratch.dir());

        Result result = run(FaultAt(at, c.error, false));

        ASSERT_TRUE(result.Failed(c.function, ".")) << "the fault did not hit";
        ASSERT_TRUE(result.exited) << "ended by signal " << result.status;
        EXPECT_EQ(result.status, c.status) << result.output;
        switch (c.ends) {
            case Ends::kReport:
                EXPECT_EQ(result.output, ListingReport(c.status));
                break;
            case Ends::kVersion:
                EXPECT_TRUE(result.output.starts_with("151TO300 ")) << result.output;
                break;
            case Ends::kNoOutput:
                EXPECT_EQ(result.output, "");
                break;
            case Ends::kUpgrade:
                EXPECT_TRUE(promise::EndsWith(result.output, kClosingHint)) << result.output;
                EXPECT_EQ(CheckPromise(scratch, result, reference), "");
                break;
        }
        if (c.ends != Ends::kUpgrade) {
            // Before any change, and before any file is opened.
            EXPECT_EQ(Difference(before, ListingOf(scratch.dir())), "");
            EXPECT_FALSE(ActedAfter(result, at))
                << "a file was opened, made, removed or renamed after the listing failed";
        }
    }
}

}  // namespace
}  // namespace faults
