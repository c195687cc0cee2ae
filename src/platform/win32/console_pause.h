// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// The pause before a Windows console window closes.
//
// Started by a double-click, the program gets a console window of its own,
// which Windows closes the moment the program ends: the user would never
// read its lines. It then waits for a key after its last line. Started from
// a command prompt or a script, or with standard input or output redirected,
// it ends at once as it always has.
#pragma once

// True when the program is to wait for a key before it ends: it is the only
// process attached to its console (`consoleProcesses`, as
// GetConsoleProcessList counts them; a shell that started it would be
// another), and both standard input and standard output are that console.
constexpr bool ConsoleWasMadeForThisProcess(unsigned long consoleProcesses, bool inputIsConsole,
                                            bool outputIsConsole) {
    return consoleProcesses == 1 && inputIsConsole && outputIsConsole;
}

// The line the program adds before it waits.
constexpr char kPressAnyKeyLine[] = "Press any key to close this window.\r\n";

// When ConsoleWasMadeForThisProcess holds for this process: writes that
// line and waits for a key. Called as the process ends, after its last line.
void PauseIfConsoleIsOurs();
