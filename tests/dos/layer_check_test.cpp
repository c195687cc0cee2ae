// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// The DOS services behind os.h, and the order in which the replacement of
// VANTOREL.CFG uses them, checked from inside DOS under DOSBox: each check
// program (layer_check.cpp, replacement_check.cpp) runs in a scratch
// directory and reports each check; every one must pass.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "conditions.h"
#include "dosbox_session.h"
#include "file_names.h"

namespace {
namespace fs = std::filesystem;

// Runs a check program under DOSBox in a scratch directory that `arrange`
// fills, and expects every check to pass, down to the one named `last`.
void ExpectEveryCheckPasses(const char* program, void (*arrange)(const fs::path&),
                            const char* last) {
    const auto dosbox = dosbox::FindDosBox();
    if (!dosbox)
        SKIP_OR_FAIL_UNDER_CI("no dosbox on the PATH (install it or set VANTOREL_DOSBOX)");
    char pattern[] = "/tmp/dos-check-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    arrange(dir);
    const dosbox::DosSession session = dosbox::RunUnderDosBox(*dosbox, program, {dir});
    fs::remove_all(dir);
    ASSERT_TRUE(session.outcomes.at(0).ran) << session.problem;
    const std::string& output = session.outcomes[0].output;
    EXPECT_EQ(output.find("FAIL"), std::string::npos) << output;
    EXPECT_NE(output.find(std::string("ok ") + last), std::string::npos)
        << "the checks did not all run:\n"
        << output;
    EXPECT_EQ(session.outcomes[0].exitStatus, 0) << output;
}

TEST(DosLayer, EveryCheckPassesInsideDos) {
    ExpectEveryCheckPasses(
        VANTOREL_DOS_LAYER_CHECK,
        [](const fs::path& dir) {
            std::ofstream(dir / "B.DAT", std::ios::binary) << "kept";
            fs::create_directory(dir / "SUB");
        },
        "hundredths in range");
}

TEST(DosLayer, TheReplacementKeepsItsOrderInsideDos) {
    ExpectEveryCheckPasses(
        VANTOREL_DOS_REPLACEMENT_CHECK,
        [](const fs::path& dir) {
            std::ofstream(dir / file_names::kConfig, std::ios::binary) << "the old settings";
            std::ofstream(dir / file_names::kTemplate, std::ios::binary) << "defaults";
            std::ofstream(dir / file_names::kOld, std::ios::binary) << "an older backup";
        },
        "the earlier backup stays after the roll-back");
}

}  // namespace
