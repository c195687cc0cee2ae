// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// What a test may ask of the machine, and what it does when the machine
// refuses: a case that cannot be set up is skipped with its reason, never
// run half set up, except under CI (CI=true), where every case must run and
// the refusal is a failure. CI runs the tests as root.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace test_support {

// True under CI (CI=true), where every test must be able to run.
bool UnderCi();

// True when the tests run as root, who may mount, give files away and run
// programs as another user.
bool RunningAsRoot();

// The reason given when `what` needs root: "needs root: WHAT".
std::string RootNeededFor(const std::string& what);

}  // namespace test_support

// For a case that the machine refuses to set up (no root, no loop device, no
// support in the file system, a missing tool): skipped with the reason, but
// failed under CI. Used in a gtest body, fixture SetUp or a function that
// returns void.
#define SKIP_OR_FAIL_UNDER_CI(reason)                                     \
    do {                                                                  \
        if (::test_support::UnderCi())                                    \
            FAIL() << (reason) << " (CI=true: this must be able to run)"; \
        GTEST_SKIP() << (reason);                                         \
    } while (0)

// For a case that needs root (mounts, loop devices, another user, giving a
// file away, a sysctl): skipped without root with the reason "needs root:
// WHAT", and failed under CI.
#define SKIP_UNLESS_ROOT(what)                                          \
    do {                                                                \
        if (!::test_support::RunningAsRoot())                           \
            SKIP_OR_FAIL_UNDER_CI(::test_support::RootNeededFor(what)); \
    } while (0)
