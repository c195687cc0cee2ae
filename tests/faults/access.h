// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// Who may read and write a file: its permission bits, owner, group, POSIX
// access ACL and one user extended attribute, as the access tests give them
// to the old VANTOREL.CFG and then look for on the files the run leaves.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

namespace faults {

// A user and its own group, other than the test's.
inline constexpr uid_t kUser = 12345;
inline constexpr gid_t kUserGroup = 12345;

inline constexpr char kAclName[] = "system.posix_acl_access";
inline constexpr char kNoteName[] = "user.vantorel.note";
inline constexpr char kNote[] = "settings of the front office";

// A POSIX access ACL as the kernel stores it: version 2, then entries of
// tag, permissions and id (all little-endian), in the order of their tags.
// Owner rw-, user kUser rw-, group r--, mask rw-, others ---: the mode 0660.
std::string AccessAcl();

struct Access {
    mode_t mode = 0;  // the permission bits
    uid_t owner = 0;
    gid_t group = 0;
    std::optional<std::string> acl;   // system.posix_acl_access, where there is one
    std::optional<std::string> note;  // user.vantorel.note, where there is one

    bool operator==(const Access&) const = default;
};
Access AccessOf(const std::filesystem::path& path);

// How gtest shows an Access: the ACL by its length, which tells a lost or
// rewritten one.
void PrintTo(const Access& access, std::ostream* out);

}  // namespace faults
