// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// The Windows program's choice to wait for a key before its console window
// closes, with the count of the console's processes given instead of asked.
#include "platform/win32/console_pause.h"

#include <gtest/gtest.h>

namespace {

struct Start {
    const char* how;
    unsigned long consoleProcesses;
    bool inputIsConsole;
    bool outputIsConsole;
    bool waits;
};

// 0 processes: no console at all (a service, or a program started detached).
const Start kStarts[] = {
    {"double-click: a console of its own", 1, true, true, true},
    {"from cmd.exe or PowerShell", 2, true, true, false},
    {"from a batch file inside cmd.exe", 3, true, true, false},
    {"a console of its own, output redirected to a file", 1, true, false, false},
    {"a console of its own, input redirected", 1, false, true, false},
    {"a console of its own, both redirected", 1, false, false, false},
    {"no console", 0, false, false, false},
    {"from a shell, output piped", 2, true, false, false},
};

TEST(ConsolePause, WaitsOnlyInAConsoleMadeForTheProgram) {
    for (const Start& start : kStarts) {
        EXPECT_EQ(ConsoleWasMadeForThisProcess(start.consoleProcesses, start.inputIsConsole,
                                               start.outputIsConsole),
                  start.waits)
            << start.how;
    }
}

}  // namespace
