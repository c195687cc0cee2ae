// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
#include "volume.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/loop.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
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

std::string Failed(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// How long a loop device may take to let go of the image once nothing of
// this test holds it: a program that probes block devices holds one for a
// moment; one that still holds it after this has taken it for good.
constexpr auto kDetachWait = std::chrono::seconds(30);

// The loop devices' major number.
constexpr unsigned kLoopMajor = 7;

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
            problem_ = Failed("cannot make the image");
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
    Unmount();
    std::error_code ignored;
    if (!root_.empty())
        fs::remove_all(root_, ignored);
}

std::string Volume::Attach() {
    int image = open(image_.c_str(), O_RDWR | O_CLOEXEC);
    if (image < 0)
        return Failed("open " + image_.string());
    int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (control < 0) {
        std::string problem = Failed("open /dev/loop-control");
        close(image);
        return problem;
    }
    std::string problem;
    // Another program may bind the free device between the question and
    // the binding; LOOP_CONFIGURE then fails with EBUSY and the next free
    // one is asked for.
    for (int attempt = 0; attempt < 100; ++attempt) {
        int number = ioctl(control, LOOP_CTL_GET_FREE);
        if (number < 0) {
            problem = Failed("no free loop device (LOOP_CTL_GET_FREE)");
            break;
        }
        std::string device = "/dev/loop" + std::to_string(number);
        int fd = open(device.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) {
            // A /dev without the kernel's nodes (a container's) lacks the
            // devices made on demand: a node of our own reaches it.
            device = (root_ / ("loop" + std::to_string(number))).string();
            if (mknod(device.c_str(), S_IFBLK | 0600, makedev(kLoopMajor, number)) != 0 &&
                errno != EEXIST) {
                problem = Failed("mknod " + device);
                break;
            }
            fd = open(device.c_str(), O_RDWR | O_CLOEXEC);
        }
        if (fd < 0) {
            problem = Failed("open " + device);
            break;
        }
        struct loop_config config = {};
        config.fd = static_cast<__u32>(image);
        // Cleared by the kernel once the last holder lets go, so that an
        // unmount in an interrupted test takes the device with it.
        config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
        std::strncpy(reinterpret_cast<char*>(config.info.lo_file_name), image_.c_str(),
                     sizeof config.info.lo_file_name - 1);
        if (ioctl(fd, LOOP_CONFIGURE, &config) == 0) {
            number_ = number;
            device_ = device;
            deviceFd_ = fd;
            problem = BoundToImage()
                          ? ""
                          : "sysfs does not show " + device + " bound to the image: the " +
                                "harness could not tell when it lets go of it";
            break;
        }
        int error = errno;
        close(fd);
        if (error != EBUSY) {
            errno = error;
            problem = Failed("LOOP_CONFIGURE " + device);
            break;
        }
        problem = "every free loop device was taken by another program first";
    }
    close(control);
    close(image);
    return problem;
}

std::string Volume::Mount() {
    if (std::string problem = Attach(); !problem.empty())
        return problem;
    std::string problem;
    if (mount(device_.c_str(), mountPoint_.c_str(), type_.c_str(), 0,
              options_.empty() ? nullptr : options_.c_str()) == 0)
        mounted_ = std::make_unique<test_support::MountUndo>(mountPoint_,
                                                             test_support::MountKind::kKernel);
    else
        problem = Failed("mount -t " + type_ + (options_.empty() ? "" : " -o " + options_) + " " +
                         device_ + " " + mountPoint_.string());
    // The mount holds the device now; without it, this was the last holder
    // and the device clears itself.
    close(deviceFd_);
    deviceFd_ = -1;
    if (!problem.empty()) {
        if (std::string waited = WaitUntilDetached(); !waited.empty())
            problem += "; " + waited;
    }
    return problem;
}

std::string Volume::Unmount() {
    if (mounted_) {
        // Not detached lazily: the image must be let go before it is
        // mounted again.
        if (umount2(mountPoint_.c_str(), 0) != 0)
            return Failed("umount " + mountPoint_.string());
        mounted_->Forget();
        mounted_.reset();
    }
    if (deviceFd_ >= 0) {
        close(deviceFd_);
        deviceFd_ = -1;
    }
    return WaitUntilDetached();
}

// The device is bound to the image while its sysfs folder names the image
// as its backing file; once it has let go, the folder is gone or names
// another program's file. Read from sysfs, not by opening the device, which
// would hold it too.
bool Volume::BoundToImage() const {
    std::ifstream in("/sys/block/loop" + std::to_string(number_) + "/loop/backing_file");
    std::string named;
    std::getline(in, named);
    return in && named.rfind(image_.string(), 0) == 0;
}

std::string Volume::WaitUntilDetached() {
    if (number_ < 0)
        return "";
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        if (!BoundToImage()) {
            number_ = -1;
            device_.clear();
            return "";
        }
        if (std::chrono::steady_clock::now() - start > kDetachWait)
            return device_ + " still holds " + image_.string() + " " +
                   std::to_string(kDetachWait.count()) +
                   " s after the unmount: another program has it open";
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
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
    if (std::string problem = Unmount(); !problem.empty())
        return problem;
    return Mount();
}

}  // namespace powercut
