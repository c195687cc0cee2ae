// The builds of the program that the scenario table runs against. A runner
// for another system (the DOS build under DOSBox, the Windows build under
// Wine) is added to this list; the paths come from the build.
#include "posix_runner.h"

namespace blackbox {

const std::vector<const ProgramRunner*>& AllRunners() {
    // The test variant, whose clock the scenarios set, and the program as
    // it ships, on the real clock.
    static const PosixRunner fixedClock("FixedClock", BLACKBOX_FIXED_CLOCK_PROGRAM, true);
    static const PosixRunner shipped("Shipped", BLACKBOX_SHIPPED_PROGRAM, false);
    static const std::vector<const ProgramRunner*> runners = {&fixedClock, &shipped};
    return runners;
}

}  // namespace blackbox
