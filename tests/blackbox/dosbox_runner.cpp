// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
#include "dosbox_runner.h"

#include <algorithm>
#include <chrono>

#include "dosbox_session.h"

namespace blackbox {

DosBoxRunner::DosBoxRunner(std::string name, std::filesystem::path program)
    : name_(std::move(name)), program_(std::move(program)) {}

std::optional<std::string> DosBoxRunner::Unsupported(Need need) const {
    switch (need) {
        case Need::kFifo:
            return "DOS has no FIFOs";
        case Need::kSecondNameKept:
            return "DOS keeps one name per file: the old file is kept by a copy";
        case Need::kForeignWriteLock:
            return "DOSBox does not see locks of host processes";
        case Need::kHugeFile:
            return "DOS file lengths have 32 bits";
        case Need::kFullDisk:
            return "DOSBox mounts host directories, not a small volume";
        case Need::kFileSizeLimit:
            return "DOSBox takes no file size limit";
        case Need::kFullDevice:
            return "DOS has no device on which every write fails";
        case Need::kClosedPipe:
            return "DOS has no pipes";
        case Need::kSettableClock:
            return "the DOS build reads the DOS clock";
        case Need::kTerminal:
            return "DOSBox gives the program's console to its own window, not to a host terminal";
        case Need::kFailingFirstWrite:
            return "DOS has no console whose first write fails";
        case Need::kCaseVariants:
            return "a DOS directory holds one entry per name; DOSBox shows one of the host's "
                   "entries that differ only in case";
        case Need::kCaseBlindVolume:
            return "DOS names have no case on any volume: a FAT volume adds nothing";
        case Need::kFileOutput:
        case Need::kAppendOutput:
            return std::nullopt;
        case Need::kSymlink:
            // DOSBox shows a link on the host as the file it names: the run
            // sees another file's bytes under the name, which it leaves.
            return "DOS has no links: DOSBox shows the file a host link names";
    }
    return "unknown need";
}

std::optional<std::string> DosBoxRunner::Unavailable() const {
    if (!dosbox::FindDosBox())
        return "no dosbox on the PATH (install it or set VANTOREL_DOSBOX)";
    return std::nullopt;
}

RunResult DosBoxRunner::Run(const RunRequest& request) const {
    return RunAll({request}).front();
}

std::vector<RunResult> DosBoxRunner::RunAll(const std::vector<RunRequest>& requests) const {
    std::vector<RunResult> results(requests.size());
    const auto dosbox = dosbox::FindDosBox();
    if (!dosbox) {
        for (RunResult& result : results) result.problem = *Unavailable();
        return results;
    }
    std::vector<dosbox::DosRun> runs;
    std::chrono::milliseconds longest{0};
    for (const RunRequest& request : requests) {
        runs.push_back(
            dosbox::DosRun{request.directory, request.arguments,
                           request.output == OutputTarget::kAppend ? request.appendTo : ""});
        longest = std::max(longest, request.timeout);
    }
    // A start runs many programs: allow each one its own time.
    const auto perStart = std::chrono::duration_cast<std::chrono::seconds>(longest) * 4;
    const dosbox::DosSession session = dosbox::RunUnderDosBox(*dosbox, program_, runs, perStart);
    for (size_t i = 0; i < requests.size(); ++i) {
        const dosbox::DosOutcome& outcome = session.outcomes[i];
        RunResult& result = results[i];
        result.started = outcome.ran;
        result.exited = outcome.ran;
        result.exitStatus = outcome.exitStatus;
        result.output = outcome.output;
        if (!outcome.ran)
            result.problem = session.problem.empty() ? "no exit status was noted" : session.problem;
    }
    return results;
}

}  // namespace blackbox
