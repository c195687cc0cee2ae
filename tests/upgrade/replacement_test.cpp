// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// The replacement of VANTOREL.CFG, transition by transition, on the real
// system services in a scratch directory: what stands under each name
// after each step, the undo, the access the new file gets, and the
// requests to end the process that wait meanwhile.
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "conditions.h"
#include "file_names.h"
#include "platform/file.h"
#include "platform/os.h"
#include "platform/process.h"
#include "scratch_test.h"
#include "upgrade/config_replacement.h"
#include "upgrade/file_names.h"
#include "upgrade/upgrade_run.h"

namespace fs = std::filesystem;

namespace {

using file_names::kConfig;
using file_names::kKept;
using file_names::kNew;
using file_names::kOld;
using file_names::kTemplate;
const std::string kOldBytes = "the old settings";
const std::string kOlderBackup = "an older backup";
const std::string kNewRecord = "the complete new record";

ino_t InodeOf(const char* name) {
    struct stat status;
    return lstat(name, &status) == 0 ? status.st_ino : 0;
}

bool Exists(const char* name) {
    struct stat status;
    return lstat(name, &status) == 0;
}

FileStamp StampOf(const char* name) {
    File file;
    FileStamp stamp = {};
    if (!file.OpenExisting(name, kReadDenyWrite))
        static_cast<void>(file.Stamp(&stamp));
    file.Drop();
    return stamp;
}

// True when another run could take the files now: nothing of the unit's
// claim is still held.
bool NothingHeld() {
    File other;
    const bool free =
        !other.OpenExisting(kTemplate, open_mode::kAccessRead | open_mode::kShareDenyAll);
    other.Drop();
    return free;
}

// How far the change has come when it stops.
enum class Reached { kIdle, kClaimed, kOldKept, kNewWritten, kCommitted, kDurable };

class ReplacementTest : public ScratchTest {
  protected:
    void SetUp() override {
        ScratchTest::SetUp();
        WriteAll(kConfig, kOldBytes);
        WriteAll(kTemplate, "defaults");
        WriteAll(kOld, kOlderBackup);
        oldInode_ = InodeOf(kConfig);
    }
    // Claims the files as the run does, after reading VANTOREL.CFG. The
    // result is for the test to check: a transition tried after a failed
    // claim would stop the whole process.
    testing::AssertionResult Claim(ConfigReplacement& replacement) {
        FileStamp stamp = StampOf(kConfig);
        return Succeeded("Claim", replacement.Claim(stamp, stamp, 0));
    }
    // Takes the replacement through its transitions up to `reached`,
    // stopping at the first that fails, for the same reason.
    testing::AssertionResult Reach(ConfigReplacement& replacement, Reached reached) {
        if (reached == Reached::kIdle)
            return testing::AssertionSuccess();
        testing::AssertionResult result = Claim(replacement);
        if (result && reached >= Reached::kOldKept)
            result =
                Succeeded("KeepOld", replacement.KeepOld(kNewRecord.data(), kNewRecord.size()));
        if (result && reached >= Reached::kNewWritten)
            result =
                Succeeded("WriteNew", replacement.WriteNew(kNewRecord.data(), kNewRecord.size()));
        if (result && reached >= Reached::kCommitted)
            result = Succeeded("Commit", replacement.Commit());
        if (result && reached >= Reached::kDurable)
            result = Succeeded("MakeDurable", replacement.MakeDurable());
        return result;
    }
    // Success, or which transition failed, with what and where.
    static testing::AssertionResult Succeeded(const char* transition, ReplacementResult result) {
        if (!result)
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << transition << " failed with " << result.number
                                           << " at check " << static_cast<int>(result.check);
    }

    // VANTOREL.CFG is the old file itself, the older backup is as it was,
    // and nothing else is left.
    void ExpectUndone() {
        EXPECT_EQ(ReadAll(kConfig), kOldBytes);
        EXPECT_EQ(InodeOf(kConfig), oldInode_);
        EXPECT_EQ(ReadAll(kOld), kOlderBackup);
        EXPECT_FALSE(Exists(kKept));
        EXPECT_FALSE(Exists(kNew));
    }

