// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// The builds of the program that the scenario table runs against. A runner
// for another system (the DOS build under DOSBox, the Windows build under
// Wine) is added to this list; the paths come from the build.
#include "dosbox_runner.h"
#include "posix_runner.h"

namespace blackbox {

const ProgramRunner& ReferenceRunner() {
    static const PosixRunner shipped("Shipped", BLACKBOX_SHIPPED_PROGRAM, false);
    return shipped;
}

const std::vector<const ProgramRunner*>& AllRunners() {
    // The test variant, whose clock the scenarios set, the program as it
    // ships, on the real clock, and the DOS build under DOSBox.
    static const PosixRunner fixedClock("FixedClock", BLACKBOX_FIXED_CLOCK_PROGRAM, true);
    static const DosBoxRunner dos("DosBox", BLACKBOX_DOS_PROGRAM);
    static const std::vector<const ProgramRunner*> runners = {&fixedClock, &ReferenceRunner(),
                                                              &dos};
    return runners;
}

}  // namespace blackbox
