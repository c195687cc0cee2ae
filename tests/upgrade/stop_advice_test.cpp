// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// The README's table "If it stops" and the advice of the manual page's
// DIAGNOSTICS (everything before its list of locations) cover the same
// messages, the same exit statuses and the same locations, so that a user
// who reads only one of them is told the same.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// GCC 12 with the sanitizers warns, wrongly, of an uninitialised
// std::function inside its own <regex>; the warning is not about this file.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace {

std::vector<std::string> Lines(const char* path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The locations "SSSS:OOOO" that a text names, a range "A to B" of one
// step standing for each location in it.
std::set<std::string> LocationsIn(const std::string& text) {
    std::set<std::string> found;
    static const std::regex location("([0-9A-F]{4}):([0-9A-F]{4})");
    static const std::regex range(
        "([0-9A-F]{4}):([0-9A-F]{4})[` ]+to[` ]+([0-9A-F]{4}):([0-9A-F]{4})");
    for (std::sregex_iterator it(text.begin(), text.end(), location), end; it != end; ++it)
        found.insert(it->str());
    for (std::sregex_iterator it(text.begin(), text.end(), range), end; it != end; ++it) {
        if ((*it)[1] != (*it)[3])
            continue;
        const unsigned first = std::stoul((*it)[2], nullptr, 16);
        const unsigned last = std::stoul((*it)[4], nullptr, 16);
        for (unsigned check = first; check <= last; ++check) {
            char digits[8];
            std::snprintf(digits, sizeof digits, "%04X", check);
            found.insert((*it)[1].str() + ":" + digits);
        }
    }
    return found;
}

// The numbers written in a text, as exit statuses.
std::set<int> NumbersIn(const std::string& text) {
    std::set<int> found;
    static const std::regex number("[0-9]+");
    for (std::sregex_iterator it(text.begin(), text.end(), number), end; it != end; ++it)
        found.insert(std::stoi(it->str()));
    return found;
}

// Text of a manual page source line, without the macro and the escapes
// that change its words.
std::string Plain(std::string line) {
    if (!line.empty() && line[0] == '.') {
        const size_t space = line.find(' ');
        line = space == std::string::npos ? "" : line.substr(space + 1);
    }
    line = std::regex_replace(line, std::regex("\\\\-"), "-");
    line = std::regex_replace(line, std::regex("\\\\e"), "\\");
    line = std::regex_replace(line, std::regex("\""), "");
    return line;
}

struct Advice {
    std::string text;  // the words, one line each
    std::set<int> statuses;
    std::set<std::string> locations;
};

// The manual's DIAGNOSTICS up to its list of locations. Its statuses are the
// error numbers that head an entry and the statuses that its text names.
Advice ManualAdvice() {
    Advice advice;
    bool inSection = false;
    bool tagNext = false;
    for (const std::string& line : Lines(VANTOREL_MANUAL_SOURCE)) {
        if (line.rfind(".SH ", 0) == 0) {
            inSection = line == ".SH DIAGNOSTICS";
            continue;
        }
        if (!inSection)
            continue;
        if (line == "The locations:")
            break;
        if (line.rfind(".TP", 0) == 0) {
            tagNext = true;
            continue;
        }
        const std::string plain = Plain(line);
        if (tagNext && std::regex_match(plain, std::regex("[0-9]+( +and above)?")))
            advice.statuses.insert(std::stoi(plain));
        tagNext = false;
        advice.text += plain + "\n";
    }
    std::string words = std::regex_replace(advice.text, std::regex("\\s+"), " ");
    static const std::regex status("status (is )?([0-9]+)");
    for (std::sregex_iterator it(words.begin(), words.end(), status), end; it != end; ++it)
        advice.statuses.insert(std::stoi((*it)[2]));
    advice.locations = LocationsIn(words);
    advice.text = words;
    return advice;
}

std::vector<std::string> Cells(const std::string& row) {
    std::vector<std::string> cells;
    std::stringstream in(row.substr(1));
    for (std::string cell; std::getline(in, cell, '|');) cells.push_back(cell);
    return cells;
}

// The README's table under "If it stops": its statuses from the column
// "Status", its locations and words from every cell.
Advice ReadmeAdvice() {
    Advice advice;
    bool inSection = false;
    int statusColumn = -1;
    for (const std::string& line : Lines(VANTOREL_README_SOURCE)) {
        if (line.rfind("## ", 0) == 0) {
            inSection = line == "## If it stops";
            continue;
        }
        if (!inSection || line.empty() || line[0] != '|')
            continue;
        const std::vector<std::string> cells = Cells(line);
        if (statusColumn < 0) {
            for (size_t i = 0; i < cells.size(); ++i)
                if (cells[i].find("Status") != std::string::npos)
                    statusColumn = static_cast<int>(i);
            continue;
        }
        if (static_cast<size_t>(statusColumn) < cells.size()) {
            for (int status : NumbersIn(cells[statusColumn])) advice.statuses.insert(status);
        }
        advice.text += line + "\n";
    }
    advice.text = std::regex_replace(advice.text, std::regex("`"), "");
    advice.locations = LocationsIn(advice.text);
    return advice;
}

template <typename T>
std::string Missing(const std::set<T>& from, const std::set<T>& in) {
    std::ostringstream out;
    for (const T& item : from)
        if (!in.count(item))
            out << ' ' << item;
    return out.str();
}

TEST(StopAdvice, TheReadmeTableAndTheManualNameTheSameStatusesAndLocations) {
    const Advice manual = ManualAdvice();
    const Advice readme = ReadmeAdvice();
    ASSERT_FALSE(manual.statuses.empty()) << "no DIAGNOSTICS in " << VANTOREL_MANUAL_SOURCE;
    ASSERT_FALSE(readme.statuses.empty())
        << "no table \"If it stops\" in " << VANTOREL_README_SOURCE;
    EXPECT_EQ(Missing(manual.statuses, readme.statuses), "")
        << "statuses in the manual's DIAGNOSTICS, not in the README's table";
    EXPECT_EQ(Missing(readme.statuses, manual.statuses), "")
        << "statuses in the README's table, not in the manual's DIAGNOSTICS";
    EXPECT_EQ(Missing(manual.locations, readme.locations), "")
        << "locations in the manual's DIAGNOSTICS, not in the README's table";
    EXPECT_EQ(Missing(readme.locations, manual.locations), "")
        << "locations in the README's table, not in the manual's DIAGNOSTICS";
}

TEST(StopAdvice, BothTellEveryMessageThatEndsOrWarns) {
    const Advice manual = ManualAdvice();
    const Advice readme = ReadmeAdvice();
    for (const char* message :
         {"VANTOREL.CFG could not be found",
          "a Vantorel 1.51 .CFG file is 16777 bytes long, yours :", "Could not read VANTOREL.CFG",
          "Run VANTOREL /UPG first", "Finger print mismatch, trying anyway",
          "151TO300 needs DOS 3.3 or later", "Error renaming old config", "Runtime error"}) {
        EXPECT_NE(manual.text.find(message), std::string::npos) << message << ": not in the manual";
        EXPECT_NE(readme.text.find(message), std::string::npos) << message << ": not in the README";
    }
}

}  // namespace
