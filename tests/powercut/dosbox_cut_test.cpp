// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// A power cut of the host after the DOS program, run under DOSBox, has said
// it is done. DOSBox passes no commit to the host: what the program writes
// reaches the host's page cache, and the host writes it back when it
// pleases. The program keeps the old file by renaming it, so the old file's
// data stays where it has long been on the disk. A cut soon after "done"
// may therefore cost the new record, but never the 1.51 bytes: VANTOREL.CFG
// is the old file where the renames had not reached the disk either, and
// otherwise the new record or, where its data had not, what of it had
// (nothing, as a rule: ext4 places a new file's data only when it writes
// it back), beside the old bytes under VANTOREL.OLD.
//
// Two installations, a scrambled and a plain 1.51 file, each with
// UPGRADE.CFG and an earlier VANTOREL.OLD, settled on a small loop-mounted
// ext4 volume, are upgraded by one DOSBox start. Once DOSBox has exited
// (nothing writes after it), the volume is cut off without its journal
// being flushed at a given moment, and mounted again, which replays the
// journal as a restart would. Each moment has a fresh volume. Where the
// volume lost what the harness itself wrote and flushed (own_files.h), the
// moment is tried again on another fresh volume and not counted.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "conditions.h"
#include "dosbox_session.h"
#include "harness.h"
#include "own_files.h"
#include "volume.h"

