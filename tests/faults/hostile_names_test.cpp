// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// Symbolic links standing under the program's file names: the run never
// writes outside its directory, truncates another file, or loses the old
// settings through them.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "harness.h"
#include "setups.h"

namespace faults {
namespace {

// Every file below a directory with its bytes.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
        std::string name = fs::relative(entry.path(), dir).string();
        files[name] = entry.is_regular_file() ? ReadFileState(entry.path()).bytes : "<other>";
    }
    return files;
}

TEST(HostileNames, LinksUnderTheNamesLeadNowhereElse) {
    struct Case {
        const char* link;
        const char* target;        // relative to the program's directory
        const char* targetHolds;   // what the target holds: old, template, victim, or nothing
        const char* replacedFile;  // the regular file the link stands in for, removed first
    } const kCases[] = {
        {kConfig, "../outside/settings", "old", kConfig},
        {kTemplate, "../outside/defaults", "template", kTemplate},
        {kOld, "../outside/victim", "victim", kOld},
        {kOld, "../outside", "", kOld},
        {kNew, "../outside/victim", "victim", nullptr},
        {kNew, "../outside/absent", "", nullptr},
        {kConfig, kOld, "old", kConfig},  // the only copy of the old settings is VANTOREL.OLD
        {kOld, kConfig, "", kOld},
        {kNew, kConfig, "", nullptr},
        {kTemplate, kOld, "template", kTemplate},
    };
    const Inputs& inputs = StandardInputs();
    Scratch scratch;
    CleanRun clean = RunClean(scratch, Stdout::kFile);
    const fs::path outside = scratch.root() / "outside";
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.link) + " -> " + c.target);
        scratch.Prepare();
        fs::remove_all(outside);
        fs::create_directory(outside);
        WriteFile(outside / "unrelated", "a file the program has no business with\n");
        if (c.replacedFile != nullptr)
            fs::remove(scratch.dir() / c.replacedFile);
        fs::path target = scratch.dir() / c.target;
        std::string holds = c.targetHolds;
        if (holds == "old")
            WriteFile(target, inputs.oldBytes);
        if (holds == "template")
            WriteFile(target, inputs.templateBytes);
        if (holds == "victim")
            WriteFile(target, "a victim of a careless program\n");
        fs::create_symlink(c.target, scratch.dir() / c.link);
        auto before = Snapshot(outside);

        Result result = scratch.Run({});

        EXPECT_TRUE(result.exited);
        EXPECT_TRUE(Snapshot(outside) == before) << "something outside the directory changed";
        // Read through links, as the application would.
        FileState config = ReadFileState(scratch.dir() / kConfig);
        FileState old = ReadFileState(scratch.dir() / kOld);
        EXPECT_TRUE((config.exists && config.bytes == inputs.oldBytes) ||
                    (old.exists && old.bytes == inputs.oldBytes))
            << "the old settings are lost";
        if (config.exists && config.bytes != inputs.oldBytes) {
            EXPECT_TRUE(config.bytes == clean.newRecord) << "VANTOREL.CFG is no complete record";
        }
        EXPECT_TRUE(ReadFileState(scratch.dir() / kTemplate).bytes == inputs.templateBytes)
            << "UPGRADE.CFG changed";
        EXPECT_FALSE(fs::exists(fs::symlink_status(scratch.dir() / kNew)));
    }
}

// An earlier VANTOREL.OLD that is a second name of VANTOREL.CFG itself:
// a rename between two names of one file does nothing, and the run must
// still leave no temporary name behind, whether it completes or undoes its
// change (here because a writer opened the old file just before the
// commit), and whether the names are swapped or, on a file system that
// cannot swap two names, replaced.
TEST(HardLinks, AnEarlierBackupThatIsTheOldFileLeavesNoTemporaryName) {
    const Inputs& inputs = StandardInputs();
    const Inputs noBackup = {inputs.oldBytes, inputs.templateBytes, ""};
    Scratch scratch;
    CleanRun clean = RunClean(scratch, Stdout::kFile);
    const long beforeCommit = IndexOf(clean.result, "fsync", kNew);
    ASSERT_NE(beforeCommit, 0);
    for (const bool swaps : {true, false}) {
        for (const bool writer : {false, true}) {
            SCOPED_TRACE(std::string(swaps ? "names swapped, " : "no swap, ") +
                         (writer ? "a writer just before the commit" : "a complete run"));
            scratch.Prepare(noBackup);
            const fs::path config = scratch.dir() / kConfig;
            fs::create_hard_link(config, scratch.dir() / kOld);
            Environment environment = writer ? HoldAfter(beforeCommit) : Environment{};
            if (!swaps)
                environment.emplace_back("FAULT_NO_EXCHANGE", "1");
            Result result = scratch.Run(environment, Stdout::kFile, [&](pid_t) {
                static_cast<void>(OpenForWritingWithoutWaiting(config));
            });
            ASSERT_TRUE(result.exited) << "ended by signal " << result.status;
            EXPECT_EQ(result.status, writer ? 32 : 0) << result.output;
            EXPECT_TRUE(ReadFileState(scratch.dir() / kOld).bytes == inputs.oldBytes);
            EXPECT_TRUE(ReadFileState(config).bytes ==
                        (writer ? inputs.oldBytes : clean.newRecord));
            EXPECT_FALSE(fs::exists(fs::symlink_status(scratch.dir() / kKept)))
                << "VANTOREL.OL~ was left behind";
            EXPECT_FALSE(fs::exists(fs::symlink_status(scratch.dir() / kNew)));
        }
    }
}

}  // namespace
}  // namespace faults
