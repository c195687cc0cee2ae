// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// A small file system of its own for the power-cut tests: an image file,
// made with mkfs and mounted through a loop device of its own, that can be
// cut off as by a power failure and mounted again.
//
// The loop device is taken explicitly (LOOP_CTL_GET_FREE, then
// LOOP_CONFIGURE, another free one when a program on the machine took it
// in the meantime) and never shared: each mount gets a fresh one, and only
// once the last one has let go of the image. A device that another program
// still holds open (a prober of block devices, say) stays bound to the
// image after the unmount; mounting the image again through it would read
// what that device still has in memory, and the device would be cleared
// under the new mount once the other program let go.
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
    // test_support::MountUndo, after which the loop device clears itself),
    // waits for the loop device to let go of the image and removes it.
    ~Volume();
    Volume(const Volume&) = delete;
    Volume& operator=(const Volume&) = delete;

    const std::string& problem() const { return problem_; }
    const fs::path& mountPoint() const { return mountPoint_; }
    // The loop device of the current mount, for messages.
    const std::string& device() const { return device_; }

    // Writes everything the system holds for the file system to the image.
    std::string Sync() const;
    // Cuts the file system off as a power failure would: from here on every
    // call on it fails, and nothing more reaches the image, not even what
    // its journal holds in memory.
    std::string Cut() const;
    // Unmounts the file system, waits until its loop device has let go of
    // the image, and mounts it again from the image through a fresh loop
    // device, which replays its journal as after a restart. "" or what
    // failed.
    std::string Remount();

  private:
    std::string Attach();
    std::string Mount();
    std::string Unmount();
    bool BoundToImage() const;
    std::string WaitUntilDetached();

    std::string type_;
    std::string options_;
    fs::path root_;
    fs::path image_;
    fs::path mountPoint_;
    std::string device_;  // "/dev/loopN", or a node of that device in root_
    int number_ = -1;     // N of the loop device bound to the image, -1 for none
    int deviceFd_ = -1;   // held from the binding until the mount holds the device
    std::unique_ptr<test_support::MountUndo> mounted_;
    std::string problem_;
};

}  // namespace powercut
