// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
#include "fixtures.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "conditions.h"

namespace blackbox {

namespace {

// The constant the application adds to a stored seed to start the
// keystream; the build passes the same value to the program.
constexpr uint32_t kSeedOffset = VANTOREL_SEED_OFFSET;

constexpr uint64_t kLargestKeptContent = 1 << 20;

void StoreU32(Bytes& bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

uint32_t LoadU32(const Bytes& bytes, size_t offset) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | bytes[offset + i];
    return value;
}

Bytes OldRecord(const OldRecordHeader& header) {
    Bytes record(kOldSize);
    for (size_t i = 0; i < record.size(); ++i)
        record[i] = static_cast<uint8_t>(i * 7 + (i >> 8) + 1);
    // Bytes 0 to 3 mean nothing in a 1.51 record.
    record[0] = 0xDE;
    record[1] = 0xAD;
    record[2] = 0xBE;
    record[3] = 0xEF;
    record[4] = header.scrambleFlag;
    record[5] = header.headerByte5;
    StoreU32(record, 6, header.scrambleSeed);
    std::memcpy(&record[10], header.fingerprint, 4);
    if (header.scrambleFlag != 0)
        ApplyKeystream(record, header.scrambleSeed);
    return record;
}

Bytes TemplateRecord(size_t size) {
    Bytes record(size);
    for (size_t i = 0; i < record.size(); ++i)
        record[i] = static_cast<uint8_t>(i * 13 + (i >> 9) + 0x40);
    // A header that differs from every old one the scenarios make.
    const uint8_t head[14] = {0x11, 0x22, 0x33, 0x44, 0x33, 0x44, 0x91,
                              0x92, 0x93, 0x94, 3,    'T',  'P',  'L'};
    std::memcpy(record.data(), head, size < 14 ? size : 14);
    return record;
}

void ApplyKeystream(Bytes& record, uint32_t seed) {
    uint32_t state = seed + kSeedOffset;
    for (size_t i = kBodyStart; i < record.size(); ++i) {
        state = state * 134775813u + 1u;
        record[i] ^= static_cast<uint8_t>(state >> 16);
    }
}

uint32_t RecordChecksumOf(const Bytes& record) {
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, record.data() + 4, static_cast<uInt>(record.size() - 4));
    return static_cast<uint32_t>(crc) ^ 0xFFFFFFFFu;
}

DirectoryPicture PictureOf(const std::filesystem::path& directory) {
    namespace fs = std::filesystem;
    DirectoryPicture picture;
    for (const fs::directory_entry& item : fs::recursive_directory_iterator(directory)) {
        struct stat status;
        if (lstat(item.path().c_str(), &status) != 0)
            Fail("lstat " + item.path().string());
        FileEntry entry;
        entry.inode = status.st_ino;
        entry.modifiedNs =
            static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
        if (S_ISREG(status.st_mode)) {
            entry.kind = FileEntry::Kind::kFile;
            entry.size = static_cast<uint64_t>(status.st_size);
            if (entry.size <= kLargestKeptContent) {
                std::ifstream in(item.path(), std::ios::binary);
                entry.content.assign(std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>());
                entry.hasContent = true;
            }
        } else if (S_ISDIR(status.st_mode)) {
            entry.kind = FileEntry::Kind::kDirectory;
            entry.modifiedNs = 0;  // changes with every entry made or removed inside
        } else if (S_ISFIFO(status.st_mode)) {
            entry.kind = FileEntry::Kind::kFifo;
        } else if (S_ISLNK(status.st_mode)) {
            entry.kind = FileEntry::Kind::kSymlink;
            entry.linkTarget = fs::read_symlink(item.path()).string();
        }
        picture[fs::relative(item.path(), directory).string()] = std::move(entry);
    }
    return picture;
}

std::string Describe(const FileEntry& entry) {
    std::ostringstream out;
    switch (entry.kind) {
        case FileEntry::Kind::kFile:
            out << "file of " << entry.size << " bytes, inode " << entry.inode
                << ", last written at " << entry.modifiedNs / 1000000000 << "." << std::setfill('0')
                << std::setw(9) << entry.modifiedNs % 1000000000 << " s";
            break;
        case FileEntry::Kind::kDirectory:
            out << "directory";
            break;
        case FileEntry::Kind::kFifo:
            out << "FIFO";
            break;
        case FileEntry::Kind::kSymlink:
            out << "link to " << entry.linkTarget;
            break;
        case FileEntry::Kind::kOther:
            out << "other";
            break;
    }
    return out.str();
}

ForeignWriteLock::ForeignWriteLock(const std::filesystem::path& file) {
    int ready[2];
    int release[2];
    if (pipe2(ready, O_CLOEXEC) != 0)
        return;
    if (pipe2(release, O_CLOEXEC) != 0) {
        close(ready[0]);
        close(ready[1]);
        return;
    }
    std::string name = file.string();
    pid_t child = fork();
    if (child == 0) {
        // The holder: lock, say so, wait until the release pipe closes.
        close(ready[0]);
        close(release[1]);
        char answer = 'n';
        int fd = open(name.c_str(), O_RDWR | O_NONBLOCK);
        struct flock lock = {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = 0;
        lock.l_len = 0;
        if (fd >= 0 && fcntl(fd, F_SETLK, &lock) == 0)
            answer = 'y';
        ssize_t ignored = write(ready[1], &answer, 1);
        (void)ignored;
        char byte;
        while (read(release[0], &byte, 1) < 0 && errno == EINTR) {
        }
        _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    if (child < 0) {
        close(ready[0]);
        close(release[1]);
        return;
    }
    holder_ = child;
    release_ = release[1];
    char answer = 'n';
    while (read(ready[0], &answer, 1) < 0 && errno == EINTR) {
    }
    close(ready[0]);
    held_ = answer == 'y';
}

ForeignWriteLock::~ForeignWriteLock() {
    if (release_ >= 0)
        close(release_);
    if (holder_ > 0)
        waitpid(holder_, nullptr, 0);
}

ScratchDirectory::ScratchDirectory() : path_(test_support::MakeScratchDirectory("blackbox")) {}

ScratchDirectory::~ScratchDirectory() {
    locks_.clear();
    std::error_code ignored;
    mounted_.reset();  // a tmpfs drops what it holds
    std::filesystem::remove_all(path_, ignored);
    if (!image_.empty())
        std::filesystem::remove(image_, ignored);
}

void ScratchDirectory::Write(const std::string& name, const Bytes& bytes) {
    std::ofstream out(path_ / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out.flush())
        Fail("write " + name);
    out.close();
    const struct timespec times[2] = {{kWrittenAt, 0}, {kWrittenAt, 0}};
    if (utimensat(AT_FDCWD, (path_ / name).c_str(), times, 0) != 0)
        Fail("set the last write time of " + name);
    // A volume without modes (FAT) keeps its own.
    std::error_code noModes;
    std::filesystem::permissions(path_ / name, std::filesystem::perms(0644), noModes);
}

void ScratchDirectory::MakeDirectory(const std::string& name) {
    std::filesystem::create_directory(path_ / name);
    std::error_code noModes;
    std::filesystem::permissions(path_ / name, std::filesystem::perms(0755), noModes);
}

void ScratchDirectory::MakeFifo(const std::string& name) {
    if (mkfifo((path_ / name).c_str(), 0644) != 0 || chmod((path_ / name).c_str(), 0644) != 0)
        Fail("mkfifo " + name);
}

void ScratchDirectory::MakeSymlink(const std::string& name, const std::string& target) {
    std::filesystem::create_symlink(target, path_ / name);
}

void ScratchDirectory::MakeSparse(const std::string& name, uint64_t length, const Bytes& data) {
    Write(name, data);
    if (truncate((path_ / name).c_str(), static_cast<off_t>(length)) != 0)
        Fail("truncate " + name);
}

bool ScratchDirectory::MountSmallVolume(uint64_t bytes, unsigned inodes) {
    if (!test_support::RunningAsRoot()) {
        Refuse(test_support::RootNeededFor("mounting a small tmpfs"));
        return false;
    }
    std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    if (inodes != 0)
        options += ",nr_inodes=" + std::to_string(inodes);
    if (mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        Refuse(std::string("cannot mount a small tmpfs: ") + std::strerror(errno));
        return false;
    }
    mounted_ = std::make_unique<test_support::MountUndo>(path_, test_support::MountKind::kKernel);
    return true;
}

bool ScratchDirectory::MountFatVolume() {
    image_ = path_;
    image_ += ".img";
    { std::ofstream image(image_, std::ios::binary); }
    std::error_code error;
    std::filesystem::resize_file(image_, 4 << 20, error);
    if (error) {
        Refuse("cannot make the volume's image: " + error.message());
        return false;
    }
    // In /usr/sbin, which an ordinary user's PATH may lack.
    const std::string mkfs = test_support::FindProgram("mkfs.vfat");
    const std::string make = "'" + mkfs + "' '" + image_.string() + "' >/dev/null 2>&1";
    if (mkfs.empty() || std::system(make.c_str()) != 0) {
        Refuse("mkfs.vfat failed or is missing (Debian package dosfstools)");
        return false;
    }
    struct stat outside;
    if (stat(path_.c_str(), &outside) != 0) {
        Refuse("stat " + path_.string() + ": " + std::strerror(errno));
        return false;
    }
    const std::string mountCommand =
        "fusefat -o rw+ '" + image_.string() + "' '" + path_.string() + "' >/dev/null 2>&1";
    int status = std::system(mountCommand.c_str());
    struct stat inside;
    if (stat(path_.c_str(), &inside) == 0 && inside.st_dev != outside.st_dev)
        mounted_ = std::make_unique<test_support::MountUndo>(path_, test_support::MountKind::kFuse);
    if (status != 0 || !mounted_) {
        Refuse(
            "cannot mount a FAT volume with fusefat (Debian package fusefat; needs /dev/fuse "
            "that this user may open)");
        return false;
    }
    return true;
}

bool ScratchDirectory::HoldForeignWriteLock(const std::string& name) {
    locks_.push_back(std::make_unique<ForeignWriteLock>(path_ / name));
    if (!locks_.back()->held()) {
        Refuse("no write lock could be taken on " + name);
        return false;
    }
    return true;
}

}  // namespace blackbox
