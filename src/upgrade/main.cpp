// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
#include "platform/process.h"
#include "upgrade/upgrade_run.h"

// Of the command line only --help (and its DOS spellings) and --version
// mean anything; every other argument is ignored.
int main(int argc, char** argv) {
    StartProcess();
    UpgradeRun(argc, argv);
}
