// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// A small file system of its own for the power-cut tests: an image file,
// made with mkfs and loop-mounted, that can be cut off as by a power failure
// and mounted again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "cleanup.h"

namespace powercut {

namespace fs = std::filesystem;

class Volume {
  public:
    // Makes a fresh image of `bytes` bytes holding a file system of `type`
    // (ext4, xfs) and mounts it with the given options ("" for none).
    // problem() says why that failed.
    Volume(const std::string& type, uint64_t bytes, const std::string& options);
    // Unmounts the file system (also when the test is interrupted, see
    // test_support::MountUndo) and removes the image.
    ~Volume();
    Volume(const Volume&) = delete;
    Volume& operator=(const Volume&) = delete;

    const std::string& problem() const { return problem_; }
    const fs::path& mountPoint() const { return mountPoint_; }

    // Writes everything the system holds for the file system to the image.
    std::string Sync() const;
    // Cuts the file system off as a power failure would: from here on every
    // call on it fails, and nothing more reaches the image, not even what
    // its journal holds in memory.
    std::string Cut() const;
    // Unmounts the file system and mounts it again from the image, which
    // replays its journal as after a restart. "" or what failed.
    std::string Remount();

  private:
    std::string Mount();

    std::string type_;
    std::string options_;
    fs::path root_;
    fs::path image_;
    fs::path mountPoint_;
    std::unique_ptr<test_support::MountUndo> mounted_;
    std::string problem_;
};

}  // namespace powercut