    ino_t oldInode_ = 0;
};

TEST_F(ReplacementTest, VantorelCfgStaysInPlaceUntilTheNewRecordReplacesIt) {
    ConfigReplacement replacement(kDosFileNames);
    ASSERT_TRUE(Claim(replacement));
    EXPECT_EQ(ReadAll(kOld), kOlderBackup) << "the older backup stays until the commit";

    ASSERT_FALSE(replacement.KeepOld(kNewRecord.data(), kNewRecord.size()));
    EXPECT_EQ(ReadAll(kConfig), kOldBytes) << "VANTOREL.CFG is never missing";
    EXPECT_EQ(InodeOf(kKept), oldInode_) << "VANTOREL.OL~ is the old file under a second name";
    EXPECT_EQ(ReadAll(kOld), kOlderBackup);

    ReplacementResult written = replacement.WriteNew(kNewRecord.data(), kNewRecord.size());
    ASSERT_EQ(written.number, 0) << "check " << static_cast<int>(written.check);
    EXPECT_EQ(ReadAll(kNew), kNewRecord);
    EXPECT_EQ(ReadAll(kConfig), kOldBytes);
    EXPECT_EQ(ReadAll(kOld), kOlderBackup);

    // The names are swapped: the old file out from under VANTOREL.CFG, the
    // older backup out from under VANTOREL.OLD, each to go once the new
    // record is in place.
    ASSERT_FALSE(replacement.Commit());
    EXPECT_EQ(ReadAll(kConfig), kNewRecord);
    EXPECT_EQ(ReadAll(kOld), kOldBytes);
    EXPECT_EQ(InodeOf(kOld), oldInode_);
    EXPECT_EQ(InodeOf(kNew), oldInode_);
    EXPECT_EQ(ReadAll(kKept), kOlderBackup);

    EXPECT_FALSE(replacement.MakeDurable());
    EXPECT_FALSE(Exists(kNew));
    EXPECT_FALSE(Exists(kKept));
    EXPECT_FALSE(replacement.Release());
    EXPECT_TRUE(NothingHeld());
}

// A stop from every state: what the change did is undone up to the commit
// and stands after it, and nothing stays held.
TEST_F(ReplacementTest, StopFromEachStateUndoesWhatIsToBeUndoneAndLetsGo) {
    struct Case {
        const char* name;
        Reached reached;
        bool upgraded;  // the upgrade stands
    } const kCases[] = {
        {"idle", Reached::kIdle, false},          {"claimed", Reached::kClaimed, false},
        {"old kept", Reached::kOldKept, false},   {"new written", Reached::kNewWritten, false},
        {"committed", Reached::kCommitted, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        fs::remove(kConfig);
        WriteAll(kConfig, kOldBytes);
        WriteAll(kOld, kOlderBackup);
        oldInode_ = InodeOf(kConfig);
        // One left by an interrupted run, cut short by a power cut, which
        // the change puts right before it keeps the old file.
        const std::string leftOver = kNewRecord.substr(0, 9);
        WriteAll(kNew, leftOver);
        ConfigReplacement replacement(kDosFileNames);
        ASSERT_TRUE(Reach(replacement, c.reached));
        replacement.Stop();
        EXPECT_TRUE(NothingHeld());
        if (c.upgraded) {
            EXPECT_EQ(ReadAll(kConfig), kNewRecord);
            EXPECT_EQ(ReadAll(kOld), kOldBytes);
            EXPECT_FALSE(Exists(kKept));
            EXPECT_FALSE(Exists(kNew));
        } else if (c.reached < Reached::kOldKept) {
            EXPECT_EQ(ReadAll(kConfig), kOldBytes);
            EXPECT_EQ(InodeOf(kConfig), oldInode_);
            EXPECT_EQ(ReadAll(kOld), kOlderBackup);
            EXPECT_FALSE(Exists(kKept));
            // Nothing has changed before the old file is kept.
            EXPECT_EQ(ReadAll(kNew), leftOver);
        } else {
            ExpectUndone();
        }
    }
}

// A request to end the process that came while the files changed waits for
// the stop: the change is undone first, and then the process ends as the
// request asks.
TEST_F(ReplacementTest, StopLetsARequestToEndThatWaitedTakeEffectAfterTheUndo) {
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        int status = EndOf([&] {
            OsStart();
            ConfigReplacement replacement(kDosFileNames);
            FileStamp stamp = StampOf(kConfig);
            if (replacement.Claim(stamp, stamp, 0) ||
                replacement.KeepOld(kNewRecord.data(), kNewRecord.size()))
                return 2;
            raise(signal);
            if (replacement.WriteNew(kNewRecord.data(), kNewRecord.size()))
                return 3;
            replacement.Stop();
            return 4;  // the request was lost
        });
        if (signal == SIGINT) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << status;
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        }
        ExpectUndone();
    }
}

