// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// How the black-box suite starts the upgrade program.
//
// The scenarios never start the program themselves: they prepare a scratch
// directory on the host, hand a RunRequest to a ProgramRunner and judge the
// RunResult and the files left in the directory. A runner is one way of
// starting one build of the program: the POSIX runner forks and execs a Linux
// binary; a DOSBox runner would start DOSBox on the DOS build with the
// scratch directory mounted as its drive; a Wine runner would start the
// Windows build under Wine. Adding a runner means implementing this
// interface and listing it in runners.cpp; the scenario table stays as it is.
//
// What a runner must do for Run():
//   - start the program with `directory` as its current directory and
//     `arguments` on its command line, with standard input empty and
//     standard output sent to `output` (see OutputTarget);
//   - pass `environment` to it in addition to the runner's own environment;
//   - wait at most `timeout`; a program still running then is killed and
//     the result says so (the program must never block);
//   - report the exit status and, for the capturing targets, every byte
//     the program wrote to standard output, unchanged (no CR LF conversion);
//   - leave the directory as the program left it: anything the runner puts
//     there itself (a batch file, a captured output file) is gone when Run
//     returns, since the scenarios check every entry in it.
//
// What a runner cannot set up it declares through Unsupported(): the
// scenario is then skipped with the runner's reason instead of failing.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace blackbox {

// Where the program's standard output goes.
enum class OutputTarget {
    kPipe,        // a pipe read in full by the runner (captured)
    kFile,        // a regular file outside the scratch directory (captured)
    kFullDevice,  // a character device on which every write fails: disk full
    kClosedPipe,  // a pipe whose reading end is closed before the program starts
    kAppend,      // RunRequest::appendTo in the directory, opened for appending, as `>>` does
    kTerminal,    // a terminal that passes bytes unchanged (captured)
};

// Things a scenario may need from the host or from the runner.
enum class Need {
    kFifo,               // a FIFO standing under one of the program's file names
    kForeignWriteLock,   // a write lock held by another host process that the program sees
    kHugeFile,           // a sparse file longer than 4 GiB in the scratch directory
    kFullDisk,           // a scratch directory on a tiny file system of its own
    kFileSizeLimit,      // a limit on the size of every file the program writes
    kFullDevice,         // OutputTarget::kFullDevice
    kClosedPipe,         // OutputTarget::kClosedPipe
    kFileOutput,         // OutputTarget::kFile
    kSymlink,            // a symbolic link standing under one of the program's file names
    kSettableClock,      // the program's time of day comes from RunRequest::timeOfDay
    kAppendOutput,       // OutputTarget::kAppend
    kTerminal,           // OutputTarget::kTerminal
    kFailingFirstWrite,  // RunRequest::failFirstWrite
    kCaseVariants,       // two entries whose names differ only in letter case
    kCaseBlindVolume,    // a scratch directory on a FAT volume, whose names have no case
    // The old file is kept by a second name, which needs no room on the
    // disk, not by a copy.
    kSecondNameKept,
};

struct RunRequest {
    std::filesystem::path directory;
    OutputTarget output = OutputTarget::kPipe;
    // The time of day "HH:MM:SS.hh" for a build whose clock can be set;
    // empty: the real clock.
    std::string timeOfDay;
    // Largest size in bytes of any file the program writes; 0: no limit.
    unsigned long long fileSizeLimit = 0;
    std::vector<std::string> arguments;
    // For OutputTarget::kAppend: the name of the file in the directory.
    std::string appendTo;
    // The program's first write to standard output fails (EIO); the later
    // ones go through.
    bool failFirstWrite = false;
    std::chrono::milliseconds timeout{20000};
};

struct RunResult {
    bool started = false;   // false: the runner could not start the program
    bool timedOut = false;  // killed after RunRequest::timeout
    bool exited = false;    // ended through its own exit (not by a signal)
    int exitStatus = -1;    // 0 to 255 when exited
    int signal = 0;         // the signal that ended it otherwise
    std::string output;     // standard output, for kPipe and kFile
    std::string problem;    // what went wrong when !started
};

class ProgramRunner {
  public:
    virtual ~ProgramRunner() = default;
    // A short name for test names: letters, digits and underscores.
    virtual std::string Name() const = 0;
    // Empty when the runner can provide `need`; otherwise why it cannot.
    virtual std::optional<std::string> Unsupported(Need need) const = 0;
    virtual RunResult Run(const RunRequest& request) const = 0;

    // A runner that pays a lot for each start (DOSBox) takes the whole table
    // in one RunAll; the suite then arranges every scenario first, runs them
    // all, and judges each afterwards. Results come in the order of the
    // requests.
    virtual bool RunsInBatches() const { return false; }
    virtual std::vector<RunResult> RunAll(const std::vector<RunRequest>& requests) const {
        std::vector<RunResult> results;
        for (const RunRequest& request : requests) results.push_back(Run(request));
        return results;
    }
    // True when the program's system has no letter case in names (DOS,
    // Windows): the host names of the files it creates are the system's
    // choice, so the suite compares names without regard to case.
    virtual bool NamesHaveNoCase() const { return false; }
    // False when the program's system accepts a file's last write time but
    // does not set it (DOSBox on a host directory): a copy then has the
    // time of its writing, whatever the program asked for.
    virtual bool SetsFileTimes() const { return true; }
    // Empty when the runner can start anything at all on this host;
    // otherwise why not (a missing emulator).
    virtual std::optional<std::string> Unavailable() const { return std::nullopt; }
    // The last line of the help text, which names where the program's
    // system keeps its manual; the only line of the run that differs
    // between systems.
    virtual std::string ManualLine() const { return kLinuxManualLine; }

    static constexpr char kLinuxManualLine[] = "Manual: man 151to300.";
};

// Every runner of this build, in the order the tests list them.
const std::vector<const ProgramRunner*>& AllRunners();

// The Linux build as it ships, on the real clock: the runners for other
// systems must give exactly its output and files.
const ProgramRunner& ReferenceRunner();

}  // namespace blackbox
