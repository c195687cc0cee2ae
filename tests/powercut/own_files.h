// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// What tells a fault of the harness from one of the program after a cut.
//
// Before each run the harness writes UPGRADE.CFG and the earlier
// VANTOREL.OLD and flushes the volume. The program only reads UPGRADE.CFG,
// and may put another file under the name VANTOREL.OLD but never writes
// into the one it finds there. So when, after the cut and the restart,
// UPGRADE.CFG is not the file the harness wrote with its bytes, or the
// earlier backup is still there with other bytes, the volume lost what had
// been flushed to it: the harness failed, and the case says nothing about
// the program. A file is told by its inode and generation, which stay with
// it across the restart.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "harness.h"

namespace powercut {

namespace fs = std::filesystem;

// Which file stands under a name.
struct FileIdentity {
    ino_t inode = 0;
    std::optional<uint32_t> generation;  // where the file system tells it

    bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> IdentityOf(const fs::path& path);

// The harness's files in a directory, noted once they are flushed.
struct OwnFiles {
    std::optional<FileIdentity> upgrade;        // UPGRADE.CFG
    std::optional<FileIdentity> earlierBackup;  // VANTOREL.OLD, where there is one
};
OwnFiles NoteOwnFiles(const fs::path& dir);

// "" when what the harness wrote survived the cut; otherwise how it did
// not, with the sizes and the first differing byte.
std::string CheckOwnFiles(const fs::path& dir, const OwnFiles& noted, const faults::Inputs& inputs);

// A file's bytes as the host sees them, read without touching its access
// time, so that looking before a cut changes nothing the cut could lose.
faults::FileState ReadWithoutTouching(const fs::path& path);

// How `actual` stands to `expected`: "the same N bytes", or both sizes and
// the first byte where they differ, with the two values.
std::string Compare(const std::string& actual, const std::string& expected);

// What a file of the directory holds, measured against the old file and
// the new record: for the messages of a failed case.
std::string Describe(const fs::path& file, const std::string& oldBytes,
                     const std::string& newRecord);

}  // namespace powercut