// A claim or a file left open when its object goes is an early exit that
// skipped the stop or the close: checked builds stop the process there, so
// that a later change that adds such an exit is caught by the tests.
TEST_F(ReplacementTest, AClaimOrAFileLeftOpenStopsACheckedBuild) {
#if !VANTOREL_CHECKED
    GTEST_SKIP() << "checked builds only (debug and sanitizers) make this check";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            ConfigReplacement replacement(kDosFileNames);
            const FileStamp stamp = StampOf(kConfig);
            if (replacement.Claim(stamp, stamp, 0))
                std::_Exit(9);  // no claim: nothing to catch
        },
        "");
    EXPECT_DEATH(
        {
            File file;
            if (file.OpenExisting(kConfig, open_mode::kAccessRead | open_mode::kShareDenyNone))
                std::_Exit(9);
        },
        "");
    // A claim stopped and a file closed go quietly.
    {
        ConfigReplacement replacement(kDosFileNames);
        const FileStamp stamp = StampOf(kConfig);
        ASSERT_FALSE(replacement.Claim(stamp, stamp, 0));
        replacement.Stop();
    }
    EXPECT_TRUE(NothingHeld());
#endif
}

// A transition out of order is the program's fault, never a DOS number
// that would read as a failure of the files.
TEST_F(ReplacementTest, ATransitionOutOfOrderStopsTheProcess) {
    struct Case {
        const char* what;
        Reached reached;
        ReplacementResult (*transition)(ConfigReplacement&);
    } const kCases[] = {
        {"keep before the claim", Reached::kIdle,
         [](ConfigReplacement& r) { return r.KeepOld(kNewRecord.data(), kNewRecord.size()); }},
        {"commit before the new record", Reached::kOldKept,
         [](ConfigReplacement& r) { return r.Commit(); }},
        {"claim twice", Reached::kClaimed,
         [](ConfigReplacement& r) {
             FileStamp stamp = StampOf(kConfig);
             return r.Claim(stamp, stamp, 0);
         }},
        {"release before the directory is on the disk", Reached::kCommitted,
         [](ConfigReplacement& r) { return r.Release(); }},
    };
    // The child's exit status when the transitions before the one at stake
    // failed, which the child can only say that way.
    constexpr int kNotReached = 3;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        int status = EndOf([&] {
            ConfigReplacement replacement(kDosFileNames);
            if (testing::AssertionResult reached = Reach(replacement, c.reached); !reached) {
                std::fprintf(stderr, "%s\n", reached.message());
                return kNotReached;
            }
            static_cast<void>(c.transition(replacement));
            return 0;
        });
        ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == kNotReached)
            << "the transitions before it failed (the child's output says how)";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT)
            << (WIFSIGNALED(status) ? "ended by signal " : "exited with ")
            << (WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
        fs::remove_all(kKept);
        fs::remove_all(kNew);
        fs::remove(kConfig);
        WriteAll(kConfig, kOldBytes);
    }
}

// The old file kept under a second name goes only while VANTOREL.CFG is
// still that file: should the replacement have happened after all, the
// second name is the only copy of the old settings.
TEST_F(ReplacementTest, StopKeepsTheSecondNameWhenVantorelCfgIsAnotherFile) {
    ConfigReplacement replacement(kDosFileNames);
    ASSERT_TRUE(Claim(replacement));
    ASSERT_FALSE(replacement.KeepOld(kNewRecord.data(), kNewRecord.size()));
    WriteAll("OTHER", kNewRecord);
    ASSERT_EQ(rename("OTHER", kConfig), 0);
    replacement.Stop();
    EXPECT_EQ(ReadAll(kKept), kOldBytes);
    EXPECT_EQ(ReadAll(kOld), kOlderBackup);
}

