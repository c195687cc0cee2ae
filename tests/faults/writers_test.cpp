// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// Other processes that change the files without asking for a lock: a second
// run after the template was replaced by a rename, and a program that holds
// VANTOREL.CFG open for writing or opens it while a run changes files.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "harness.h"
#include "promise.h"
#include "setups.h"

namespace faults {
namespace {

// Moments at which a run is held, just after a call of a clean run.
struct Moment {
    const char* name;
    const char* function;
    const char* file;
    bool leased;  // VANTOREL.CFG is held under a lease by then
} const kMoments[] = {
    {"the directory just held", "flock", ".", false},
    {"the claim made", "fsync", kConfig, true},
    {"the old file linked", "link", "VANTOREL.CFG>VANTOREL.OL~", true},
    {"the new file written", "fsync", kNew, true},
};

// While one run is held, UPGRADE.CFG is replaced by a rename, so that the
// lock on the template that the held run has is not on the file that a
// second run opens; the second run must still be kept out.
TEST(TemplateReplaced, ASecondRunChangesNothingWhileTheFirstIsHeld) {
    Scratch scratch;
    CleanRun clean = RunClean(scratch, Stdout::kFile);
    for (const Moment& moment : kMoments) {
        SCOPED_TRACE(moment.name);
        const long at = IndexOf(clean.result, moment.function, moment.file);
        ASSERT_NE(at, 0);
        scratch.Prepare();
        int secondStatus = -1;
        std::string secondOutput, change;
        Result first = scratch.Run(HoldAfter(at), Stdout::kFile, [&](pid_t) {
            const fs::path replacement = scratch.root() / "template";
            WriteFile(replacement, StandardInputs().templateBytes);
            ASSERT_EQ(rename(replacement.c_str(), (scratch.dir() / kTemplate).c_str()), 0);
            const Listing held = ListingOf(scratch.dir());
            int gate[2];
            ASSERT_EQ(pipe(gate), 0);
            pid_t second = scratch.Start({}, "second", gate);
            close(gate[0]);
            close(gate[1]);
            int status = 0;
            ASSERT_EQ(waitpid(second, &status, 0), second);
            secondStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
            secondOutput = ReadAll(scratch.root() / "second.out");
            change = Difference(held, ListingOf(scratch.dir()));
        });
        EXPECT_EQ(secondStatus, 32) << secondOutput;
        EXPECT_TRUE(promise::EndsWith(secondOutput, "Runtime error 032 at 0010:0001.\r\n"))
            << secondOutput;
        EXPECT_EQ(change, "") << "the second run changed files";
        EXPECT_EQ(CheckPromise(scratch, first, clean.newRecord), "");
        std::printf("held with %s: the first run ended with status %d\n", moment.name,
                    first.status);
    }
}

// A directory that may be written and searched but not read (0311) cannot
// be locked: the template's lock is the only guard between runs there, and
// a template replaced by a rename leaves it on a file that a later run does
// not open. Two more runs started while the first is held at each moment
// of its change may then both go ahead; whichever completes, the old
// settings survive, and no more than one run says it is done.
TEST(TemplateReplaced, InADirectoryThatCannotBeReadThreeRunsKeepTheOldSettings) {
    SKIP_UNLESS_ROOT("runs of an ordinary user, to whom a 0311 directory is unreadable");
    Scratch scratch;
    CleanRun clean = RunClean(scratch, Stdout::kFile);
    const Inputs& inputs = StandardInputs();
    const Launch launch = CopyProgram(scratch, kRunnerIdentity);
    for (const Moment& moment : kMoments) {
        SCOPED_TRACE(moment.name);
        const long at = IndexOf(clean.result, moment.function, moment.file);
        ASSERT_NE(at, 0);
        scratch.Prepare();
        GiveTo(scratch.dir(), kRunner, kRunnerGroup);
        int done = 0;
        std::string outputs;
        Result first;
        {
            TemporaryMode unreadable(scratch.dir(), 0311);
            first = scratch.Run(
                HoldAfter(at), Stdout::kFile,
                [&](pid_t) {
                    const fs::path replacement = scratch.root() / "template";
                    WriteFile(replacement, inputs.templateBytes);
                    ASSERT_EQ(rename(replacement.c_str(), (scratch.dir() / kTemplate).c_str()), 0);
                    int gate[2];
                    ASSERT_EQ(pipe(gate), 0);
                    const pid_t others[] = {scratch.Start({}, "second", gate, launch),
                                            scratch.Start({}, "third", gate, launch)};
                    close(gate[0]);
                    close(gate[1]);
                    for (pid_t other : others) {
                        int status = 0;
                        ASSERT_EQ(waitpid(other, &status, 0), other);
                        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
                    }
                    for (const char* tag : {"second", "third"}) {
                        const std::string output =
                            ReadAll(scratch.root() / (std::string(tag) + ".out"));
                        done += promise::EndsWith(output, kClosingHint) ? 1 : 0;
                        outputs += std::string(tag) + ":\n" + output;
                    }
                },
                launch);
        }
        ASSERT_TRUE(first.exited) << "ended by signal " << first.status;
        done += promise::EndsWith(first.output, kClosingHint) ? 1 : 0;
        outputs += "first:\n" + first.output;
        const FileState config = ReadFileState(scratch.dir() / kConfig);
        const FileState old = ReadFileState(scratch.dir() / kOld);
        EXPECT_LE(done, 1) << outputs;
        if (config.bytes == inputs.oldBytes) {
            EXPECT_EQ(done, 0) << outputs;
        } else {
            EXPECT_TRUE(config.bytes == clean.newRecord) << "VANTOREL.CFG is neither record";
            EXPECT_TRUE(old.bytes == inputs.oldBytes)
                << "the new record is in place, but VANTOREL.OLD is not the old file\n"
                << outputs;
        }
        EXPECT_FALSE(fs::exists(fs::symlink_status(scratch.dir() / kNew))) << outputs;
    }
}

// A process that holds a file open for writing, without a lock, until it
// is ended.
class Writer {
  public:
    Writer(const fs::path& path, int flags) {
        int ready[2];
        if (pipe(ready) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            int fd = open(path.c_str(), flags);
            char result = fd >= 0 ? 'y' : 'n';
            if (write(ready[1], &result, 1) != 1)
                _exit(1);
            for (;;) pause();
        }
        close(ready[1]);
        char result = 'n';
        opened_ = read(ready[0], &result, 1) == 1 && result == 'y';
        close(ready[0]);
    }
    ~Writer() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    bool opened() const { return opened_; }

