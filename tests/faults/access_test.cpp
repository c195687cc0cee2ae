// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// Who may read and write the settings after an upgrade: the new VANTOREL.CFG
// carries the old file's permission bits, owner, group, access control list
// and other extended attributes, whatever the umask and whoever runs the
// program; VANTOREL.OLD keeps them too.
#include "access.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>

#include "harness.h"
#include "promise.h"

namespace faults {
namespace {

constexpr gid_t kOtherGroup = 23456;  // a group that kUser is a member of, not its own

struct Case {
    const char* name;
    mode_t mode;                         // of the old VANTOREL.CFG
    std::optional<mode_t> umask = {};    // the program's
    std::optional<uid_t> owner = {};     // given to the old file, and its group
    std::optional<gid_t> group = {};     //   (unset: the test's own)
    std::optional<Identity> runAs = {};  // unset: the test's own user
    bool acl = false;                    // an entry for user 12345 in the old file's ACL
    bool note = false;                   // a user extended attribute on the old file
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

bool NeedsRoot(const Case& c) {
    return c.owner.has_value() || c.group.has_value() || c.runAs.has_value();
}

const Identity kMember = {kUser, kUserGroup, {kUserGroup, kOtherGroup}};

const Case kCases[] = {
    {.name = "OwnerOnly0600", .mode = 0600},
    {.name = "ReadOnly0444", .mode = 0444},
    {.name = "Umask077", .mode = 0644, .umask = 077},
    {.name = "Umask0777", .mode = 0644, .umask = 0777},
    // sudo in a user's directory: the new file stays the user's.
    {.name = "AnotherUsersFileRunAsRoot", .mode = 0600, .owner = kUser, .group = kUserGroup},
    // The user's own file in a group it belongs to, other than its own.
    {.name = "MemberKeepsTheGroup",
     .mode = 0640,
     .owner = kUser,
     .group = kOtherGroup,
     .runAs = kMember},
    {.name = "PosixAclEntry", .mode = 0660, .acl = true},
    {.name = "UserAttribute", .mode = 0644, .note = true},
};

class FileAccess : public testing::TestWithParam<Case> {};

TEST_P(FileAccess, NewFileKeepsTheOldFilesAccess) {
    const Case& c = GetParam();
    if (NeedsRoot(c))
        SKIP_UNLESS_ROOT("giving a file to another user and running the program as one");
    Scratch scratch;
    CleanRun clean = RunClean(scratch, Stdout::kFile);
    ASSERT_TRUE(IsCompleteNewRecord(clean.newRecord));

    scratch.Prepare();
    const fs::path config = scratch.dir() / kConfig;
    ASSERT_EQ(chmod(config.c_str(), c.mode), 0);
    if (c.owner || c.group) {
        ASSERT_EQ(chown(config.c_str(), c.owner.value_or(-1), c.group.value_or(-1)), 0);
    }
    if (c.runAs) {
        // The user's own directory.
        ASSERT_EQ(chown(scratch.dir().c_str(), c.runAs->uid, c.runAs->gid), 0);
    }
    const std::string acl = AccessAcl();
    if (c.acl && setxattr(config.c_str(), kAclName, acl.data(), acl.size(), 0) != 0)
        SKIP_OR_FAIL_UNDER_CI(std::string("this file system holds no ACL: ") +
                              std::strerror(errno));
    if (c.note && setxattr(config.c_str(), kNoteName, kNote, std::strlen(kNote), 0) != 0)
        SKIP_OR_FAIL_UNDER_CI(std::string("this file system holds no user attribute: ") +
                              std::strerror(errno));
    const Access before = AccessOf(config);
    // What the test set up, read back: the expectation below is the test's own.
    ASSERT_EQ(before.mode, c.mode);
    if (c.acl) {
        ASSERT_EQ(before.acl, acl);
    }

    Launch launch;
    launch.umask = c.umask;
    launch.as = c.runAs;
    Result result = scratch.Run({}, Stdout::kFile, {}, launch);

    ASSERT_TRUE(result.exited) << "ended by signal " << result.status;
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_TRUE(promise::EndsWith(result.output, kClosingHint)) << result.output;
    EXPECT_EQ(CheckPromise(scratch, result, clean.newRecord), "");
    EXPECT_EQ(AccessOf(config), before) << "VANTOREL.CFG";
    EXPECT_EQ(AccessOf(scratch.dir() / kOld), before) << "VANTOREL.OLD";
}

// A user who is not in the old file's group cannot give the new file that
// group: it gets the user's own, and the group's bits, which were meant for
// the other group, are dropped rather than granted to the user's group.
TEST(FileAccessOfAnotherGroup, GroupBitsAreNotGivenToAnotherGroup) {
    SKIP_UNLESS_ROOT("giving a file to another user and running the program as one");
    const Identity nonMember = {kUser, kUserGroup, {kUserGroup}};
    Scratch scratch;
    CleanRun clean = RunClean(scratch, Stdout::kFile);
    scratch.Prepare();
    const fs::path config = scratch.dir() / kConfig;
    ASSERT_EQ(chmod(config.c_str(), 0640), 0);
    ASSERT_EQ(chown(config.c_str(), kUser, kOtherGroup), 0);
    ASSERT_EQ(chown(scratch.dir().c_str(), kUser, kUserGroup), 0);
    const Access before = AccessOf(config);
    Launch launch;
    launch.as = nonMember;
    Result result = scratch.Run({}, Stdout::kFile, {}, launch);
    ASSERT_TRUE(result.exited) << "ended by signal " << result.status;
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(CheckPromise(scratch, result, clean.newRecord), "");
    struct stat status;
    ASSERT_EQ(stat(config.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(status.st_uid, kUser);
    EXPECT_EQ(status.st_gid, kUserGroup);
    EXPECT_EQ(AccessOf(scratch.dir() / kOld), before) << "VANTOREL.OLD";
}

INSTANTIATE_TEST_SUITE_P(Cases, FileAccess, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& param) {
                             return std::string(param.param.name);
                         });

// Kept by a second name, VANTOREL.OLD is the old file itself: the run's
// reads of it leave its last access time where the application left it.
TEST(KeptByASecondName, TheOldFileKeepsItsLastAccessTime) {
    Scratch scratch;
    scratch.Prepare();
    struct statvfs volume = {};
    ASSERT_EQ(statvfs(scratch.dir().c_str(), &volume), 0);
    if ((volume.f_flag & ST_NOATIME) != 0)
        SKIP_OR_FAIL_UNDER_CI("the scratch volume keeps no access times (noatime)");
    // Times well in the past, so that a read moves the access time (relatime).
    const struct timespec set[2] = {{1577934245, 500000000}, {1546398245, 250000000}};
    const fs::path config = scratch.dir() / kConfig;
    ASSERT_EQ(utimensat(AT_FDCWD, config.c_str(), set, 0), 0);
    struct stat before;
    ASSERT_EQ(stat(config.c_str(), &before), 0);
    const Result result = scratch.Run({});
    ASSERT_TRUE(result.exited && result.status == 0) << result.status << "\n" << result.output;
    struct stat kept;
    ASSERT_EQ(stat((scratch.dir() / kOld).c_str(), &kept), 0);
    ASSERT_EQ(kept.st_ino, before.st_ino) << "the old file was not kept by a second name";
    EXPECT_EQ(kept.st_atim.tv_sec, set[0].tv_sec) << "the run's read moved the access time";
    EXPECT_EQ(kept.st_atim.tv_nsec, set[0].tv_nsec);
}

}  // namespace
}  // namespace faults
