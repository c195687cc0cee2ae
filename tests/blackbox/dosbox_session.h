// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// Runs the DOS build of the program under DOSBox, many runs per start.
//
// Each run is a directory on the host. One DOSBox start mounts up to 20 of
// them as drives D: onwards, and a generated batch file runs the program on
// each drive in turn, with its standard output redirected to a file on the
// runner's own drive C: (so that nothing is added to the run's directory)
// and its exit status recovered with an IF ERRORLEVEL chain into another
// file there. DOSBox runs headless (SDL's dummy video and audio drivers)
// and every start is bounded by a timeout.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace dosbox {

struct DosOutcome {
    bool ran = false;     // the batch file got past the program and noted its status
    int exitStatus = -1;  // 0 to 255
    std::string output;   // every byte the program wrote to standard output
};

struct DosSession {
    // Empty when every start of DOSBox ended by itself; otherwise what went
    // wrong (the outcomes of that start then say ran = false).
    std::string problem;
    std::vector<DosOutcome> outcomes;  // one per directory, in order
};

// The DOSBox to use: $VANTOREL_DOSBOX, else `dosbox` on the PATH.
std::optional<std::filesystem::path> FindDosBox();

// One run: its directory, the words after the program's name, and, when
// not empty, the name of the file in the directory that standard output is
// appended to (`>>`) instead of being captured.
struct DosRun {
    std::filesystem::path directory;
    std::vector<std::string> arguments;
    std::string appendTo;
};

// Runs `program` (151TO300.EXE) once for each run. `setup` holds DOSBox
// commands, one a line, run at each start before the first run (for
// example "ver set 3 0" to make DOS report another version).
DosSession RunUnderDosBox(const std::filesystem::path& dosbox, const std::filesystem::path& program,
                          const std::vector<DosRun>& runs,
                          std::chrono::seconds timeoutPerStart = std::chrono::seconds(60),
                          const std::string& setup = "");

// Runs `program` once in each directory, without arguments.
DosSession RunUnderDosBox(const std::filesystem::path& dosbox, const std::filesystem::path& program,
                          const std::vector<std::filesystem::path>& directories,
                          std::chrono::seconds timeoutPerStart = std::chrono::seconds(60),
                          const std::string& setup = "");

}  // namespace dosbox
