// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// The replacement of VANTOREL.CFG, transition by transition, on the real
// system services in a scratch directory: what stands under each name
// after each step, the undo, the access the new file gets, and the
// requests to end the process that wait meanwhile.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "conditions.h"
#include "platform/file.h"
#include "platform/os.h"
#include "platform/process.h"
#include "scratch_test.h"
#include "upgrade/config_replacement.h"
#include "upgrade/file_names.h"
#include "upgrade/upgrade_run.h"

namespace fs = std::filesystem;

namespace {

constexpr char kConfig[] = "VANTOREL.CFG";
constexpr char kTemplate[] = "UPGRADE.CFG";
constexpr char kOld[] = "VANTOREL.OLD";
constexpr char kNew[] = "VANTOREL.NEW";
constexpr char kKept[] = "VANTOREL.OL~";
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

std::string Where(CodeLocation where) {
    char text[16];
    std::snprintf(text, sizeof text, "%04X:%04X", where.step, where.check);
    return text;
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
    // Claims the files as the run does, after reading VANTOREL.CFG.
    void Claim(ConfigReplacement& replacement) {
        FileStamp stamp = StampOf(kConfig);
        ReplacementResult failure = replacement.Claim(stamp, stamp, 0);
        ASSERT_EQ(failure.number, 0) << "check " << static_cast<int>(failure.check);
    }
    // Takes the replacement through its transitions up to `reached`.
    void Reach(ConfigReplacement& replacement, Reached reached) {
        if (reached == Reached::kIdle)
            return;
        Claim(replacement);
        if (reached >= Reached::kOldKept) {
            ASSERT_FALSE(replacement.KeepOld());
        }
        if (reached >= Reached::kNewWritten) {
            ASSERT_FALSE(replacement.WriteNew(kNewRecord.data(), kNewRecord.size()));
        }
        if (reached >= Reached::kCommitted) {
            ASSERT_FALSE(replacement.Commit());
        }
        if (reached >= Reached::kDurable) {
            ASSERT_FALSE(replacement.MakeDurable());
        }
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
    Claim(replacement);
    EXPECT_EQ(ReadAll(kOld), kOlderBackup) << "the older backup stays until the commit";

    ASSERT_FALSE(replacement.KeepOld());
    EXPECT_EQ(ReadAll(kConfig), kOldBytes) << "VANTOREL.CFG is never missing";
    EXPECT_EQ(InodeOf(kKept), oldInode_) << "VANTOREL.OL~ is the old file under a second name";
    EXPECT_EQ(ReadAll(kOld), kOlderBackup);

    ReplacementResult written = replacement.WriteNew(kNewRecord.data(), kNewRecord.size());
    ASSERT_EQ(written.number, 0) << "check " << static_cast<int>(written.check);
    EXPECT_EQ(ReadAll(kNew), kNewRecord);
    EXPECT_EQ(ReadAll(kConfig), kOldBytes);
    EXPECT_EQ(ReadAll(kOld), kOlderBackup);

    ASSERT_FALSE(replacement.Commit());
    EXPECT_EQ(ReadAll(kConfig), kNewRecord);
    EXPECT_EQ(ReadAll(kOld), kOldBytes);
    EXPECT_EQ(InodeOf(kOld), oldInode_);
    EXPECT_FALSE(Exists(kNew));
    EXPECT_FALSE(Exists(kKept));

    EXPECT_FALSE(replacement.MakeDurable());
    EXPECT_FALSE(replacement.Release());
    EXPECT_TRUE(NothingHeld());
}

// A stop from every state: what the change did is undone up to the commit
// and stands after it, nothing stays held, and the failure is reported
// where its check says.
TEST_F(ReplacementTest, StopFromEachStateUndoesWhatIsToBeUndoneAndLetsGo) {
    struct Case {
        Reached reached;
        ReplacementCheck failedAt;
        const char* where;
        bool upgraded;  // the upgrade stands
    } const kCases[] = {
        {Reached::kIdle, ReplacementCheck::kHoldGuard, "0010:0001", false},
        {Reached::kClaimed, ReplacementCheck::kAnnounceRename, "0012:0001", false},
        {Reached::kClaimed, ReplacementCheck::kKeepOld, "0013:0001", false},
        {Reached::kOldKept, ReplacementCheck::kAnnounceSaving, "0014:0001", false},
        {Reached::kOldKept, ReplacementCheck::kWriteRecord, "0017:0001", false},
        {Reached::kNewWritten, ReplacementCheck::kCommit, "0017:0003", false},
        {Reached::kCommitted, ReplacementCheck::kMakeDurable, "0019:0001", true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.where);
        fs::remove(kConfig);
        WriteAll(kConfig, kOldBytes);
        WriteAll(kOld, kOlderBackup);
        oldInode_ = InodeOf(kConfig);
        // One left by an interrupted run, which the change replaces.
        WriteAll(kNew, "left by an interrupted run");
        ConfigReplacement replacement(kDosFileNames);
        Reach(replacement, c.reached);
        const CodeLocation where = replacement.Stop({dos_error::kShortWrite, c.failedAt});
        EXPECT_EQ(Where(where), c.where);
        EXPECT_TRUE(NothingHeld());
        if (c.upgraded) {
            EXPECT_EQ(ReadAll(kConfig), kNewRecord);
            EXPECT_EQ(ReadAll(kOld), kOldBytes);
            EXPECT_FALSE(Exists(kKept));
            EXPECT_FALSE(Exists(kNew));
        } else if (c.reached < Reached::kNewWritten) {
            EXPECT_EQ(ReadAll(kConfig), kOldBytes);
            EXPECT_EQ(InodeOf(kConfig), oldInode_);
            EXPECT_EQ(ReadAll(kOld), kOlderBackup);
            EXPECT_FALSE(Exists(kKept));
            // Only the new record replaces it; until then it is not the
            // unit's to remove.
            EXPECT_EQ(ReadAll(kNew), "left by an interrupted run");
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
            if (replacement.Claim(stamp, stamp, 0) || replacement.KeepOld())
                return 2;
            raise(signal);
            if (replacement.WriteNew(kNewRecord.data(), kNewRecord.size()))
                return 3;
            static_cast<void>(
                replacement.Stop({dos_error::kShortWrite, ReplacementCheck::kCommit}));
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

// A transition out of order is the program's fault, never a DOS number
// that would read as a failure of the files.
TEST_F(ReplacementTest, ATransitionOutOfOrderStopsTheProcess) {
    struct Case {
        const char* what;
        Reached reached;
        ReplacementResult (*transition)(ConfigReplacement&);
    } const kCases[] = {
        {"keep before the claim", Reached::kIdle, [](ConfigReplacement& r) { return r.KeepOld(); }},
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
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        int status = EndOf([&] {
            ConfigReplacement replacement(kDosFileNames);
            Reach(replacement, c.reached);
            static_cast<void>(c.transition(replacement));
            return 0;
        });
        EXPECT_TRUE(WIFSIGNALED(status)) << "exited with " << WEXITSTATUS(status);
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
    Claim(replacement);
    ASSERT_FALSE(replacement.KeepOld());
    WriteAll("OTHER", kNewRecord);
    ASSERT_EQ(rename("OTHER", kConfig), 0);
    static_cast<void>(replacement.Stop({dos_error::kShortWrite, ReplacementCheck::kWriteRecord}));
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
        EXPECT_TRUE(failure.check == ReplacementCheck::kConfigChanged ||
                    failure.check == ReplacementCheck::kOpenConfig)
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
    EXPECT_EQ(replacement.Claim(measured, StampOf(kConfig), 0).check,
              ReplacementCheck::kConfigChanged);
}

// A name that the change would replace or create and that more than one
// entry answers to: refused after the claim's own checks, holding nothing.
TEST_F(ReplacementTest, ClaimRefusesANameThatWasRefusedWhenFound) {
    ConfigReplacement replacement(kDosFileNames);
    FileStamp stamp = StampOf(kConfig);
    ReplacementResult failure = replacement.Claim(stamp, stamp, dos_error::kSharingViolation);
    EXPECT_EQ(failure.number, dos_error::kSharingViolation);
    EXPECT_EQ(failure.check, ReplacementCheck::kNameRefused);
    EXPECT_EQ(Where(replacement.Stop(failure)), "0010:0006");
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
        names.staleOld = stale;
        ConfigReplacement replacement(names);
        Claim(replacement);
        ReplacementResult failure = replacement.KeepOld();
        EXPECT_EQ(failure.number, dos_error::kAccessDenied);
        EXPECT_EQ(failure.check, ReplacementCheck::kKeepOld);
        EXPECT_EQ(ReadAll(kConfig), kOldBytes);
        EXPECT_EQ(InodeOf(kConfig), oldInode_);
        EXPECT_EQ(ReadAll(std::string(stale) + "/KEEP.TXT"), "kept");
        EXPECT_FALSE(Exists(kKept));
        EXPECT_EQ(Where(replacement.Stop(failure)), "0013:0001");
        fs::remove_all(stale);
    }
}

// An earlier backup in another letter case is replaced as one in the same
// case is: it goes at the commit, and stays when the run fails before.
TEST_F(ReplacementTest, AnOldBackupInAnotherCaseGoesOnlyAtTheCommit) {
    fs::remove(kOld);
    WriteAll("vantorel.old", kOlderBackup);
    FileNames names = kDosFileNames;
    names.staleOld = "vantorel.old";
    for (bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "committed" : "stopped");
        ConfigReplacement replacement(names);
        Claim(replacement);
        ASSERT_FALSE(replacement.KeepOld());
        ASSERT_FALSE(replacement.WriteNew(kNewRecord.data(), kNewRecord.size()));
        EXPECT_EQ(ReadAll("vantorel.old"), kOlderBackup);
        if (!commit) {
            static_cast<void>(
                replacement.Stop({dos_error::kShortWrite, ReplacementCheck::kCommit}));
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
        [](ConfigReplacement& r) { return r.KeepOld(); },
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
        static_cast<void>(replacement.Stop(result));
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

TEST(Endings, RequestsToEndWaitWhileHeldAndTakeEffectAtTheRelease) {
    for (int signal : {SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(signal));
        int pipeEnds[2];
        ASSERT_EQ(pipe(pipeEnds), 0);
        int status = EndOf([&] {
            OsStart();
            HoldInterrupts();
            raise(signal);
            (void)!write(pipeEnds[1], "held", 4);  // still alive
            ReleaseInterrupts();
            return 0;
        });
        close(pipeEnds[1]);
        char said[8] = {};
        EXPECT_EQ(read(pipeEnds[0], said, sizeof said), 4);
        close(pipeEnds[0]);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    }
}

// Ctrl-Z waits while held as the requests to end do, and stops the process
// at the release; a SIGTSTP that the caller ignored or blocked stays so.
TEST(Endings, CtrlZWaitsWhileHeldAndStopsTheProcessAtTheRelease) {
    struct Case {
        const char* name;
        void (*disposition)(int);  // the caller's
        bool blocked;              // by the caller
        bool stops;
    } const kCases[] = {
        {"left at its default", SIG_DFL, false, true},
        {"ignored by the caller", SIG_IGN, false, false},
        {"blocked by the caller", SIG_DFL, true, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        int said[2];
        ASSERT_EQ(pipe(said), 0);
        pid_t pid = fork();
        if (pid == 0) {
            // A group of its own, which its parent in another group of the
            // session keeps from being orphaned: Linux discards Ctrl-Z in
            // an orphaned group.
            setpgid(0, 0);
            signal(SIGTSTP, c.disposition);
            sigset_t stop;
            sigemptyset(&stop);
            sigaddset(&stop, SIGTSTP);
            if (c.blocked)
                sigprocmask(SIG_BLOCK, &stop, nullptr);
            OsStart();
            HoldInterrupts();
            raise(SIGTSTP);
            (void)!write(said[1], "held", 4);  // not stopped yet
            ReleaseInterrupts();
            sigset_t blocked;
            sigprocmask(SIG_SETMASK, nullptr, &blocked);
            _exit(sigismember(&blocked, SIGTSTP) ? 1 : 0);
        }
        close(said[1]);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
        fcntl(said[0], F_SETFL, O_NONBLOCK);
        char text[8] = {};
        EXPECT_EQ(read(said[0], text, sizeof text), 4) << "stopped while held";
        close(said[0]);
        if (c.stops) {
            EXPECT_TRUE(WIFSTOPPED(status) && WSTOPSIG(status) == SIGTSTP) << status;
            kill(pid, SIGCONT);
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
        }
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), c.blocked ? 1 : 0) << "SIGTSTP blocked after the release";
    }
}

// Standard output that takes nothing more (a terminal whose output is
// stopped, here a full pipe that no one reads): while held, a request to
// end ends the write with a failure instead of waiting with it, and takes
// effect at the release.
TEST(Endings, ARequestToEndFreesAWriteToStandardOutputThatWaits) {
    for (int signal : {SIGTERM, SIGHUP, SIGQUIT, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        int output[2];
        int said[2];
        ASSERT_EQ(pipe(output), 0);
        ASSERT_EQ(pipe(said), 0);
        int status = EndOf([&] {
            OsStart();
            dup2(output[1], STDOUT_FILENO);
            fcntl(STDOUT_FILENO, F_SETFL, O_NONBLOCK);
            static char fill[4096];
            while (write(STDOUT_FILENO, fill, sizeof fill) > 0) {
            }
            fcntl(STDOUT_FILENO, F_SETFL, 0);
            HoldInterrupts();
            pid_t self = getpid();
            if (fork() == 0) {
                usleep(200 * 1000);
                kill(self, signal);
                _exit(0);
            }
            uint16_t done = 0;
            OsResult failure = OsWriteStdout("line\r\n", 6, &done);
            (void)!write(said[1], failure ? "freed" : "wrote", 5);
            ReleaseInterrupts();
            return signal == SIGINT ? 255 : 0;
        });
        close(said[1]);
        char text[8] = {};
        EXPECT_EQ(read(said[0], text, sizeof text), 5);
        EXPECT_STREQ(text, "freed");
        close(said[0]);
        close(output[0]);
        close(output[1]);
        if (signal == SIGINT) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << status;
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        }
    }
}

TEST(Endings, AWriteBeyondTheFileSizeLimitFailsInsteadOfEndingTheProcess) {
    char pattern[] = "/tmp/size-limit-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string name = std::string(pattern) + "/BIG.DAT";
    int status = EndOf([&] {
        signal(SIGXFSZ, SIG_DFL);
        struct rlimit limit = {100, 100};
        setrlimit(RLIMIT_FSIZE, &limit);
        OsStart();
        File file;
        if (file.CreateNew(name.c_str()))
            return 1;
        static char bytes[200];
        OsResult written = file.Write(bytes, sizeof bytes);
        EXPECT_EQ(written.native, static_cast<unsigned>(EFBIG));
        return static_cast<int>(written.number);
    });
    fs::remove_all(pattern);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), dos_error::kShortWrite);
}

}  // namespace
