// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// The manual page's DIAGNOSTICS explain every location of the runtime error
// report that the run can give, and no other.
#include "upgrade/report_locations.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

std::string Text(CodeLocation where) {
    char text[16];
    std::snprintf(text, sizeof text, "%04X:%04X", where.step, where.check);
    return text;
}

bool IsHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// The locations written in a line, "SSSS:OOOO" each, in their order.
std::vector<std::string> LocationsIn(const std::string& line) {
    std::vector<std::string> found;
    for (size_t at = 0; at + 9 <= line.size(); ++at) {
        bool is = line[at + 4] == ':';
        for (size_t i = 0; is && i < 9; ++i) is = i == 4 || IsHex(line[at + i]);
        if (is) {
            found.push_back(line.substr(at, 9));
            at += 8;
        }
    }
    return found;
}

// The locations that the DIAGNOSTICS section names, a range "A to B" of one
// step standing for each location in it.
std::set<std::string> ManualLocations() {
    std::ifstream in(VANTOREL_MANUAL_SOURCE);
    std::string line;
    bool inSection = false;
    std::set<std::string> found;
    while (std::getline(in, line)) {
        if (line.rfind(".SH ", 0) == 0) {
            inSection = line == ".SH DIAGNOSTICS";
            continue;
        }
        if (!inSection)
            continue;
        const std::vector<std::string> named = LocationsIn(line);
        const bool range = named.size() == 2 && line.find("\" to \"") != std::string::npos &&
                           named[0].substr(0, 4) == named[1].substr(0, 4);
        if (range) {
            const unsigned step = std::stoul(named[0].substr(0, 4), nullptr, 16);
            for (unsigned check = std::stoul(named[0].substr(5), nullptr, 16);
                 check <= std::stoul(named[1].substr(5), nullptr, 16); ++check)
                found.insert(Text({static_cast<uint16_t>(step), static_cast<uint16_t>(check)}));
            continue;
        }
        found.insert(named.begin(), named.end());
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