TEST_F(ReplacementTest, ClaimRefusesAFileThatChangedAndHoldsNothing) {
    struct Case {
        const char* what;
        void (*change)();
    } const kCases[] = {
        {"rewritten", [] { WriteAll(kConfig, "someone else's settings"); }},
        {"replaced",
         [] {
             WriteAll("OTHER", kOldBytes);
             ASSERT_EQ(rename("OTHER", kConfig), 0);
         }},
        {"removed", [] { ASSERT_EQ(unlink(kConfig), 0); }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        WriteAll(kConfig, kOldBytes);
        FileStamp asRead = StampOf(kConfig);
        c.change();
        ConfigReplacement replacement(kDosFileNames);
        ReplacementResult failure = replacement.Claim(asRead, asRead, 0);
        EXPECT_NE(failure.number, 0);
        EXPECT_TRUE(failure.check == RunCheck::kConfigChanged ||
                    failure.check == RunCheck::kOpenConfig)
            << static_cast<int>(failure.check);
        // Nothing is held: another run could take the template for itself.
        EXPECT_TRUE(NothingHeld());
        EXPECT_EQ(ReadAll(kOld), "an older backup") << "nothing changed";
    }
    // What was read must be what was measured.
    WriteAll(kConfig, kOldBytes);
    FileStamp measured = StampOf(kConfig);
    WriteAll(kConfig, kOldBytes + ".");
    ConfigReplacement replacement(kDosFileNames);
    EXPECT_EQ(replacement.Claim(measured, StampOf(kConfig), 0).check, RunCheck::kConfigChanged);
}

// A name that the change would replace or create and that more than one
// entry answers to: refused after the claim's own checks, holding nothing.
TEST_F(ReplacementTest, ClaimRefusesANameThatWasRefusedWhenFound) {
    ConfigReplacement replacement(kDosFileNames);
    FileStamp stamp = StampOf(kConfig);
    ReplacementResult failure = replacement.Claim(stamp, stamp, dos_error::kSharingViolation);
    EXPECT_EQ(failure.number, dos_error::kSharingViolation);
    EXPECT_EQ(failure.check, RunCheck::kNameRefused);
    replacement.Stop();
    EXPECT_TRUE(NothingHeld());
    EXPECT_FALSE(Exists(kKept));
}

// In the case in which it was made or in another: an earlier backup that
// cannot be replaced stops KeepOld before anything changes, so that the run
// never ends with it beside the new VANTOREL.OLD.
TEST_F(ReplacementTest, AnOldBackupThatCannotBeRemovedStopsKeepOldWithNothingChanged) {
    for (const char* stale : {kOld, "vantorel.old"}) {
        SCOPED_TRACE(stale);
        fs::remove_all(kOld);
        fs::create_directory(stale);
        WriteAll(std::string(stale) + "/KEEP.TXT", "kept");
        FileNames names = kDosFileNames;
        std::snprintf(names[FileRole::kOld].found, kNameCapacity, "%s", stale);
        ConfigReplacement replacement(names);
        ASSERT_TRUE(Claim(replacement));
        ReplacementResult failure = replacement.KeepOld(kNewRecord.data(), kNewRecord.size());
        EXPECT_EQ(failure.number, dos_error::kAccessDenied);
        EXPECT_EQ(failure.check, RunCheck::kKeepOld);
        EXPECT_EQ(ReadAll(kConfig), kOldBytes);
        EXPECT_EQ(InodeOf(kConfig), oldInode_);
        EXPECT_EQ(ReadAll(std::string(stale) + "/KEEP.TXT"), "kept");
        EXPECT_FALSE(Exists(kKept));
        replacement.Stop();
        fs::remove_all(stale);
    }
}

// An earlier backup in another letter case is replaced as one in the same
// case is: it goes at the commit, and stays when the run fails before.
TEST_F(ReplacementTest, AnOldBackupInAnotherCaseGoesOnlyAtTheCommit) {
    fs::remove(kOld);
    WriteAll("vantorel.old", kOlderBackup);
    FileNames names = kDosFileNames;
    std::snprintf(names[FileRole::kOld].found, kNameCapacity, "%s", "vantorel.old");
    for (bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "committed" : "stopped");
        ConfigReplacement replacement(names);
        ASSERT_TRUE(Claim(replacement));
        ASSERT_FALSE(replacement.KeepOld(kNewRecord.data(), kNewRecord.size()));
        ASSERT_FALSE(replacement.WriteNew(kNewRecord.data(), kNewRecord.size()));
        EXPECT_EQ(ReadAll("vantorel.old"), kOlderBackup);
        if (!commit) {
            replacement.Stop();
            EXPECT_EQ(ReadAll("vantorel.old"), kOlderBackup);
            EXPECT_FALSE(Exists(kOld));
            continue;
        }
        ASSERT_FALSE(replacement.Commit());
        ASSERT_FALSE(replacement.MakeDurable());
        ASSERT_FALSE(replacement.Release());
        EXPECT_FALSE(Exists("vantorel.old"));
        EXPECT_EQ(ReadAll(kOld), kOldBytes);
        EXPECT_EQ(ReadAll(kConfig), kNewRecord);
    }
}