  private:
    pid_t pid_ = -1;
    bool opened_ = false;
};

// A file that another program has open for writing is not read: the run
// stops at its first open, as for a file it cannot open.
TEST(UnlockedWriter, HoldingTheOldFileOpenStopsTheRunBeforeAnyChange) {
    struct Case {
        const char* name;
        int flags;
    } const kCases[] = {{"read and write", O_RDWR}, {"write only", O_WRONLY}};
    Scratch scratch;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        scratch.Prepare();
        const Listing before = ListingOf(scratch.dir());
        Writer writer(scratch.dir() / kConfig, c.flags);
        ASSERT_TRUE(writer.opened());
        Result result = scratch.Run({});
        EXPECT_TRUE(result.exited) << "ended by signal " << result.status;
        EXPECT_EQ(result.status, 0);
        EXPECT_TRUE(promise::EndsWith(result.output, "VANTOREL.CFG could not be found\r\n"))
            << result.output;
        EXPECT_EQ(Difference(before, ListingOf(scratch.dir())), "");
    }
}

// A program that opens VANTOREL.CFG for writing while the run changes
// files breaks its lease: without a wait, its open is refused, and the run
// undoes the change at the commit, since the writer may try again and
// would then write into VANTOREL.OLD.
TEST(UnlockedWriter, OpeningTheOldFileWhileTheRunChangesFilesUndoesTheChange) {
    Scratch scratch;
    CleanRun clean = RunClean(scratch, Stdout::kFile);
    for (const Moment& moment : kMoments) {
        if (!moment.leased)
            continue;
        SCOPED_TRACE(moment.name);
        const long at = IndexOf(clean.result, moment.function, moment.file);
        ASSERT_NE(at, 0);
        scratch.Prepare();
        int error = 0;
        Result result = scratch.Run(HoldAfter(at), Stdout::kFile, [&](pid_t) {
            error = OpenForWritingWithoutWaiting(scratch.dir() / kConfig);
        });
        EXPECT_EQ(error, EWOULDBLOCK) << "the writer's open: " << std::strerror(error);
        EXPECT_TRUE(result.exited) << "ended by signal " << result.status;
        EXPECT_EQ(result.status, 32) << result.output;
        EXPECT_TRUE(promise::EndsWith(result.output, "Runtime error 032 at 0017:0003.\r\n"))
            << result.output;
        EXPECT_EQ(CheckPromise(scratch, result, clean.newRecord), "");
        EXPECT_TRUE(ReadFileState(scratch.dir() / kOld).bytes == StandardInputs().previousOld)
            << "the earlier VANTOREL.OLD changed";
    }
}

// What another program does to VANTOREL.CFG while the run changes files,
// as the application and the tools beside it do.
enum class Action {
    kSaveByRename,  // writes a file of its own and renames it over VANTOREL.CFG
    kWrite,         // opens it for writing, truncating, and writes
    kTruncate,      // cuts it short by its name
    kMap,           // opens it for reading and writing and changes it through a mapping
};

constexpr char kSaved[] = "saved by the application";
constexpr off_t kCutTo = 100;
constexpr char kMapped[] = "MAPPED";

// What VANTOREL.CFG holds once the action has acted on `before`, the bytes
// of the file that stood under the name when it acted.
std::string AfterAction(Action action, const std::string& before) {
    switch (action) {
        case Action::kSaveByRename:
        case Action::kWrite:
            return kSaved;
        case Action::kTruncate:
            return before.substr(0, kCutTo);
        case Action::kMap:
            return kMapped + before.substr(sizeof kMapped - 1);
    }
    return "";
}

// Acts on the file under `path` in this process, blocking as the
// application would: 0 when it succeeded, otherwise what failed.
int Act(Action action, const fs::path& path, const fs::path& spare) {
    switch (action) {
        case Action::kSaveByRename: {
            WriteFile(spare, kSaved);
            return rename(spare.c_str(), path.c_str()) == 0 ? 0 : 1;
        }
        case Action::kWrite: {
            int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
            if (fd < 0)
                return 2;
            bool written = write(fd, kSaved, sizeof kSaved - 1) == sizeof kSaved - 1;
            return close(fd) == 0 && written ? 0 : 3;
        }
        case Action::kTruncate:
            return truncate(path.c_str(), kCutTo) == 0 ? 0 : 4;
        case Action::kMap: {
            int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
            if (fd < 0)
                return 5;
            void* map =
                mmap(nullptr, sizeof kMapped - 1, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            close(fd);
            if (map == MAP_FAILED)
                return 6;
            std::memcpy(map, kMapped, sizeof kMapped - 1);
            return msync(map, sizeof kMapped - 1, MS_SYNC) == 0 &&
                           munmap(map, sizeof kMapped - 1) == 0
                       ? 0
                       : 7;
        }
    }
    return 8;
}

// While the run is held at each moment of the change, another program acts
// on VANTOREL.CFG. Before the new record has taken the name, the run must
// see it, undo its change and say so, and the other program's bytes are
// VANTOREL.CFG; after, the run completes, and the other program acted on
// the new record. Either way nothing of the other program's is lost, and
// the older backup is where it was unless the upgrade stands.
TEST(AnotherProgram, ActingOnTheOldFileDuringTheChangeIsNeverLost) {
    struct Point {
        const char* name;
        const char* function;
        std::string file;
        bool committed;  // the new record has taken the name
    };
    const Point kPoints[] = {
        {"the old file flushed", "fsync", kConfig, false},
        {"the old file linked", "link", std::string(kConfig) + ">" + kKept, false},
        {"the new file written", "fsync", kNew, false},
        {"the older backup swapped out", "rename", std::string(kKept) + ">" + kOld, false},
        {"the new record swapped in", "rename", std::string(kNew) + ">" + kConfig, true},
    };
    const struct {
        const char* name;
        Action action;
    } kActions[] = {
        {"a save by rename", Action::kSaveByRename},
        {"a write", Action::kWrite},
        {"a truncation", Action::kTruncate},
        {"a change through a mapping", Action::kMap},
    };
    Scratch scratch;
    CleanRun clean = RunClean(scratch, Stdout::kFile);
    const Inputs& inputs = StandardInputs();
    for (const Point& point : kPoints) {
        const long at = IndexOf(clean.result, point.function, point.file);
        ASSERT_NE(at, 0) << point.name;
        for (const auto& [actionName, action] : kActions) {
            SCOPED_TRACE(std::string(actionName) + " after " + point.name);
            scratch.Prepare();
            const fs::path config = scratch.dir() / kConfig;
            pid_t other = -1;
            int renamed = -1;
            Result result = scratch.Run(HoldAfter(at), Stdout::kFile, [&](pid_t) {
                // A save by rename waits for no one: it is done before the
                // run goes on.
                if (action == Action::kSaveByRename) {
                    renamed = Act(action, config, scratch.root() / "save");
                    return;
                }
                // The lease on the old file is broken before the run goes on,
                // as by an open that does not wait; the program's own open
                // then waits until the run lets go of the file.
                static_cast<void>(OpenForWritingWithoutWaiting(config));
                other = fork();
                if (other == 0)
                    _exit(Act(action, config, scratch.root() / "save"));
            });
            if (action == Action::kSaveByRename) {
                EXPECT_EQ(renamed, 0) << "the save by rename failed";
            } else {
                ASSERT_GT(other, 0);
                int otherStatus = 0;
                ASSERT_EQ(waitpid(other, &otherStatus, 0), other);
                EXPECT_TRUE(WIFEXITED(otherStatus) && WEXITSTATUS(otherStatus) == 0)
                    << "the other program failed: " << otherStatus;
            }
            ASSERT_TRUE(result.exited) << "ended by signal " << result.status;
            const std::string acted = point.committed ? clean.newRecord : inputs.oldBytes;
            EXPECT_TRUE(ReadFileState(config).bytes == AfterAction(action, acted))
                << "VANTOREL.CFG is not what the other program left: "
                << ReadFileState(config).bytes.size() << " bytes";
            if (point.committed && action == Action::kSaveByRename) {
                // Another file under VANTOREL.CFG just after the swap: the
                // run cannot show that the name is its new record, and takes
                // the commit back as far as it can. The save stays under the
                // name, the old file beside it as VANTOREL.NEW and
                // VANTOREL.OL~, the older backup back under VANTOREL.OLD.
                EXPECT_EQ(result.status, 32) << result.output;
                EXPECT_TRUE(promise::EndsWith(result.output, "Runtime error 032 at 0017:0003.\r\n"))
                    << result.output;
                EXPECT_TRUE(ReadFileState(scratch.dir() / kNew).bytes == inputs.oldBytes);
                EXPECT_TRUE(ReadFileState(scratch.dir() / kKept).bytes == inputs.oldBytes);
                EXPECT_TRUE(ReadFileState(scratch.dir() / kOld).bytes == inputs.previousOld)
                    << "the older backup is not back under its name";
                continue;
            }
            EXPECT_FALSE(fs::exists(fs::symlink_status(scratch.dir() / kNew)));
            if (point.committed) {
                EXPECT_EQ(result.status, 0) << result.output;
                EXPECT_TRUE(promise::EndsWith(result.output, kClosingHint)) << result.output;
                EXPECT_TRUE(ReadFileState(scratch.dir() / kOld).bytes == inputs.oldBytes)
                    << "VANTOREL.OLD is not the old file";
                EXPECT_FALSE(fs::exists(fs::symlink_status(scratch.dir() / kKept)));
                continue;
            }
            EXPECT_EQ(result.status, 32) << result.output;
            EXPECT_TRUE(promise::EndsWith(result.output, "Runtime error 032 at 0017:0003.\r\n"))
                << result.output;
            // A writer seen is seen before the new record takes the name: an
            // open of VANTOREL.CFG meanwhile would find the new record, and
            // its bytes would go with the undo.
            if (action != Action::kSaveByRename) {
                EXPECT_FALSE(result.Succeeded("rename", std::string(kNew) + ">" + kConfig))
                    << "the new record stood under VANTOREL.CFG with a writer seen";
            }
            EXPECT_TRUE(ReadFileState(scratch.dir() / kOld).bytes == inputs.previousOld)
                << "the older backup changed";
            // A file put under the name in place of the old one leaves the
            // old one kept: the run cannot tell that it is not the only copy.
            const FileState kept = ReadFileState(scratch.dir() / kKept);
            if (action == Action::kSaveByRename) {
                EXPECT_TRUE(kept.bytes == inputs.oldBytes) << "the old file is not kept";
            } else {
                EXPECT_FALSE(kept.exists) << "VANTOREL.OL~ was left beside the old file";
            }
        }
    }
}

// A save renamed over the new record just after it took the name, while a
// writer's open of the old file (under VANTOREL.NEW by then) makes the run
// take the commit back: the save stays under VANTOREL.CFG, where the next
// run will read it, and not under VANTOREL.NEW, which the next run would
// remove as a leftover of its own. The old file stays beside it, the older
// backup where it was.
TEST(AnotherProgram, ASaveOverTheNewRecordStaysUnderTheNameWhenTheCommitIsTakenBack) {
    Scratch scratch;
    CleanRun clean = RunClean(scratch, Stdout::kFile);
    const Inputs& inputs = StandardInputs();
    const long at = IndexOf(clean.result, "rename", std::string(kNew) + ">" + kConfig);
    ASSERT_NE(at, 0);
    scratch.Prepare();
    int renamed = -1;
    int probe = 0;
    Result result = scratch.Run(HoldAfter(at), Stdout::kFile, [&](pid_t) {
        renamed = Act(Action::kSaveByRename, scratch.dir() / kConfig, scratch.root() / "save");
        probe = OpenForWritingWithoutWaiting(scratch.dir() / kNew);
    });
    ASSERT_EQ(renamed, 0) << "the save by rename failed";
    EXPECT_EQ(probe, EWOULDBLOCK) << "the writer's open: " << std::strerror(probe);
    ASSERT_TRUE(result.exited) << "ended by signal " << result.status;
    EXPECT_EQ(result.status, 32) << result.output;
    EXPECT_TRUE(promise::EndsWith(result.output, "Runtime error 032 at 0017:0003.\r\n"))
        << result.output;
    EXPECT_TRUE(ReadFileState(scratch.dir() / kConfig).bytes == kSaved)
        << "VANTOREL.CFG is not the other program's save";
    EXPECT_TRUE(ReadFileState(scratch.dir() / kOld).bytes == inputs.previousOld)
        << "the older backup changed";
    EXPECT_TRUE(ReadFileState(scratch.dir() / kKept).bytes == inputs.oldBytes)
        << "the old file is not kept";
    EXPECT_TRUE(ReadFileState(scratch.dir() / kNew).bytes == inputs.oldBytes)
        << "VANTOREL.NEW is not the old file";
}

}  // namespace
}  // namespace faults
