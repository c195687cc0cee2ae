// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// The system services of os.h over a directory held in memory that can lose
// power, for running the whole upgrade many times in one process. Each
// file's data and each directory entry is on the disk only once written
// there as the system's contract says; a power cut keeps what is on the
// disk and, as the input chooses, some of what is not. Three systems are
// modelled, each with its rules: Linux (second names, replace, swap, read
// leases), Windows (share modes with delete sharing, no replacing a file
// open anywhere, names without case, renames written through, a flush only
// through a handle that may write, a file removed while open kept as
// delete-pending until its last handle goes) and DOS (share modes, no
// second names, no replace, no swap, a commit that writes the directory
// too, the read-only attribute). Failures, an interrupt, a kill, a power
// cut, another program's action and another run of the program come at
// chosen calls. OsExit, a kill and a cut jump back to RunProgram; the
// other run goes in a process of its own (fork), which sends back what it
// changed.
#pragma once

#include <stdint.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/os.h"

namespace memory_os {

enum class System : uint8_t { kLinux, kWindows, kDos };

// On DOS a file's `access` holds its attributes. A read-only file is not
// opened for writing, removed, or replaced; it may be renamed.
constexpr uint32_t kReadOnly = 0x01;
// What DOS gives a file that it creates.
constexpr uint32_t kArchive = 0x20;

struct File {
    bool directory = false;  // a directory that is not empty: it cannot be removed
    std::vector<uint8_t> bytes;
    uint64_t length = 0;   // may exceed bytes.size(): the rest reads as zeros
    uint64_t changes = 0;  // counts writes and truncations, for the file's stamp
    // What decides who may use the file, and its last write and access
    // times, as the copies of them carry them over.
    uint32_t access = 0;
    uint64_t written = 0;
    uint64_t accessed = 0;
    // The data as it stands on the disk.
    std::vector<uint8_t> diskBytes;
    uint64_t diskLength = 0;

