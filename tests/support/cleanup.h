// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// Where the tests of one build make their scratch directories, and the
// undoing of what a test changes beyond them: its mounts (and with them
// their loop devices) and its sysctl settings. Each is undone by the test
// itself, also when it fails, and when the process is ended by SIGINT,
// SIGTERM or SIGHUP; what a killed process leaves, the test
// scratch.leftovers (tests/support/leftovers.sh) finds, undoes and fails on.
#pragma once

#include <filesystem>
#include <string>

namespace test_support {

namespace fs = std::filesystem;

// The folder of this build's scratch directories for the current user:
// /tmp/vantorel-tests-BUILD-UID, made on first use with mode 0711, so that a
// program that a test runs as another user can reach a directory below it
// that was opened to that user. Throws when the name is taken by something
// that is not a directory of this user's.
const fs::path& ScratchRoot();

// The program of that name on the PATH, or in the system's administration
// folders that a test's PATH may lack (/usr/sbin, /sbin); "" when missing.
std::string FindProgram(const std::string& name);

// A fresh, empty directory ScratchRoot()/PREFIX-XXXXXX of mode 0700.
fs::path MakeScratchDirectory(const std::string& prefix);

// What kind of file system a test mounted.
enum class MountKind {
    kKernel,  // tmpfs, a loop-mounted image: umount2, which needs root
    kFuse,    // a FUSE daemon's: fusermount -u, which its user may run
};

// Unmounts what a test mounted at `mountPoint`; a busy mount is detached
// lazily. "" or what failed.
std::string Unmount(const fs::path& mountPoint, MountKind kind);

// A mount that a test made, undone when this goes, and before the process
// ends if it is interrupted first.
class MountUndo {
  public:
    MountUndo(const fs::path& mountPoint, MountKind kind);
    ~MountUndo();
    MountUndo(const MountUndo&) = delete;
    MountUndo& operator=(const MountUndo&) = delete;

    // Unmounts now. "" or what failed; the undo stays armed on failure.
    std::string Undo();
    // The mount is gone by other means (the test unmounted it itself).
    void Forget();

  private:
    fs::path mountPoint_;
    MountKind kind_;
    int slot_ = -1;
};

// A sysctl setting (e.g. "fs.protected_hardlinks") changed for one test and
// put back when this goes, or when the process is interrupted. The old
// value is also noted under ScratchRoot(), so that scratch.leftovers puts it
// back after a killed test. Setting it needs root.
class ScopedSysctl {
  public:
    ScopedSysctl(const std::string& name, const std::string& value);
    ~ScopedSysctl();
    ScopedSysctl(const ScopedSysctl&) = delete;
    ScopedSysctl& operator=(const ScopedSysctl&) = delete;

    // "" when the value is set, otherwise why not.
    const std::string& problem() const { return problem_; }

  private:
    fs::path file_;  // under /proc/sys
    fs::path note_;  // the old value, under ScratchRoot()
    std::string old_;
    std::string problem_;
    int slot_ = -1;
};

}  // namespace test_support