namespace powercut {
namespace {

using faults::Inputs;
using faults::Scratch;

// An installation of the volume: its folder and what it starts with.
struct Installation {
    const char* name;
    Inputs inputs;
};

std::vector<Installation> Installations() {
    Inputs plain = faults::StandardInputs();
    plain.oldBytes[4] = 0;  // the scramble flag of the 1.51 header
    return {{"SCRAMBLED", faults::StandardInputs()}, {"PLAIN", plain}};
}

// What a cut left under VANTOREL.CFG.
enum class Left { kOldFile, kNewRecord, kNewRecordLost };

struct Outcome {
    Left left = Left::kOldFile;
    size_t configBytes = 0;  // of VANTOREL.CFG
};

std::string Summary(const Outcome& outcome) {
    switch (outcome.left) {
        case Left::kOldFile:
            return "VANTOREL.CFG is the old file";
        case Left::kNewRecord:
            return "VANTOREL.CFG is the new record";
        case Left::kNewRecordLost:
            return "the new record is lost: VANTOREL.CFG holds " +
                   std::to_string(outcome.configBytes) +
                   " of its bytes, VANTOREL.OLD the old bytes";
    }
    return "";
}

// After the cut and the restart: the 1.51 bytes survive whole under
// VANTOREL.CFG or VANTOREL.OLD, and VANTOREL.CFG exists and is the old
// file, the complete new record that the run left (`written`), or, where
// the host had not yet written the new record back, a part of it (empty,
// as a rule) beside the old bytes in VANTOREL.OLD. "" when that holds,
// with `outcome` set.
std::string CheckAfterCut(const fs::path& dir, const Inputs& inputs, const std::string& written,
                          Outcome& outcome) {
    const faults::FileState config = ReadWithoutTouching(dir / faults::kConfig);
    const faults::FileState old = ReadWithoutTouching(dir / faults::kOld);
    if (!config.exists)
        return "VANTOREL.CFG is missing; " + Describe(dir / faults::kOld, inputs.oldBytes, written);
    outcome.configBytes = config.bytes.size();
    if (config.bytes == inputs.oldBytes) {
        outcome.left = Left::kOldFile;
        return "";
    }
    if (!old.exists || old.bytes != inputs.oldBytes)
        return "the 1.51 bytes are lost: " +
               Describe(dir / faults::kConfig, inputs.oldBytes, written) + "; " +
               Describe(dir / faults::kOld, inputs.oldBytes, written);
    if (config.bytes == written && faults::IsCompleteNewRecord(config.bytes)) {
        outcome.left = Left::kNewRecord;
        return "";
    }
    if (written.compare(0, config.bytes.size(), config.bytes) == 0) {
        outcome.left = Left::kNewRecordLost;
        return "";
    }
    return "VANTOREL.CFG is neither the old file nor the new record: " +
           Describe(dir / faults::kConfig, inputs.oldBytes, written);
}

// One cut at `delay` after the program said done, on a fresh volume.
struct CutResult {
    std::string harness;                // how what the harness wrote did not survive, or ""
    std::vector<std::string> problems;  // of each installation, "" where it held
    std::vector<Outcome> outcomes;
};

void CutOnce(const fs::path& dosbox, int delay, CutResult& cut) {
    const std::vector<Installation> installations = Installations();
    Volume volume("ext4", 32u << 20, "");
    if (!volume.problem().empty())
        SKIP_OR_FAIL_UNDER_CI("no ext4 volume: " + volume.problem());
    // Made after the volume, so that they go before it is unmounted.
    std::vector<std::unique_ptr<Scratch>> scratches;
    std::vector<fs::path> dirs;
    for (const Installation& installation : installations) {
        scratches.push_back(std::make_unique<Scratch>(volume.mountPoint() / installation.name));
        scratches.back()->Prepare(installation.inputs);
        dirs.push_back(scratches.back()->dir());
    }
    // The installation as it has long been: on the disk.
    ASSERT_EQ(volume.Sync(), "");
    std::vector<OwnFiles> own;
    for (const fs::path& dir : dirs) {
        own.push_back(NoteOwnFiles(dir));
        ASSERT_TRUE(own.back().upgrade && own.back().earlierBackup)
            << "the harness cannot tell the files it wrote";
    }

    const dosbox::DosSession session =
        dosbox::RunUnderDosBox(dosbox, VANTOREL_DOS_PROGRAM, dirs, std::chrono::seconds(30));
    // DOSBox has exited: nothing writes to the volume from here on.
    const auto done = std::chrono::steady_clock::now();
    ASSERT_EQ(session.problem, "");
    std::vector<std::string> written;
    for (size_t i = 0; i < installations.size(); ++i) {
        SCOPED_TRACE(installations[i].name);
        const dosbox::DosOutcome& outcome = session.outcomes.at(i);
        ASSERT_TRUE(outcome.ran);
        ASSERT_EQ(outcome.exitStatus, 0) << outcome.output;
        ASSERT_NE(outcome.output.find(faults::kClosingHint), std::string::npos)
            << "the program did not say it was done:\n"
            << outcome.output;
        written.push_back(ReadWithoutTouching(dirs[i] / faults::kConfig).bytes);
        ASSERT_TRUE(faults::IsCompleteNewRecord(written.back()));
        ASSERT_EQ(ReadWithoutTouching(dirs[i] / faults::kOld).bytes,
                  installations[i].inputs.oldBytes);
    }

    std::this_thread::sleep_until(done + std::chrono::milliseconds(delay));
    if (std::string refused = volume.Cut(); !refused.empty())
        SKIP_OR_FAIL_UNDER_CI(refused);
    if (std::string problem = volume.Remount(); !problem.empty()) {
        cut.harness = "cannot mount the volume again: " + problem;
        return;
    }
    // What the harness wrote first, in every installation: the DOS program
    // only reads UPGRADE.CFG.
    for (size_t i = 0; i < installations.size(); ++i) {
        if (std::string lost = CheckOwnFiles(dirs[i], own[i], installations[i].inputs);
            !lost.empty()) {
            cut.harness =
                std::string(installations[i].name) + ": " + lost + " (" + volume.device() + ")";
            return;
        }
    }
    for (size_t i = 0; i < installations.size(); ++i) {
        cut.outcomes.emplace_back();
        cut.problems.push_back(
            CheckAfterCut(dirs[i], installations[i].inputs, written[i], cut.outcomes.back()));
    }
}

TEST(PowerCutUnderDosBox, AfterTheProgramHasSaidDone) {
    SKIP_UNLESS_ROOT("loop-mounting a file system image");
    const auto dosbox = dosbox::FindDosBox();
    if (!dosbox)
        SKIP_OR_FAIL_UNDER_CI("no dosbox on the PATH (install it or set VANTOREL_DOSBOX)");
    const std::vector<Installation> installations = Installations();
    int cuts = 0;
    int keptNew = 0;
    for (int delay : {0, 1000, 3000, 8000}) {
        SCOPED_TRACE("cut " + std::to_string(delay) + " ms after the program said done");
        CutResult cut;
        CutOnce(*dosbox, delay, cut);
        if (HasFatalFailure() || IsSkipped())
            return;
        if (!cut.harness.empty()) {
            std::printf(
                "cut %d ms after done: the harness failed, not the program (%s); tried "
                "again on a fresh volume\n",
                delay, cut.harness.c_str());
            const std::string first = cut.harness;
            cut = CutResult();
            CutOnce(*dosbox, delay, cut);
            if (HasFatalFailure() || IsSkipped())
                return;
            if (!cut.harness.empty()) {
                ADD_FAILURE() << "the harness failed, not the program, on two volumes: " << first
                              << "; then on a fresh volume: " << cut.harness;
                continue;
            }
        }
        for (size_t i = 0; i < installations.size(); ++i) {
            const std::string& problem = cut.problems.at(i);
            EXPECT_EQ(problem, "") << installations[i].name;
            ++cuts;
            if (problem.empty() && cut.outcomes.at(i).left == Left::kNewRecord)
                ++keptNew;
            std::printf("cut %d ms after done, %s: %s\n", delay, installations[i].name,
                        problem.empty() ? Summary(cut.outcomes.at(i)).c_str() : problem.c_str());
        }
    }
    std::printf("power cut under DOSBox: %d installations cut, %d kept the new record\n", cuts,
                keptNew);
}

}  // namespace
}  // namespace powercut
