// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
#include "volume.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <vector>

// Older kernel headers name neither the shutdown request that ext4 and xfs
// share nor its flags.
#ifndef FS_IOC_SHUTDOWN
#define FS_IOC_SHUTDOWN _IOR('X', 125, __u32)
#endif
#ifndef FS_SHUTDOWN_FLAGS_NOLOGFLUSH
#define FS_SHUTDOWN_FLAGS_NOLOGFLUSH 0x2
#endif

namespace powercut {

namespace {

// Runs a tool and waits for it: "" when it succeeded, otherwise what it said.
std::string Run(std::vector<std::string> arguments) {
    std::string tool = test_support::FindProgram(arguments[0]);
    if (tool.empty())
        return arguments[0] + " not found";
    int output[2];
    if (pipe2(output, O_CLOEXEC) != 0)
        return std::string("pipe: ") + std::strerror(errno);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = fork();
    if (child == 0) {
        dup2(output[1], STDOUT_FILENO);
        dup2(output[1], STDERR_FILENO);
        execv(tool.c_str(), argv.data());
        _exit(127);
    }
    close(output[1]);
    std::string said;
    char buffer[512];
    ssize_t got;
    while ((got = read(output[0], buffer, sizeof buffer)) > 0)
        said.append(buffer, static_cast<size_t>(got));
    close(output[0]);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        return arguments[0] + ": could not be started";
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return "";
    std::string command;
    for (const std::string& argument : arguments) command += argument + " ";
    return command + "failed: " + said;
}

}  // namespace

Volume::Volume(const std::string& type, uint64_t bytes, const std::string& options)
    : type_(type), options_(options) {
    root_ = test_support::MakeScratchDirectory("powercut");
    image_ = root_ / (type + ".img");
    mountPoint_ = root_ / "volume";
    fs::create_directory(mountPoint_);
    {
        int fd = open(image_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
            problem_ = std::string("cannot make the image: ") + std::strerror(errno);
            if (fd >= 0)
                close(fd);
            return;
        }
        close(fd);
    }
    problem_ = type == "xfs" ? Run({"mkfs.xfs", "-q", "-f", image_.string()})
                             : Run({"mkfs." + type, "-q", "-F", image_.string()});
    if (problem_.empty())
        problem_ = Mount();
}

Volume::~Volume() {
    mounted_.reset();
    std::error_code ignored;
    if (!root_.empty())
        fs::remove_all(root_, ignored);
}

std::string Volume::Mount() {
    std::string options = options_.empty() ? "loop" : "loop," + options_;
    std::string said =
        Run({"mount", "-t", type_, "-o", options, image_.string(), mountPoint_.string()});
    if (said.empty())
        mounted_ = std::make_unique<test_support::MountUndo>(mountPoint_,
                                                             test_support::MountKind::kKernel);
    return said;
}

std::string Volume::Sync() const {
    int fd = open(mountPoint_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return std::string("open: ") + std::strerror(errno);
    int result = syncfs(fd);
    int error = errno;
    close(fd);
    return result == 0 ? "" : std::string("syncfs: ") + std::strerror(error);
}

std::string Volume::Cut() const {
    int fd = open(mountPoint_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return std::string("open: ") + std::strerror(errno);
    __u32 flags = FS_SHUTDOWN_FLAGS_NOLOGFLUSH;
    int result = ioctl(fd, FS_IOC_SHUTDOWN, &flags);
    int error = errno;
    close(fd);
    return result == 0
               ? ""
               : "the file system refuses to be cut off: " + std::string(std::strerror(error));
}

std::string Volume::Remount() {
    // The loop device goes with the mount (mount -o loop clears it), so the
    // file system is read again from the image alone.
    if (mounted_) {
        // Not detached lazily: the image must be let go before it is
        // mounted again.
        if (std::string said = Run({"umount", mountPoint_.string()}); !said.empty())
            return said;
        mounted_->Forget();
        mounted_.reset();
    }
    return Mount();
}

}  // namespace powercut
