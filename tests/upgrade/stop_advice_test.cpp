// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// The README's table "If it stops" and the advice of the manual page's
// DIAGNOSTICS (everything before its list of locations) cover the same
// messages, the same exit statuses and the same locations, so that a user
// who reads only one of them is told the same.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Lines(const char* path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// A location "SSSS:OOOO" standing at `at`.
bool LocationAt(const std::string& text, size_t at) {
    if (at + 9 > text.size() || text[at + 4] != ':')
        return false;
    for (size_t i = 0; i < 9; ++i)
        if (i != 4 && !IsHexDigit(text[at + i]))
            return false;
    return true;
}

// The locations "SSSS:OOOO" that a text names, a range "A to B" of one
// step standing for each location in it.
std::set<std::string> LocationsIn(const std::string& text) {
    std::set<std::string> found;
    for (size_t at = 0; at < text.size(); ++at) {
        if (!LocationAt(text, at) || (at > 0 && IsHexDigit(text[at - 1])))
            continue;
        const std::string first = text.substr(at, 9);
        found.insert(first);
        // "A to B", with backquotes or spaces around "to".
        size_t next = at + 9;
        while (next < text.size() && (text[next] == '`' || text[next] == ' ')) ++next;
        if (text.compare(next, 2, "to") != 0)
            continue;
        next += 2;
        while (next < text.size() && (text[next] == '`' || text[next] == ' ')) ++next;
        if (!LocationAt(text, next) || text.compare(next, 4, first, 0, 4) != 0)
            continue;
        const unsigned low = std::stoul(first.substr(5), nullptr, 16);
        const unsigned high = std::stoul(text.substr(next + 5, 4), nullptr, 16);
        for (unsigned check = low; check <= high; ++check) {
            char digits[8];
            std::snprintf(digits, sizeof digits, "%04X", check);
            found.insert(first.substr(0, 5) + digits);
        }
    }
    return found;
}

// The numbers written in a text, as exit statuses.
std::set<int> NumbersIn(const std::string& text) {
    std::set<int> found;
    for (size_t at = 0; at < text.size();) {
        if (text[at] < '0' || text[at] > '9') {
            ++at;
            continue;
        }
        size_t end = at;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        found.insert(std::stoi(text.substr(at, end - at)));
        at = end;
    }
    return found;
}

// `text` with every `from` replaced by `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Text of a manual page source line, without the macro and the escapes
// that change its words.
std::string Plain(std::string line) {
    if (!line.empty() && line[0] == '.') {
        const size_t space = line.find(' ');
        line = space == std::string::npos ? "" : line.substr(space + 1);
    }
    line = Replaced(line, "\\-", "-");
    line = Replaced(line, "\\e", "\\");
    line = Replaced(line, "\"", "");
    return line;
}

// A tag of DIAGNOSTICS that is a status: "NNN", or "NNN and above".
bool IsStatusTag(const std::string& text) {
    size_t end = 0;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    if (end == 0)
        return false;
    size_t words = end;
    while (words < text.size() && text[words] == ' ') ++words;
    return end == text.size() || (words > end && text.substr(words) == "and above");
}

// Every run of white space as one space.
std::string OneSpaced(const std::string& text) {
    std::string out;
    for (char c : text) {
        const bool space = c == ' ' || c == '\n' || c == '\t' || c == '\r';
        if (!space)
            out += c;
        else if (out.empty() || out.back() != ' ')
            out += ' ';
    }
    return out;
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
        if (tagNext && IsStatusTag(plain))
            advice.statuses.insert(std::stoi(plain));
        tagNext = false;
        advice.text += plain + "\n";
    }
    const std::string words = OneSpaced(advice.text);
    for (const char* lead : {"status ", "status is "}) {
        const std::string said = lead;
        for (size_t at = words.find(said); at != std::string::npos; at = words.find(said, at + 1)) {
            const size_t digits = at + said.size();
            if (digits < words.size() && words[digits] >= '0' && words[digits] <= '9')
                advice.statuses.insert(std::stoi(words.substr(digits)));
        }
    }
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
    advice.text = Replaced(advice.text, "`", "");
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
