// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// The Windows builds of the program, run under Wine: the black-box scenario
// table runs against this list in the Windows test suite.
//
// Wine runs the program on the host's folders, so the scenarios prepare and
// judge the scratch directory exactly as for the Linux build. What has no
// Windows form is declared unsupported: the test variant gets no test of
// that scenario, and the shipped program's one run of the table skips it
// with the reason.
#include <stdlib.h>

#include "posix_runner.h"

namespace blackbox {

namespace {

// The prefix made for this test run (tests/win32/CMakeLists.txt), with
// Wine's start-up output, its desktop and its offers to install Mono and
// Gecko switched off, as for the other Wine tests (wine.sh).
void SetWineEnvironment() {
    setenv("WINEPREFIX", BLACKBOX_WINE_PREFIX, 1);
    setenv("WINEARCH", "win64", 1);
    setenv("WINEDEBUG", "-all", 1);
    setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
}

class WineRunner : public ProgramRunner {
  public:
    // `batched`: the suite runs the whole table at once and compares every
    // scenario with the Linux build's run of it (ReferenceRunner).
    WineRunner(std::string name, std::string program, bool clockSettable, bool batched)
        : started_(std::move(name), BLACKBOX_WINE, clockSettable, {std::move(program)}),
          batched_(batched) {
        SetWineEnvironment();
    }

    std::string Name() const override { return started_.Name(); }

    std::optional<std::string> Unsupported(Need need) const override {
        switch (need) {
            case Need::kFifo:
                return "a FIFO has no Windows form";
            case Need::kForeignWriteLock:
                return "a POSIX record lock is not seen by Windows programs; the Windows "
                       "sharing test (win32.sharing) holds the file from a Windows process";
            case Need::kFileSizeLimit:
                return "Windows has no limit on the size of the files a process writes";
            case Need::kSymlink:
                return "Wine takes a Unix link for its target, even when deleting it; a "
                       "Windows link is deleted as itself";
            case Need::kTerminal:
                return "Wine makes a Unix terminal a console of its own and draws it with "
                       "escape sequences";
            case Need::kFailingFirstWrite:
                return "the failing write is set up on a terminal, which Wine draws as a console";
            case Need::kCaseVariants:
                return "Wine shows a Windows program one file per name, whichever of the "
                       "host's entries that differ only in case it finds";
            case Need::kCaseBlindVolume:
                return "Windows names have no case on any volume: a FAT volume adds nothing";
            case Need::kSecondNameKept:
                return "Windows writes a file's data to the disk only through a handle that may "
                       "write it, so the old file is kept by a copy, which needs room on the disk";
            default:
                return started_.Unsupported(need);
        }
    }

    RunResult Run(const RunRequest& request) const override { return started_.Run(request); }

    bool RunsInBatches() const override { return batched_; }
    bool NamesHaveNoCase() const override { return true; }
    std::string ManualLine() const override { return "Manual: README.TXT beside 151TO300.EXE."; }

  private:
    PosixRunner started_;
    bool batched_;
};

}  // namespace

const ProgramRunner& ReferenceRunner() {
    static const PosixRunner shipped("Shipped", BLACKBOX_SHIPPED_PROGRAM, false);
    return shipped;
}

const std::vector<const ProgramRunner*>& AllRunners() {
    // The test variant, whose clock the scenarios set, and the program as it
    // ships, on the real clock.
    static const WineRunner fixedClock("WineFixedClock", BLACKBOX_WINDOWS_FIXED_CLOCK_PROGRAM, true,
                                       false);
    static const WineRunner shipped("WineShipped", BLACKBOX_WINDOWS_SHIPPED_PROGRAM, false, true);
    static const std::vector<const ProgramRunner*> runners = {&fixedClock, &shipped};
    return runners;
}

}  // namespace blackbox
