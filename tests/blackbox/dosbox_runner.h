// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// Starts the DOS build of the program (151TO300.EXE) under DOSBox.
//
// Every start of DOSBox takes about a second, so the runner takes the
// whole table in one RunAll and runs up to 20 directories per start
// (dosbox_session.h). Standard output is redirected to a file inside DOS,
// which serves both capturing targets. What DOS under DOSBox cannot be
// given is declared unsupported: FIFOs, locks of host processes, files of
// 4 GiB and more, small volumes, file size limits, failing output devices
// and a settable clock.
#pragma once

#include <filesystem>
#include <string>

#include "program_runner.h"

namespace blackbox {

class DosBoxRunner : public ProgramRunner {
  public:
    DosBoxRunner(std::string name, std::filesystem::path program);

    std::string Name() const override { return name_; }
    std::optional<std::string> Unsupported(Need need) const override;
    RunResult Run(const RunRequest& request) const override;
    bool RunsInBatches() const override { return true; }
    bool NamesHaveNoCase() const override { return true; }
    // DOSBox answers "set the file's date and time" for a host directory
    // with success and leaves the host file as it is.
    bool SetsFileTimes() const override { return false; }
    std::vector<RunResult> RunAll(const std::vector<RunRequest>& requests) const override;
    std::optional<std::string> Unavailable() const override;
    std::string ManualLine() const override {
        return "Manual: DOC\\151TO300\\README.TXT of the installed package.";
    }

  private:
    std::string name_;
    std::filesystem::path program_;
};

}  // namespace blackbox