// The raw form of an access control list as the kernel stores it: a
// version, then entries of tag, permissions and id.
std::string AclWithUser(uid_t user) {
    struct Entry {
        uint16_t tag;
        uint16_t permissions;
        uint32_t id;
    };
    const Entry entries[] = {
        {0x01, 6, 0xFFFFFFFF},  // owner rw-
        {0x02, 4, user},        // the named user r--
        {0x04, 4, 0xFFFFFFFF},  // group r--
        {0x10, 4, 0xFFFFFFFF},  // mask r--
        {0x20, 0, 0xFFFFFFFF},  // others ---
    };
    std::string bytes("\x02\x00\x00\x00", 4);
    bytes.append(reinterpret_cast<const char*>(entries), sizeof entries);
    return bytes;
}

std::string AttributeOf(const char* name, const char* attribute) {
    char value[1024];
    ssize_t size = getxattr(name, attribute, value, sizeof value);
    return size < 0 ? std::string("<") + std::strerror(errno) + ">"
                    : std::string(value, static_cast<size_t>(size));
}

// Runs the whole replacement; false when it failed and was undone.
bool Replace() {
    using Transition = ReplacementResult (*)(ConfigReplacement&);
    const Transition kAfterTheClaim[] = {
        [](ConfigReplacement& r) { return r.KeepOld(kNewRecord.data(), kNewRecord.size()); },
        [](ConfigReplacement& r) { return r.WriteNew(kNewRecord.data(), kNewRecord.size()); },
        [](ConfigReplacement& r) { return r.Commit(); },
        [](ConfigReplacement& r) { return r.MakeDurable(); },
        [](ConfigReplacement& r) { return r.Release(); },
    };
    ConfigReplacement replacement(kDosFileNames);
    FileStamp stamp = StampOf(kConfig);
    ReplacementResult result = replacement.Claim(stamp, stamp, 0);
    for (Transition transition : kAfterTheClaim) {
        if (!result)
            result = transition(replacement);
    }
    if (result)
        replacement.Stop();
    return !result;
}

TEST_F(ReplacementTest, TheNewFileGetsTheModeOfTheOldWhateverTheUmask) {
    struct Case {
        mode_t mode;
        mode_t umask;
    } const kCases[] = {
        {0600, 022}, {0444, 022}, {0640, 077}, {0644, 0777}, {0660, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << std::oct << "mode " << c.mode << ", umask " << c.umask);
        fs::remove(kConfig);
        WriteAll(kConfig, kOldBytes);
        ASSERT_EQ(chmod(kConfig, c.mode), 0);
        mode_t previous = umask(c.umask);
        bool replaced = Replace();
        umask(previous);
        ASSERT_TRUE(replaced);
        struct stat status;
        ASSERT_EQ(stat(kConfig, &status), 0);
        EXPECT_EQ(status.st_mode & 07777, c.mode);
        EXPECT_EQ(ReadAll(kConfig), kNewRecord);
    }
}

