// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
#include "conditions.h"

#include <unistd.h>

#include <cstdlib>

namespace test_support {

bool UnderCi() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

bool RunningAsRoot() {
    return geteuid() == 0;
}

std::string RootNeededFor(const std::string& what) {
    return "needs root: " + what;
}

}  // namespace test_support
