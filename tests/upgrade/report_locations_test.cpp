// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// The manual page's DIAGNOSTICS explain every location of the runtime error
// report that the run can give, and no other.
#include "upgrade/report_locations.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

std::string Text(CodeLocation where) {
    char text[16];
    std::snprintf(text, sizeof text, "%04X:%04X", where.step, where.check);
    return text;
}

// The locations that the DIAGNOSTICS section names, a range "A to B" of one
// step standing for each location in it.
std::set<std::string> ManualLocations() {
    std::ifstream in(VANTOREL_MANUAL_SOURCE);
    std::string line;
    bool inSection = false;
    std::set<std::string> found;
    const std::regex location("([0-9A-F]{4}):([0-9A-F]{4})");
    const std::regex range("([0-9A-F]{4}):([0-9A-F]{4}) \" to \" ([0-9A-F]{4}):([0-9A-F]{4})");
    while (std::getline(in, line)) {
        if (line.rfind(".SH ", 0) == 0) {
            inSection = line == ".SH DIAGNOSTICS";
            continue;
        }
        if (!inSection)
            continue;
        std::smatch match;
        if (std::regex_search(line, match, range) && match[1] == match[3]) {
            const unsigned step = std::stoul(match[1], nullptr, 16);
            for (unsigned check = std::stoul(match[2], nullptr, 16);
                 check <= std::stoul(match[4], nullptr, 16); ++check)
                found.insert(Text({static_cast<uint16_t>(step), static_cast<uint16_t>(check)}));
            continue;
        }
        for (auto it = std::sregex_iterator(line.begin(), line.end(), location);
             it != std::sregex_iterator(); ++it)
            found.insert(it->str());
    }
    return found;
}

TEST(ReportLocations, TheManualExplainsEveryLocationOfTheTableAndNoOther) {
    const std::set<std::string> manual = ManualLocations();
    ASSERT_FALSE(manual.empty()) << "no DIAGNOSTICS in " << VANTOREL_MANUAL_SOURCE;
    std::set<std::string> table;
    for (const RunCheckRow& row : kRunChecks) table.insert(Text(LocationOf(row.check)));
    for (const std::string& where : table)
        EXPECT_EQ(manual.count(where), 1u) << where << " is not in the manual page";
    for (const std::string& where : manual)
        EXPECT_EQ(table.count(where), 1u) << where << " is in the manual page, not in the table";
}

}  // namespace
