// SPDX-License-Identifier: MIT
// The whole program: one pass that upgrades VANTOREL.CFG from 1.51 to 3.00.
#pragma once

// Runs the upgrade in the current directory and ends the process; it never
// returns. StartProcess (platform/process.h) must have run first.
[[noreturn]] void UpgradeRun();
