// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// The whole program: one pass that upgrades VANTOREL.CFG from 1.51 to 3.00.
#pragma once

#include <stdint.h>

#include "platform/os.h"

// How the run opens the files it reads: read only, deny write, not
// inherited.
constexpr uint8_t kReadDenyWrite =
    open_mode::kAccessRead | open_mode::kShareDenyWrite | open_mode::kNoInherit;

// Runs the upgrade in the current directory and ends the process; it never
// returns. StartProcess (platform/process.h) must have run first. The
// arguments are the command line's words, the program's name first: only
// the requests for the usage and the version are answered, the rest is
// ignored.
[[noreturn]] void UpgradeRun(int argumentCount = 0, const char* const* arguments = nullptr);
