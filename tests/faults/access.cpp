// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
#include "access.h"

#include <stdint.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cstdio>

namespace faults {

namespace {

// The value of an extended attribute, or nullopt when the file has none of
// that name.
std::optional<std::string> Attribute(const std::filesystem::path& path, const char* name) {
    char value[512];
    ssize_t size = lgetxattr(path.c_str(), name, value, sizeof value);
    if (size < 0)
        return std::nullopt;
    return std::string(value, static_cast<size_t>(size));
}

}  // namespace

std::string AccessAcl() {
    std::string bytes;
    auto put16 = [&](unsigned value) {
        bytes += static_cast<char>(value & 0xFF);
        bytes += static_cast<char>(value >> 8);
    };
    auto put32 = [&](uint32_t value) {
        put16(value & 0xFFFF);
        put16(value >> 16);
    };
    auto entry = [&](unsigned tag, unsigned permissions, uint32_t id) {
        put16(tag);
        put16(permissions);
        put32(id);
    };
    constexpr uint32_t kNoId = 0xFFFFFFFF;
    put32(2);
    entry(0x01, 6, kNoId);  // the owner
    entry(0x02, 6, kUser);  // one named user
    entry(0x04, 4, kNoId);  // the owning group
    entry(0x10, 6, kNoId);  // the mask
    entry(0x20, 0, kNoId);  // others
    return bytes;
}

Access AccessOf(const std::filesystem::path& path) {
    struct stat status = {};
    lstat(path.c_str(), &status);
    return Access{status.st_mode & 07777, status.st_uid, status.st_gid, Attribute(path, kAclName),
                  Attribute(path, kNoteName)};
}

void PrintTo(const Access& access, std::ostream* out) {
    char text[64];
    std::snprintf(text, sizeof text, "mode %04o, owner %u, group %u", access.mode, access.owner,
                  access.group);
    *out << text;
    if (access.acl)
        *out << ", an ACL of " << access.acl->size() << " bytes";
    if (access.note)
        *out << ", note \"" << *access.note << "\"";
}

}  // namespace faults
