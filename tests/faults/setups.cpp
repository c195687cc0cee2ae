// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
#include "setups.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace faults {

void GiveTo(const fs::path& dir, uid_t uid, gid_t gid) {
    if (lchown(dir.c_str(), uid, gid) != 0)
        throw fs::filesystem_error("lchown", dir, std::error_code(errno, std::generic_category()));
    for (const fs::directory_entry& entry : fs::directory_iterator(dir))
        if (lchown(entry.path().c_str(), uid, gid) != 0)
            throw fs::filesystem_error("lchown", entry.path(),
                                       std::error_code(errno, std::generic_category()));
}

long IndexOf(const Result& result, const std::string& function, const std::string& name, int nth) {
    for (const Call& call : result.calls)
        if (call.function == function && call.name == name && --nth == 0)
            return call.index;
    return 0;
}

Environment HoldAfter(long call) {
    Environment environment = SignalAt(call, "STOP");
    environment.emplace_back("FAULT_AFTER", "1");
    return environment;
}

int OpenForWritingWithoutWaiting(const fs::path& path) {
    int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno;
    close(fd);
    return 0;
}

namespace {

// Sets or clears the flag; errno otherwise.
int ChangeFlag(const fs::path& path, int flag, bool on) {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return errno;
    int flags = 0;
    int error = 0;
    if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
        error = errno;
    } else {
        flags = on ? flags | flag : flags & ~flag;
        if (ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0)
            error = errno;
    }
    close(fd);
    return error;
}

}  // namespace

FileFlag::FileFlag(const fs::path& path, int flag) : path_(path), flag_(flag) {
    if (int error = ChangeFlag(path, flag, true); error != 0)
        refused_ = "chattr on " + path.string() + ": " + std::strerror(error);
    else
        set_ = true;
}

FileFlag::~FileFlag() {
    if (set_)
        ChangeFlag(path_, flag_, false);
}

TemporaryMode::TemporaryMode(const fs::path& path, mode_t mode) : path_(path) {
    struct stat status = {};
    if (stat(path.c_str(), &status) != 0 || chmod(path.c_str(), mode) != 0)
        throw fs::filesystem_error("chmod", path, std::error_code(errno, std::generic_category()));
    before_ = status.st_mode & 07777;
}

TemporaryMode::~TemporaryMode() {
    chmod(path_.c_str(), before_);
}

Listing ListingOf(const fs::path& dir) {
    Listing listing;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        Entry e;
        e.access = AccessOf(entry.path());
        if (entry.is_symlink()) {
            e.type = 'l';
        } else if (entry.is_directory()) {
            e.type = 'd';
        } else if (entry.is_regular_file()) {
            e.type = 'f';
            std::ifstream in(entry.path(), std::ios::binary);
            e.bytes.assign(std::istreambuf_iterator<char>(in), {});
        }
        listing[entry.path().filename().string()] = e;
    }
    return listing;
}

std::string Difference(const Listing& before, const Listing& after) {
    std::string text;
    for (const auto& [name, entry] : before) {
        auto now = after.find(name);
        if (now == after.end())
            text += name + " is gone; ";
        else if (now->second.type != entry.type || now->second.bytes != entry.bytes)
            text += name + " changed; ";
        else if (!(now->second.access == entry.access))
            text += name + "'s access changed; ";
    }
    for (const auto& [name, entry] : after)
        if (before.count(name) == 0)
            text += name + " was added; ";
    return text;
}

}  // namespace faults
