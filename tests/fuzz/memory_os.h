// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// The system services of os.h over a directory held in memory, with
// failures and an interrupt at chosen calls, for running the whole upgrade
// many times in one process. OsExit jumps back to RunProgram.
#pragma once

#include <stdint.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/os.h"

namespace memory_os {

struct File {
    bool directory = false;  // a directory that is not empty: it cannot be removed
    std::vector<uint8_t> bytes;
    uint64_t length = 0;   // may exceed bytes.size(): the rest reads as zeros
    uint64_t changes = 0;  // counts writes and truncations, for the file's stamp

    bool operator==(const File& other) const {
        return directory == other.directory && bytes == other.bytes && length == other.length;
    }
};

using Directory = std::map<std::string, std::shared_ptr<File>>;

// A failure that makes reads and writes move only part of what was asked.
constexpr uint16_t kShort = 0xFFFF;

struct Plan {
    std::map<long, uint16_t> failAt;  // call number -> DOS number or kShort
    long failFrom = 0;                // every call from this one on fails, when non-zero
    uint16_t failFromWith = 0;
    long interruptAt = 0;  // Ctrl-C arrives at this call, when non-zero
    bool stdoutIsDevice = false;
    bool noLinks = false;     // the directory keeps one name per file, as FAT does
    bool noReplace = false;   // no name is replaced in one step, as on DOS
    bool noExchange = false;  // no two names are swapped in one step, as on FAT or NFS
    TimeOfDay time = {0, 0, 0, 0};
};

// One counted call, as it went.
struct Call {
    std::string service;
    std::string name;  // file name, "FROM>TO" for a rename, "" for a handle
    uint16_t injected = 0;
};

struct Outcome {
    int status = -1;
    std::string output;
    std::vector<Call> calls;

    bool Injected(const std::string& service, const std::string& name) const;
    bool ConsoleFailed() const;
};

// Runs StartProcess and UpgradeRun on a copy of the directory, which is
// left as the run left it.
Outcome RunProgram(Directory& directory, const Plan& plan);

// A deep copy, so that a run cannot change the original's files.
Directory Copy(const Directory& directory);

}  // namespace memory_os
