// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// What the black-box scenarios build and inspect on the host: records made
// from the suite's own knowledge of the two formats, the scratch directory
// the program runs in, and a picture of every file in it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cleanup.h"

namespace blackbox {

using Bytes = std::vector<uint8_t>;

constexpr size_t kOldSize = 16777;
constexpr size_t kNewSize = 21482;
constexpr size_t kBodyStart = 14;

// A 1.51 record: header fields as given, the body a fixed pattern; the body
// is stored scrambled when the flag is non-zero.
struct OldRecordHeader {
    uint8_t scrambleFlag = 0;
    uint8_t headerByte5 = 0xA5;
    uint32_t scrambleSeed = 0x6B1C2D3E;
    // Bytes 10 to 13: length byte, then three characters.
    uint8_t fingerprint[4] = {3, 'Q', 'X', 'J'};
};
Bytes OldRecord(const OldRecordHeader& header);

// A 3.00 template record of `size` bytes (21,482 for a proper one): every
// byte a pattern distinct from the old record's, header included.
Bytes TemplateRecord(size_t size = kNewSize);

// XORs bytes 14 onwards with the keystream that starts from stored seed
// `seed`; scrambles and unscrambles alike.
void ApplyKeystream(Bytes& record, uint32_t seed);

// The checksum a 3.00 record carries in bytes 0 to 3: the complement of the
// usual CRC-32 over bytes 4 to the end.
uint32_t RecordChecksumOf(const Bytes& record);

uint32_t LoadU32(const Bytes& bytes, size_t offset);

// The last write time, in seconds since 1970, that the scratch directory
// gives every file it writes: an even number of whole seconds, which every
// file system of the scenarios keeps exactly (FAT to two seconds, Windows
// to 100 ns), and long past, so that a time taken from the clock instead
// shows.
constexpr int64_t kWrittenAt = 1600000000;

// One entry of a directory, as far as the scenarios care.
struct FileEntry {
    enum class Kind { kFile, kDirectory, kFifo, kSymlink, kOther } kind = Kind::kOther;
    uint64_t size = 0;
    // Regular files up to 1 MiB: every byte. Larger ones (the sparse file)
    // are compared by size, inode and modification time.
    bool hasContent = false;
    Bytes content;
    ino_t inode = 0;
    int64_t modifiedNs = 0;
    std::string linkTarget;

    bool operator==(const FileEntry&) const = default;
};
// Every entry below a directory, by path relative to it ("A/B" for nested).
using DirectoryPicture = std::map<std::string, FileEntry>;
DirectoryPicture PictureOf(const std::filesystem::path& directory);
std::string Describe(const FileEntry& entry);

// A write lock over a whole file, held by another process until destroyed.
class ForeignWriteLock {
  public:
    explicit ForeignWriteLock(const std::filesystem::path& file);
    ~ForeignWriteLock();
    ForeignWriteLock(const ForeignWriteLock&) = delete;
    ForeignWriteLock& operator=(const ForeignWriteLock&) = delete;
    bool held() const { return held_; }

  private:
    pid_t holder_ = -1;
    int release_ = -1;
    bool held_ = false;
};

// A fresh, empty directory for one run in the scratch root, removed with
// everything in it; a volume mounted over it is unmounted first (also when
// the test is interrupted). Files and folders are made with the same modes
// whatever the umask.
class ScratchDirectory {
  public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // A file with these bytes, last written at kWrittenAt.
    void Write(const std::string& name, const Bytes& bytes);
    void MakeDirectory(const std::string& name);
    void MakeFifo(const std::string& name);
    void MakeSymlink(const std::string& name, const std::string& target);
    // A file of `length` bytes that takes no space: a hole but for its
    // first `dataLength` bytes, which hold `data`.
    void MakeSparse(const std::string& name, uint64_t length, const Bytes& data);
    // Puts a tmpfs of `bytes` bytes, and of at most `inodes` entries when
    // not 0 (the directory itself is one), over the (still empty) directory.
    // Needs root. False, with the reason in refused(), when it could not.
    bool MountSmallVolume(uint64_t bytes, unsigned inodes = 0);
    // Puts a small FAT volume, whose names have no letter case, over the
    // (still empty) directory: an image beside it, made by mkfs.vfat and
    // mounted with fusefat. False, with the reason in refused(), when it
    // could not.
    bool MountFatVolume();
    // Another process holds a write lock on the file until this directory
    // is removed. False, with the reason in refused(), when the lock could
    // not be taken.
    bool HoldForeignWriteLock(const std::string& name);

    // Why the scenario could not be set up here, or "": an arrangement stops
    // at a refusal, and the scenario is skipped with the reason (or fails
    // under CI), never run half set up.
    const std::string& refused() const { return refused_; }
    void Refuse(const std::string& why) { refused_ = why; }

  private:
    std::filesystem::path path_;
    std::unique_ptr<test_support::MountUndo> mounted_;
    std::filesystem::path image_;
    std::string refused_;
    std::vector<std::unique_ptr<ForeignWriteLock>> locks_;
};

}  // namespace blackbox
