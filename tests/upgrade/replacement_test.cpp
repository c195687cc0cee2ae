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
#include <cstring>
#include <filesystem>
#include <string>

#include "conditions.h"
#include "platform/os.h"
#include "platform/process.h"
#include "platform/record_file.h"
#include "scratch_test.h"
#include "upgrade/config_replacement.h"
#include "upgrade/file_names.h"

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
    RecordFile file;
    file.Bind(name);
    file.OpenExisting(1, kReadDenyWrite);
    FileStamp stamp;
    file.Stamp(&stamp);
    file.Close();
    return stamp;
}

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
        ReplacementFailure failure = replacement.Claim(stamp, stamp);
        ASSERT_EQ(failure.number, 0) << "check " << failure.check;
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
    replacement.DropStaleOld();
    EXPECT_EQ(ReadAll(kOld), kOlderBackup) << "the older backup stays until the commit";

    ASSERT_EQ(replacement.KeepOld(), 0);
    EXPECT_EQ(ReadAll(kConfig), kOldBytes) << "VANTOREL.CFG is never missing";
    EXPECT_EQ(InodeOf(kKept), oldInode_) << "VANTOREL.OL~ is the old file under a second name";
    EXPECT_EQ(ReadAll(kOld), kOlderBackup);

    ReplacementFailure written = replacement.WriteNew(kNewRecord.data(), kNewRecord.size());
    ASSERT_EQ(written.number, 0) << "check " << written.check;
    EXPECT_EQ(ReadAll(kNew), kNewRecord);
    EXPECT_EQ(ReadAll(kConfig), kOldBytes);
    EXPECT_EQ(ReadAll(kOld), kOlderBackup);

    ASSERT_EQ(replacement.Commit(), 0);
    EXPECT_EQ(ReadAll(kConfig), kNewRecord);
    EXPECT_EQ(ReadAll(kOld), kOldBytes);
    EXPECT_EQ(InodeOf(kOld), oldInode_);
    EXPECT_FALSE(Exists(kNew));
    EXPECT_FALSE(Exists(kKept));

    EXPECT_EQ(replacement.MakeDurable(), 0);
    replacement.RollBack();  // too late: the upgrade stands
    EXPECT_EQ(ReadAll(kConfig), kNewRecord);
    replacement.Release();
    EXPECT_EQ(PendingIoResult, 0);
}

TEST_F(ReplacementTest, RollBackFromEachStatePutsTheOldFileBackAlone) {
    for (int stepsDone : {1, 2}) {
        SCOPED_TRACE(stepsDone == 1 ? "after KeepOld" : "after WriteNew");
        if (stepsDone == 2)
            WriteAll(kNew, "left by an interrupted run");
        ConfigReplacement replacement(kDosFileNames);
        Claim(replacement);
        replacement.DropStaleOld();
        ASSERT_EQ(replacement.KeepOld(), 0);
        if (stepsDone == 2) {
            ASSERT_EQ(replacement.WriteNew(kNewRecord.data(), kNewRecord.size()).number, 0);
        }
        replacement.RollBack();
        ExpectUndone();
        ReleaseInterrupts();  // a rolled-back run ends with its report, still holding
    }
}

// The old file kept under a second name goes only while VANTOREL.CFG is
// still that file: should the replacement have happened after all, the
// second name is the only copy of the old settings.
TEST_F(ReplacementTest, RollBackKeepsTheSecondNameWhenVantorelCfgIsAnotherFile) {
    ConfigReplacement replacement(kDosFileNames);
    Claim(replacement);
    replacement.DropStaleOld();
    ASSERT_EQ(replacement.KeepOld(), 0);
    WriteAll("OTHER", kNewRecord);
    ASSERT_EQ(rename("OTHER", kConfig), 0);
    replacement.RollBack();
    EXPECT_EQ(ReadAll(kKept), kOldBytes);
    EXPECT_EQ(ReadAll(kOld), kOlderBackup);
    ReleaseInterrupts();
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
        ReplacementFailure failure = replacement.Claim(asRead, asRead);
        EXPECT_NE(failure.number, 0);
        EXPECT_TRUE(failure.check == ConfigReplacement::kConfigChanged ||
                    failure.check == ConfigReplacement::kOpenConfig)
            << failure.check;
        // Nothing is held: another run could take the template for itself.
        RecordFile other;
        other.Bind(kTemplate);
        other.OpenExisting(1, open_mode::kAccessRead | open_mode::kShareDenyAll);
        EXPECT_EQ(TakeIoResult(), 0);
        other.Close();
        EXPECT_EQ(ReadAll(kOld), "an older backup") << "nothing changed";
    }
    // What was read must be what was measured.
    WriteAll(kConfig, kOldBytes);
    FileStamp measured = StampOf(kConfig);
    WriteAll(kConfig, kOldBytes + ".");
    ConfigReplacement replacement(kDosFileNames);
    EXPECT_EQ(replacement.Claim(measured, StampOf(kConfig)).check,
              ConfigReplacement::kConfigChanged);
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
        replacement.DropStaleOld();
        EXPECT_EQ(replacement.KeepOld(), dos_error::kAccessDenied);
        EXPECT_EQ(ReadAll(kConfig), kOldBytes);
        EXPECT_EQ(InodeOf(kConfig), oldInode_);
        EXPECT_EQ(ReadAll(std::string(stale) + "/KEEP.TXT"), "kept");
        EXPECT_FALSE(Exists(kKept));
        replacement.RollBack();
        ReleaseInterrupts();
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
        SCOPED_TRACE(commit ? "committed" : "rolled back");
        ConfigReplacement replacement(names);
        Claim(replacement);
        ASSERT_EQ(replacement.KeepOld(), 0);
        ASSERT_EQ(replacement.WriteNew(kNewRecord.data(), kNewRecord.size()).number, 0);
        EXPECT_EQ(ReadAll("vantorel.old"), kOlderBackup);
        if (!commit) {
            replacement.RollBack();
            ReleaseInterrupts();
            EXPECT_EQ(ReadAll("vantorel.old"), kOlderBackup);
            EXPECT_FALSE(Exists(kOld));
            continue;
        }
        ASSERT_EQ(replacement.Commit(), 0);
        ASSERT_EQ(replacement.MakeDurable(), 0);
        replacement.Release();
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
    ConfigReplacement replacement(kDosFileNames);
    FileStamp stamp = StampOf(kConfig);
    if (replacement.Claim(stamp, stamp))
        return false;
    replacement.DropStaleOld();
    bool done = replacement.KeepOld() == 0 &&
                !replacement.WriteNew(kNewRecord.data(), kNewRecord.size()) &&
                replacement.Commit() == 0 && replacement.MakeDurable() == 0;
    if (done) {
        replacement.Release();
    } else {
        replacement.RollBack();
        ReleaseInterrupts();
    }
    return done;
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
            uint16_t failure = OsWriteStdout("line\r\n", 6, &done);
            (void)!write(said[1], failure != 0 ? "freed" : "wrote", 5);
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
        RecordFile file;
        file.Bind(name.c_str());
        file.CreateNew(200);
        static char bytes[200];
        file.WriteRecord(bytes);
        return static_cast<int>(TakeIoResult());
    });
    fs::remove_all(pattern);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), dos_error::kShortWrite);
}

}  // namespace
