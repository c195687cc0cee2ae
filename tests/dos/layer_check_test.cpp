// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// The DOS services behind os.h, checked from inside DOS under DOSBox: the
// check program (layer_check.cpp) runs in a scratch directory and reports
// each check; every one must pass.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "dosbox_session.h"

namespace {
namespace fs = std::filesystem;

TEST(DosLayer, EveryCheckPassesInsideDos) {
    const auto dosbox = dosbox::FindDosBox();
    if (!dosbox) {
        if (dosbox::UnderCi())
            FAIL() << "no dosbox on the PATH";
        GTEST_SKIP() << "no dosbox on the PATH (install it or set VANTOREL_DOSBOX)";
    }
    char pattern[] = "/tmp/dos-layer-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    std::ofstream(dir / "B.DAT", std::ios::binary) << "kept";
    fs::create_directory(dir / "SUB");

    const dosbox::DosSession session =
        dosbox::RunUnderDosBox(*dosbox, VANTOREL_DOS_LAYER_CHECK, {dir});
    fs::remove_all(dir);
    ASSERT_TRUE(session.outcomes.at(0).ran) << session.problem;
    const std::string& output = session.outcomes[0].output;
    EXPECT_EQ(output.find("FAIL"), std::string::npos) << output;
    EXPECT_NE(output.find("ok hundredths in range"), std::string::npos)
        << "the checks did not all run:\n"
        << output;
    EXPECT_EQ(session.outcomes[0].exitStatus, 0) << output;
}

}  // namespace
