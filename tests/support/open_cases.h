// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// The cases of the promise that the program does not keep yet, one full
// test name a line in open_cases.txt beside this file. Such a case is
// skipped with that reason rather than failed, so that the list is what
// remains to be done: a case that starts to pass is taken off it, and one
// that is not on it fails as any other. VANTOREL_RUN_OPEN_CASES=1 in the
// environment runs the listed cases too, to see which still fail.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

namespace open_cases {

inline const std::set<std::string>& List() {
    static const std::set<std::string> names = [] {
        std::set<std::string> read;
        std::ifstream file(VANTOREL_OPEN_CASES);
        for (std::string line; std::getline(file, line);)
            if (!line.empty() && line[0] != '#')
                read.insert(line);
        return read;
    }();
    return names;
}

// The running test's full name, as the list holds it.
inline bool CurrentIsOpen() {
    if (const char* all = std::getenv("VANTOREL_RUN_OPEN_CASES"); all != nullptr && *all == '1')
        return false;
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    return List().count(std::string(info->test_suite_name()) + "." + info->name()) != 0;
}

}  // namespace open_cases

// Skips the running case when it is on the list.
#define SKIP_IF_OPEN_CASE()                                                         \
    do {                                                                            \
        if (open_cases::CurrentIsOpen())                                            \
            GTEST_SKIP() << "not kept yet: listed in tests/support/open_cases.txt"; \
    } while (0)
