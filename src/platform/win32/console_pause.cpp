// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
#include "platform/win32/console_pause.h"

#include <windows.h>

namespace {

bool IsConsole(HANDLE handle) {
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

// How many processes share this console; 0 when there is none.
unsigned long ConsoleProcesses() {
    DWORD processes[2];
    return GetConsoleProcessList(processes, 2);
}

}  // namespace

void PauseIfConsoleIsOurs() {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!ConsoleWasMadeForThisProcess(ConsoleProcesses(), IsConsole(input), IsConsole(output)))
        return;
    DWORD written = 0;
    WriteFile(output, kPressAnyKeyLine, sizeof kPressAnyKeyLine - 1, &written, nullptr);
    // Keys pressed while the run went on do not count. Ctrl-C is read as a
    // key too, so that it closes the window with the run's own status.
    FlushConsoleInputBuffer(input);
    SetConsoleMode(input, 0);
    INPUT_RECORD record;
    DWORD read = 0;
    while (ReadConsoleInputW(input, &record, 1, &read) && read == 1) {
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown)
            return;
    }
}