TEST_F(ReplacementTest, TheNewFileGetsTheOldOnesAttributesAndAccessList) {
    ASSERT_EQ(chmod(kConfig, 0640), 0);
    const std::string acl = AclWithUser(4321);
    if (setxattr(kConfig, "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
        GTEST_SKIP() << "no access control lists here: " << std::strerror(errno);
    bool user = setxattr(kConfig, "user.note", "kept", 4, 0) == 0;
    const std::string aclAsStored = AttributeOf(kConfig, "system.posix_acl_access");
    ASSERT_TRUE(Replace());
    EXPECT_EQ(AttributeOf(kConfig, "system.posix_acl_access"), aclAsStored);
    if (user) {
        EXPECT_EQ(AttributeOf(kConfig, "user.note"), "kept");
    }
    struct stat status;
    ASSERT_EQ(stat(kConfig, &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
}

// A directory whose default list opens new files to a user: the new file is
// open to exactly whom the old one was, which had no list of its own.
TEST_F(ReplacementTest, TheDirectorysDefaultAccessListIsNotGivenToTheNewFile) {
    ASSERT_EQ(chmod(kConfig, 0640), 0);
    const std::string acl = AclWithUser(4321);
    if (setxattr(".", "system.posix_acl_default", acl.data(), acl.size(), 0) != 0)
        GTEST_SKIP() << "no default access control lists here: " << std::strerror(errno);
    ASSERT_TRUE(Replace());
    const std::string none = std::string("<") + std::strerror(ENODATA) + ">";
    EXPECT_EQ(AttributeOf(kConfig, "system.posix_acl_access"), none);
    struct stat status;
    ASSERT_EQ(stat(kConfig, &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    removexattr(".", "system.posix_acl_default");
}

TEST_F(ReplacementTest, RunAsRootTheNewFileKeepsTheOwnerAndGroup) {
    SKIP_UNLESS_ROOT("giving a file to another user");
    ASSERT_EQ(chown(kConfig, 4321, 8765), 0);
    ASSERT_EQ(chmod(kConfig, 0600), 0);
    ASSERT_TRUE(Replace());
    struct stat status;
    ASSERT_EQ(stat(kConfig, &status), 0);
    EXPECT_EQ(status.st_uid, 4321u);
    EXPECT_EQ(status.st_gid, 8765u);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
}

// A user who may not give files away keeps the old file's group, being a
// member of it, and owns the new file.
TEST_F(ReplacementTest, RunAsAMemberOfItsGroupTheNewFileKeepsTheGroup) {
    SKIP_UNLESS_ROOT("running as another user");
    constexpr uid_t kOwner = 1111;
    constexpr uid_t kUser = 4321;
    constexpr gid_t kShared = 8765;
    ASSERT_EQ(chown(kConfig, kOwner, kShared), 0);
    ASSERT_EQ(chmod(kConfig, 0660), 0);
    ASSERT_EQ(chmod(".", 0777), 0);
    int status = EndOf([&] {
        const gid_t groups[] = {kShared};
        if (setgroups(1, groups) != 0 || setresgid(kUser, kUser, kUser) != 0 ||
            setresuid(kUser, kUser, kUser) != 0)
            return 2;
        return Replace() ? 0 : 1;
    });
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    struct stat file;
    ASSERT_EQ(stat(kConfig, &file), 0);
    EXPECT_EQ(file.st_uid, kUser);
    EXPECT_EQ(file.st_gid, kShared);
    EXPECT_EQ(file.st_mode & 07777, 0660u);
    EXPECT_EQ(ReadAll(kOld), kOldBytes);
}

// What stands under VANTOREL.OL~ and VANTOREL.NEW before the change: what
// an interrupted run of this change left is put right and the change goes
// on; anything else is someone else's, and the change stops at once with
// the number a rename onto a taken name gives, every file as it was.
TEST_F(ReplacementTest, LeftoversOfAnInterruptedRunArePutRightAndOthersStopTheChange) {
    // A record whose header bytes this run shares with any it would write
    // from the same two files: all but the checksum (0 to 3) and the seed
    // (6 to 9).
    const std::string record = "CCCCfhSSSSprinthe rest of the record";
    std::string otherSeed = record;
    otherSeed.replace(0, 4, "xxxx");
    otherSeed.replace(6, 4, "yyyy");
    std::string otherFlag = record;
    otherFlag[4] = 'F';
    struct Case {
        const char* name;
        void (*arrange)(const std::string& otherSeed, const std::string& otherFlag);
        bool ours;
    };
    const Case kCases[] = {
        {"VANTOREL.OL~ a second name of the old file",
         [](auto&, auto&) { EXPECT_EQ(link(kConfig, kKept), 0); }, true},
        {"VANTOREL.OL~ a copy of the old file cut short",
         [](auto&, auto&) { WriteAll(kKept, kOldBytes.substr(0, 5)); }, true},
        {"VANTOREL.OL~ a whole copy", [](auto&, auto&) { WriteAll(kKept, kOldBytes); }, true},
        {"VANTOREL.OL~ someone else's", [](auto&, auto&) { WriteAll(kKept, "mine, not yours"); },
         false},
        {"VANTOREL.OL~ longer than the old file",
         [](auto&, auto&) { WriteAll(kKept, kOldBytes + "!"); }, false},
        {"VANTOREL.NEW a record cut short, another seed",
         [](auto& seed, auto&) { WriteAll(kNew, seed.substr(0, 12)); }, true},
        {"VANTOREL.NEW a whole record, another seed",
         [](auto& seed, auto&) { WriteAll(kNew, seed); }, true},
        {"VANTOREL.NEW a name of VANTOREL.OLD's file",
         [](auto&, auto&) { EXPECT_EQ(link(kOld, kNew), 0); }, true},
        {"VANTOREL.NEW another scramble flag", [](auto&, auto& flag) { WriteAll(kNew, flag); },
         false},
        {"VANTOREL.NEW longer than a record", [](auto& seed, auto&) { WriteAll(kNew, seed + "x"); },
         false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        fs::remove(kConfig);
        fs::remove(kKept);
        fs::remove(kNew);
        WriteAll(kConfig, kOldBytes);
        WriteAll(kOld, kOlderBackup);
        c.arrange(otherSeed, otherFlag);
        const std::string keptBefore = Exists(kKept) ? ReadAll(kKept) : "";
        const std::string newBefore = Exists(kNew) ? ReadAll(kNew) : "";
        const ino_t keptInode = InodeOf(kKept);
        const ino_t newInode = InodeOf(kNew);
        ConfigReplacement replacement(kDosFileNames);
        ASSERT_TRUE(Claim(replacement));
        ReplacementResult kept = replacement.KeepOld(record.data(), record.size());
        if (c.ours) {
            ASSERT_FALSE(kept) << kept.number;
            ASSERT_FALSE(replacement.WriteNew(record.data(), record.size()));
            ASSERT_FALSE(replacement.Commit());
            ASSERT_FALSE(replacement.MakeDurable());
            ASSERT_FALSE(replacement.Release());
            EXPECT_EQ(ReadAll(kConfig), record);
            EXPECT_EQ(ReadAll(kOld), kOldBytes);
            EXPECT_FALSE(Exists(kKept));
            EXPECT_FALSE(Exists(kNew));
        } else {
            EXPECT_EQ(kept.number, dos_error::kAccessDenied);
            EXPECT_EQ(kept.check, RunCheck::kKeepOld);
            replacement.Stop();
            EXPECT_EQ(ReadAll(kConfig), kOldBytes);
            EXPECT_EQ(ReadAll(kOld), kOlderBackup);
            if (keptInode != 0) {
                EXPECT_EQ(InodeOf(kKept), keptInode);
                EXPECT_EQ(ReadAll(kKept), keptBefore);
            } else {
                EXPECT_FALSE(Exists(kKept));
            }
            if (newInode != 0) {
                EXPECT_EQ(InodeOf(kNew), newInode);
                EXPECT_EQ(ReadAll(kNew), newBefore);
            } else {
                EXPECT_FALSE(Exists(kNew));
            }
        }
        EXPECT_TRUE(NothingHeld());
    }
}

// A run stopped between its two swaps left the earlier backup under
// VANTOREL.OL~ and a second name of the old file as VANTOREL.OLD: the next
// change puts the backup back first, so that a change that then fails
// leaves it where it was.
TEST_F(ReplacementTest, AnEarlierBackupLeftBetweenTheSwapsIsPutBackFirst) {
    fs::remove(kOld);
    WriteAll(kKept, kOlderBackup);
    ASSERT_EQ(link(kConfig, kOld), 0);
    ConfigReplacement replacement(kDosFileNames);
    ASSERT_TRUE(Claim(replacement));
    ASSERT_FALSE(replacement.KeepOld(kNewRecord.data(), kNewRecord.size()));
    replacement.Stop();
    ExpectUndone();
}

}  // namespace
