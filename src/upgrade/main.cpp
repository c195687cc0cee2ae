// SPDX-License-Identifier: MIT
#include "platform/process.h"
#include "upgrade/upgrade_run.h"

// The command line is ignored.
int main() {
    StartProcess();
    UpgradeRun();
}