    bool operator==(const File& other) const {
        return directory == other.directory && bytes == other.bytes && length == other.length;
    }
    // Everything the system holds for the file is on the disk.
    void Settle() {
        diskBytes = bytes;
        diskLength = length;
    }
};

using Directory = std::map<std::string, std::shared_ptr<File>>;

// A failure that makes reads and writes move only part of what was asked.
constexpr uint16_t kShort = 0xFFFF;

// What another program does at a chosen call.
enum class Neighbour : uint8_t {
    kNone,
    kSaveOver,       // renames a save of its own over VANTOREL.CFG
    kWriteLocked,    // opens VANTOREL.CFG for writing as DOS shares files, and writes
    kWriteUnlocked,  // the same, taking no lock (Linux; elsewhere every open is shared)
    kTruncate,       // opens VANTOREL.CFG cutting it short, taking no lock
    kHoldNoDelete,   // holds VANTOREL.CFG open for reading without sharing deletion
    kNewTemplate,    // renames a new UPGRADE.CFG over the old one
    kSaveOverKept,   // renames a file of its own over VANTOREL.OL~
    kSaveOverNew,    // renames a file of its own over VANTOREL.NEW
    kSaveOverOld,    // renames a file of its own over VANTOREL.OLD
    kMoveOldAway,    // renames VANTOREL.OLD to VANTOREL.BAK, a name of its own
};

struct Plan {
    System system = System::kLinux;
    bool noLinks = false;     // the directory keeps one name per file (Linux: FAT, another user's)
    bool noExchange = false;  // no two names are swapped in one step (Linux: NFS, FUSE)
    bool leases = true;       // Linux: writers that take no lock are seen
    std::map<long, uint16_t> failAt;  // call number -> DOS number or kShort
    long failFrom = 0;                // every call from this one on fails, when non-zero
    uint16_t failFromWith = 0;
    long interruptAt = 0;  // Ctrl-C arrives at this call, when non-zero
    long killAt = 0;       // the process is killed at this call, when non-zero
    long cutAt = 0;        // the power goes at this call, when non-zero
    // At the cut: how many of the directory's updates since it was last
    // written survive (as a journal keeps them, in order; counted from
    // the oldest, the rest dropped), and which files keep the data that is
    // not on the disk (bit n for the nth file in name order).
    uint32_t cutUpdates = 0;
    uint32_t cutKeepData = 0;
    Neighbour neighbour = Neighbour::kNone;
    long neighbourAt = 0;
    std::vector<uint8_t> neighbourBytes;  // what it saves or writes
    bool stdoutIsDevice = false;
    TimeOfDay time = {0, 0, 0, 0};
    // Another instance of the program starts in the same directory at this
    // call, while this run is paused inside it, and runs to its end before
    // this one goes on; 0 for none.
    long secondAt = 0;
    // Linux: the directory cannot be held (write and search only, mode
    // 0311): two runs are kept apart by the template's lock alone.
    bool noDirectoryLock = false;
    // Windows: another program (a scanner, an indexer) holds the file under
    // this name open for reading, sharing everything, deletion too, from
    // the call holdFrom (0: from the start) until the call holdUntil where
    // that comes later (otherwise, and for 0, to the end of the run); none
    // when the name is empty.
    std::string holdName;
    long holdFrom = 0;
    long holdUntil = 0;
    // The listing of the directory fails with this DOS number (0: it
    // succeeds); the names are then the DOS ones.
    uint16_t listingFailure = 0;
    // Standard output is the file that stands under this name when the run
    // starts (the shell opened it, appending): what the run prints goes
    // into that file. Empty: standard output is no file of the directory.
    std::string stdoutName;
};

// The same system, console and directory with nothing planned.
Plan CleanPlan(const Plan& plan);

// One counted call, as it went.
struct Call {
    std::string service;
    std::string name;  // file name, "FROM>TO" for a rename, "" for a handle
    uint16_t injected = 0;
};

struct Interleaved;

struct Outcome {
    int status = -1;  // -1 when the run was killed or lost power
    bool killed = false;
    bool cut = false;
    std::string output;
    std::vector<Call> calls;
    long interruptArrived = 0;       // the call at which Ctrl-C came, or 0
    bool interruptAnswered = false;  // the run was told of it
    bool neighbourActed = false;     // the other program's action took effect
    long neighbourActedAt = 0;
    // What stands on the disk after the cut, when one came.
    Directory cutDisk;
    // What may stand on the disk, after every cut that the moment the
    // closing hint is written allows.
    std::vector<Directory> hintDisks;
    bool hintSeen = false;
    long hintCall = 0;  // the call that wrote it
    // Handles opened from the run's first hold of the directory on, and
    // holds, still open when it ended by OsExit.
    size_t handlesLeft = 0;
    int holdsLeft = 0;
    // The run that started inside this one (Plan::secondAt), when it did.
    std::shared_ptr<const Interleaved> second;
    // What the run read through the first handle opened under
    // VANTOREL.CFG (in any letter case) that read anything: the old file
    // as the run saw it.
    std::vector<uint8_t> configRead;
    // The directory just before the other program's action took effect
    // (each file once, as Copy keeps them), when it did.
    Directory neighbourBefore;

    bool Injected(const std::string& service, const std::string& name) const;
    bool Succeeded(const std::string& service, const std::string& name) const;
    // The index (from 1) of the last call of this kind that went without an
    // injected failure, or 0.
    long LastSucceeded(const std::string& service, const std::string& name) const;
    bool ConsoleFailed() const;
};

// Another run that started while the first was paused inside a call.
struct Interleaved {
    long at = 0;       // the call of the first run that it came at
    Directory before;  // the directory as it found it (a copy)
    Directory after;   // as it left it (a copy)
    Outcome outcome;   // its own: status, output and calls
};

// Runs StartProcess and UpgradeRun on the directory, which is left as the
// run left it (after a cut: as it was before; the disk is in the outcome).
// The directory is taken to be on the disk as it stands, each file's data
// as its Settle left it.
Outcome RunProgram(Directory& directory, const Plan& plan);

// A deep copy, so that a run cannot change the original's files.
Directory Copy(const Directory& directory);

// The entry that the system would take for `name` in the directory.
Directory::const_iterator Lookup(const Directory& directory, System system,
                                 const std::string& name);

}  // namespace memory_os
