// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
#include "own_files.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace powercut {

namespace {

// Takes an unsigned char so that a byte of 0x80 or more is not sign-extended on its way to %X:
// 0xFF prints as "0xFF", which with its terminator fits the eight chars.
std::string Hex(unsigned char byte) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", byte);
    return text;
}

std::string Show(const FileIdentity& identity) {
    return "inode " + std::to_string(identity.inode) +
           (identity.generation ? ", generation " + std::to_string(*identity.generation) : "");
}

// Every byte of a file, read without touching its access time, or what
// kept it from being read.
struct Contents {
    bool exists = false;
    std::string bytes;
    std::string error;  // "" when read to its end
};

// Three outcomes besides success: no such file leaves `exists` false and `error` empty; any other
// failed open leaves `exists` false with `error` set; a failed read leaves `exists` true, `error`
// set and the bytes read so far. So callers that report a missing file must look at `error` first.
Contents ReadContents(const fs::path& path) {
    Contents contents;
    // Linux grants O_NOATIME only to the file's owner or a privileged process; for others the open
    // itself fails with EPERM.
    int fd = open(path.c_str(), O_RDONLY | O_NOATIME | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT)
            contents.error = std::strerror(errno);
        return contents;
    }
    contents.exists = true;
    char buffer[4096];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0)
        contents.bytes.append(buffer, static_cast<size_t>(got));
    // A `got` of 0 is the end of the file, a negative one a failure. errno is saved before close,
    // which may change it.
    if (got < 0)
        contents.error = std::strerror(errno);
    close(fd);
    return contents;
}

// "" when the file the harness wrote under `name` is there with `written`;
// otherwise what became of it.
std::string CheckOwnFile(const fs::path& dir, const char* name, const FileIdentity& noted,
                         const std::string& written) {
    const fs::path path = dir / name;
    const Contents contents = ReadContents(path);
    // Tested before `exists`, or a file whose open was refused would be reported as missing.
    if (!contents.error.empty())
        return std::string(name) + " cannot be read (" + contents.error + "); the harness wrote " +
               std::to_string(written.size()) + " bytes and flushed them";
    if (!contents.exists)
        return std::string(name) + " is missing; the harness wrote " +
               std::to_string(written.size()) + " bytes and flushed them";
    const std::optional<FileIdentity> identity = IdentityOf(path);
    std::string problem;
    // An empty `identity` is unequal to every noted one, so a file that can no longer be
    // identified counts as another file and is shown as "unknown".
    if (identity != noted)
        problem = std::string(name) + " is another file (" +
                  (identity ? Show(*identity) : std::string("unknown")) + ") than the " +
                  Show(noted) + " that the harness wrote";
    // The bytes are compared even when the identity differs, so one message can carry both
    // findings, joined by "; ".
    if (contents.bytes != written)
        problem += (problem.empty() ? std::string(name) + ": " : std::string("; ")) +
                   Compare(contents.bytes, written) + " against what the harness wrote";
    return problem;
}

}  // namespace

// Drops the error: a file that cannot be opened looks the same here as one that is not there.
faults::FileState ReadWithoutTouching(const fs::path& path) {
    const Contents contents = ReadContents(path);
    return {contents.exists, contents.bytes};
}

std::optional<FileIdentity> IdentityOf(const fs::path& path) {
    int fd = open(path.c_str(), O_RDONLY | O_NOATIME | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    FileIdentity identity;
    struct stat status;
    if (fstat(fd, &status) != 0) {
        close(fd);
        return std::nullopt;
    }
    identity.inode = status.st_ino;
    // ext4 and xfs give every new inode a generation of its own, so an
    // inode number that was freed and taken again is told apart.
    int generation = 0;
    // Where the file system refuses the request, `generation` stays unset and two identities are
    // told apart by inode alone.
    if (ioctl(fd, FS_IOC_GETVERSION, &generation) == 0)
        identity.generation = static_cast<uint32_t>(generation);
    close(fd);
    return identity;
}

// A name that cannot be opened leaves its member empty. Call it after the flush and before the
// run, or it notes files that are not the harness's settled ones.
OwnFiles NoteOwnFiles(const fs::path& dir) {
    return {IdentityOf(dir / faults::kTemplate), IdentityOf(dir / faults::kOld)};
}

std::string CheckOwnFiles(const fs::path& dir, const OwnFiles& noted,
                          const faults::Inputs& inputs) {
    if (!noted.upgrade)
        return "the harness did not note the UPGRADE.CFG it wrote";
    if (std::string problem =
            CheckOwnFile(dir, faults::kTemplate, *noted.upgrade, inputs.templateBytes);
        !problem.empty())
        return problem;
    // The program may have put another file under the name; the earlier
    // backup itself it never writes.
    if (noted.earlierBackup && IdentityOf(dir / faults::kOld) == noted.earlierBackup)
        return CheckOwnFile(dir, faults::kOld, *noted.earlierBackup, inputs.previousOld);
    // Also reached when VANTOREL.OLD is gone or is another file now: neither counts against the
    // harness.
    return "";
}

std::string Compare(const std::string& actual, const std::string& expected) {
    if (actual == expected)
        return "the same " + std::to_string(actual.size()) + " bytes";
    std::string sizes = std::to_string(actual.size()) + " bytes" +
                        (actual.size() == expected.size()
                             ? ", as many as expected"
                             : " where " + std::to_string(expected.size()) + " were expected");
    // Bounds the scan to the shorter string. For "abX" against "abcd" it is 3, and the scan stops
    // at byte 2: "3 bytes where 4 were expected, the first difference at byte 2 (0x58 where 0x63
    // was expected)".
    const size_t common = std::min(actual.size(), expected.size());
    size_t at = 0;
    while (at < common && actual[at] == expected[at]) ++at;
    // Equal strings have already returned, so here one is a true prefix of the other and the sizes
    // differ. Past this test `at` is a valid index into both.
    if (at == common)
        return sizes + ", the same up to byte " + std::to_string(at) + " where the " +
               (actual.size() < expected.size() ? "file ends" : "expected bytes end");
    return sizes + ", the first difference at byte " + std::to_string(at) + " (" +
           Hex(static_cast<unsigned char>(actual[at])) + " where " +
           Hex(static_cast<unsigned char>(expected[at])) + " was expected)";
}

std::string Describe(const fs::path& file, const std::string& oldBytes,
                     const std::string& newRecord) {
    const Contents contents = ReadContents(file);
    const std::string name = file.filename().string();
    if (!contents.error.empty())
        return name + " cannot be read (" + contents.error + ")";
    if (!contents.exists)
        return name + " is missing";
    return name + ": against the old file " + Compare(contents.bytes, oldBytes) +
           "; against the new record " + Compare(contents.bytes, newRecord);
}

}  // namespace powercut
