// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// Starts a Linux build of the program with fork and exec.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "program_runner.h"

namespace blackbox {

class PosixRunner : public ProgramRunner {
  public:
    // `clockSettable`: the binary reads its time of day from
    // VANTOREL_TEST_TIME (the test variant of the program). `arguments`
    // follow the program's name on its command line: a loader such as Wine
    // takes the program it runs there.
    PosixRunner(std::string name, std::filesystem::path program, bool clockSettable,
                std::vector<std::string> arguments = {});

    std::string Name() const override { return name_; }
    std::optional<std::string> Unsupported(Need need) const override;
    RunResult Run(const RunRequest& request) const override;

  private:
    std::string name_;
    std::filesystem::path program_;
    bool clockSettable_;
    std::vector<std::string> arguments_;
};

}  // namespace blackbox
