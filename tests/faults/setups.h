// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// Set-ups that the tests of other users, other writers and other volumes
// share: a user to run the program as, settings of the machine put back
// afterwards, and a look at everything in a directory.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "access.h"
#include "harness.h"

namespace faults {

// An ordinary user with no name, no home and no other group: the program
// run by someone who is neither root nor kUser.
inline constexpr uid_t kRunner = 23461;
inline constexpr gid_t kRunnerGroup = 23461;
inline const Identity kRunnerIdentity = {kRunner, kRunnerGroup, {kRunnerGroup}};

// Gives the directory and every file in it to a user.
void GiveTo(const fs::path& dir, uid_t uid, gid_t gid);

// The index of the nth call (the first unless told) of this function and
// name in a log; 0 when there is none.
long IndexOf(const Result& result, const std::string& function, const std::string& name,
             int nth = 1);

// The run stops itself (SIGSTOP) just after this call has returned, held
// with its change made.
Environment HoldAfter(long call);

// Opens the file for writing without waiting, as a program that takes no
// lock does, and closes it again: 0 when the open went through, otherwise
// its errno (EWOULDBLOCK when it broke a read lease of the run's).
int OpenForWritingWithoutWaiting(const fs::path& path);

// A file attribute of chattr (FS_IMMUTABLE_FL, FS_APPEND_FL) set for a test
// and cleared again, so that the file can be removed.
class FileFlag {
  public:
    FileFlag(const fs::path& path, int flag);
    ~FileFlag();
    FileFlag(const FileFlag&) = delete;
    FileFlag& operator=(const FileFlag&) = delete;
    const std::string& refused() const { return refused_; }

  private:
    fs::path path_;
    int flag_;
    bool set_ = false;
    std::string refused_;
};

// Permission bits given to a path for a test and put back, so that the
// scratch area can be emptied whoever runs the test.
class TemporaryMode {
  public:
    TemporaryMode(const fs::path& path, mode_t mode);
    ~TemporaryMode();
    TemporaryMode(const TemporaryMode&) = delete;
    TemporaryMode& operator=(const TemporaryMode&) = delete;

  private:
    fs::path path_;
    mode_t before_ = 0;
};

// Everything in a directory, one level deep: each name with its type,
// permission bits, owner and bytes.
struct Entry {
    char type = '?';  // f a file, d a directory, l a link, ? something else
    Access access;
    std::string bytes;
    bool operator==(const Entry&) const = default;
};
using Listing = std::map<std::string, Entry>;
Listing ListingOf(const fs::path& dir);
// What differs between two listings, or "" when nothing does.
std::string Difference(const Listing& before, const Listing& after);

}  // namespace faults
