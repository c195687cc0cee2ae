// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// The DOS program's version check, under DOSBox made to report other DOS
// versions with `ver set`: below 3.3 the program prints its one line, exits
// with status 1 and leaves the directory exactly as it was; from 3.3 on it
// runs the upgrade.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <string>

#include "conditions.h"
#include "dosbox_session.h"
#include "file_names.h"

namespace {
namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every file of the directory with its bytes.
std::map<std::string, std::string> Contents(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir))
        files[entry.path().filename().string()] = ReadAll(entry.path());
    return files;
}

struct VersionCase {
    const char* version;  // as `ver set` takes it: major, then minor
    bool refused;
};

void PrintTo(const VersionCase& versionCase, std::ostream* out) {
    *out << "DOS " << versionCase.version;
}

class DosVersion : public testing::TestWithParam<VersionCase> {};

TEST_P(DosVersion, OlderThanThreePointThreeIsRefusedUntouched) {
    const auto dosbox = dosbox::FindDosBox();
    if (!dosbox)
        SKIP_OR_FAIL_UNDER_CI("no dosbox on the PATH (install it or set VANTOREL_DOSBOX)");
    char pattern[] = "/tmp/dos-version-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    for (const char* name : {file_names::kConfig, file_names::kTemplate})
        fs::copy_file(fs::path(VANTOREL_SAMPLE_DIR) / name, dir / name);
    const auto before = Contents(dir);

    const dosbox::DosSession session =
        dosbox::RunUnderDosBox(*dosbox, VANTOREL_DOS_PROGRAM, {dir}, std::chrono::seconds(60),
                               std::string("ver set ") + GetParam().version + "\n");
    const auto after = Contents(dir);
    fs::remove_all(dir);
    ASSERT_TRUE(session.outcomes.at(0).ran) << session.problem;
    const dosbox::DosOutcome& outcome = session.outcomes[0];
    if (GetParam().refused) {
        EXPECT_EQ(outcome.output, "151TO300 needs DOS 3.3 or later\r\n");
        EXPECT_EQ(outcome.exitStatus, 1);
        EXPECT_TRUE(after == before) << "the directory changed";
    } else {
        EXPECT_EQ(outcome.output.rfind("\n\nVantorel configfile updater", 0), 0u) << outcome.output;
        EXPECT_EQ(outcome.exitStatus, 0) << outcome.output;
        EXPECT_EQ(after.count(file_names::kOld), 1u) << outcome.output;
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, DosVersion,
                         testing::Values(VersionCase{"2 11", true}, VersionCase{"3 0", true},
                                         VersionCase{"3 20", true}, VersionCase{"3 30", false},
                                         VersionCase{"7 10", false}),
                         [](const testing::TestParamInfo<VersionCase>& param) {
                             std::string name = std::string("Dos") + param.param.version;
                             for (char& c : name)
                                 if (c == ' ')
                                     c = '_';
                             return name;
                         });

}  // namespace
