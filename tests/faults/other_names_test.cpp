// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// The names beside VANTOREL.CFG that the run changes: VANTOREL.OL~ and
// VANTOREL.NEW, its own while it runs, and VANTOREL.OLD. Another program
// saves its own file over each of them, or moves VANTOREL.OLD away, just
// after each file change of the run; a run is killed between its two swaps
// and a second run fails at each of its file changes; and files stand under
// those names before a run starts, left by an earlier run or put there by
// someone else. Whatever happens, the old settings survive, another
// program's file is never removed, the earlier backup survives a run that
// does not complete, and a run says done only when the upgrade is complete.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "harness.h"
#include "open_cases.h"
#include "promise.h"
#include "setups.h"

namespace faults {
namespace {

// How the commit changes names: by swapping two names where the file system
// can, or by replacing one name by another where it cannot (NFS, FUSE).
enum class Plan { kSwap, kReplace };

const char* PlanName(Plan plan) {
    return plan == Plan::kSwap ? "Swapped" : "Replaced";
}

Environment Under(Plan plan, Environment environment = {}) {
    if (plan == Plan::kReplace)
        environment.emplace_back("FAULT_NO_EXCHANGE", "1");
    return environment;
}

constexpr char kRenameError[] = "Error renaming old config\r\n";

// Everything a complete upgrade of the standard inputs prints.
const std::string& CompleteOutput() {
    static const std::string output = std::string(
                                          "\n\nVantorel configfile updater from version 1.51 -> "
                                          "3.00\n\r\n"
                                          "Reading old CFG\r\n"
                                          "Decrypting old configfile\r\n"
                                          "Reading defaults\r\n"
                                          "Converting\r\n"
                                          "Renaming VANTOREL.CFG -=> VANTOREL.OLD\r\n"
                                          "Saving new config file\r\n") +
                                      kClosingHint;
    return output;
}

// A record with the header that the upgrade of the standard inputs writes:
// the scramble flag and byte 5 of the old file, the template's fingerprint
// in bytes 10 to 13. Its other bytes are the template's.
std::string RecordWithTheRunsHeader() {
    const Inputs& inputs = StandardInputs();
    std::string record = inputs.templateBytes;
    record[4] = inputs.oldBytes[4];
    record[5] = inputs.oldBytes[5];
    return record;
}

// A complete new record of this upgrade: its checksum verifies, and its
// header is the one that the upgrade of the standard inputs gives it.
bool IsTheNewRecord(const std::string& bytes) {
    if (!IsCompleteNewRecord(bytes))
        return false;
    const std::string header = RecordWithTheRunsHeader();
    for (size_t at : {4, 5, 10, 11, 12, 13})
        if (bytes[at] != header[at])
            return false;
    return true;
}

constexpr const char* kFourNames[] = {kConfig, kOld, kKept, kNew};

const std::string* BytesUnder(const Listing& listing, const char* name) {
    auto found = listing.find(name);
    return found == listing.end() || found->second.type != 'f' ? nullptr : &found->second.bytes;
}

bool Holds(const Listing& listing, const char* name, const std::string& bytes) {
    const std::string* under = BytesUnder(listing, name);
    return under != nullptr && *under == bytes;
}

// True when one of the four names the run changes holds these bytes.
bool AnyHolds(const Listing& listing, const std::string& bytes) {
    for (const char* name : kFourNames)
        if (Holds(listing, name, bytes))
            return true;
    return false;
}

// What a run must keep, as the test knows it just before the run, or just
// after another program acted while the run was held.
struct Stakes {
    // Where the old bytes must be afterwards: under VANTOREL.CFG or
    // VANTOREL.OLD, as long as they stood there; under any of the four names
    // while they stood only under a name of the run's own (another program
    // took VANTOREL.OLD from them); nowhere, once another program took the
    // only name they had.
    enum class Old { kNamed, kInDirectory, kNowhere } old = Old::kNamed;
    // The earlier backup: VANTOREL.OLD after a run that does not complete.
    std::optional<std::string> earlier;
    // A kill between the two swaps left it under VANTOREL.OL~, with
    // VANTOREL.OLD a second name of VANTOREL.CFG: a run that fails before
    // putting it back may leave that as it is, for the next run.
    bool earlierMayStayKept = false;
    // Without swaps, the earlier backup goes once the kept file replaces it.
    bool earlierMayBeReplaced = false;
    // Another program's file, which no run may remove; unless it stands as
    // the earlier backup, which a complete upgrade replaces.
    std::optional<std::string> others;
    bool othersIsEarlier = false;
};

Stakes::Old OldStakes(const Listing& listing) {
    const std::string& oldBytes = StandardInputs().oldBytes;
    if (Holds(listing, kConfig, oldBytes) || Holds(listing, kOld, oldBytes))
        return Stakes::Old::kNamed;
    return AnyHolds(listing, oldBytes) ? Stakes::Old::kInDirectory : Stakes::Old::kNowhere;
}

// What a run started in this directory must keep.
Stakes BeforeARun(const Listing& listing, Plan plan, const std::optional<std::string>& others) {
    const std::string& oldBytes = StandardInputs().oldBytes;
    Stakes stakes;
    stakes.old = OldStakes(listing);
    stakes.earlierMayBeReplaced = plan == Plan::kReplace;
    const std::string* old = BytesUnder(listing, kOld);
    const std::string* kept = BytesUnder(listing, kKept);
    if (old != nullptr && *old != oldBytes) {
        stakes.earlier = *old;
    } else if (old != nullptr && Holds(listing, kConfig, oldBytes) && kept != nullptr &&
               oldBytes.compare(0, kept->size(), *kept) != 0) {
        stakes.earlier = *kept;
        stakes.earlierMayStayKept = true;
    }
    if (others && AnyHolds(listing, *others)) {
        stakes.others = others;
        stakes.othersIsEarlier = Holds(listing, kOld, *others);
    }
    return stakes;
}

// What one name holds, in words, for a report.
std::string Show(const Listing& listing, const char* name, const Stakes& stakes) {
    const Inputs& inputs = StandardInputs();
    const std::string* bytes = BytesUnder(listing, name);
    if (bytes == nullptr)
        return listing.count(name) != 0 ? "not a file" : "missing";
    if (*bytes == inputs.oldBytes)
        return "the old bytes";
    if (*bytes == inputs.previousOld)
        return "the earlier backup";
    if (stakes.others && *bytes == *stakes.others)
        return "the other program's file";
    if (IsTheNewRecord(*bytes))
        return "the new record";
    return std::to_string(bytes->size()) + " bytes";
}

std::string Picture(const Listing& listing, const Stakes& stakes) {
    std::string text;
    for (const char* name : kFourNames)
        text += std::string(text.empty() ? "" : ", ") + name + " " + Show(listing, name, stakes);
    return text;
}

bool IsHex(const std::string& text, size_t at, size_t count) {
    for (size_t i = at; i < at + count; ++i)
        if (std::string("0123456789ABCDEF").find(text[i]) == std::string::npos)
            return false;
    return true;
}

// A run that did not complete ends with its report, "Runtime error NNN at
// SSSS:OOOO." with NNN its status, or its rename message, after lines that
// a complete run prints first.
std::string CheckFailureOutput(const std::string& output, int status) {
    std::string report;
    if (promise::EndsWith(output, kRenameError)) {
        report = kRenameError;
    } else if (output.size() >= 33) {
        char head[32];
        std::snprintf(head, sizeof head, "Runtime error %03d at ", status);
        const std::string tail = output.substr(output.size() - 33);
        if (tail.compare(0, 21, head) == 0 && IsHex(tail, 21, 4) && tail[25] == ':' &&
            IsHex(tail, 26, 4) && tail.compare(30, 3, ".\r\n") == 0)
            report = tail;
    }
    if (report.empty())
        return "status " + std::to_string(status) + " without its report";
    const size_t lines = output.size() - report.size();
    if (CompleteOutput().compare(0, lines, output, 0, lines) != 0)
        return "the lines before the report are not those that a complete run prints";
    return "";
}

// Judges a run by what it must keep: "" when every rule held, otherwise
// what broke, with what each name holds. `before`, when given, is the
// directory as the run found it, which a stop with the rename message must
// leave unchanged.
std::string Judge(const Scratch& scratch, const Result& result, const Stakes& stakes,
                  const Listing* before = nullptr) {
    if (!result.exited)
        return "ended by signal " + std::to_string(result.status);
    const Inputs& inputs = StandardInputs();
    const Listing after = ListingOf(scratch.dir());
    std::string problems;
    auto problem = [&](const std::string& what) { problems += what + "; "; };
    if (!Holds(after, kTemplate, inputs.templateBytes))
        problem("UPGRADE.CFG changed");
    const bool done = result.status == 0;
    if (done) {
        if (result.output != CompleteOutput())
            problem("status 0, but the output is not that of a complete upgrade");
        const std::string* config = BytesUnder(after, kConfig);
        if (config == nullptr || !IsTheNewRecord(*config))
            problem("said done, but VANTOREL.CFG is not the new record");
        if (!Holds(after, kOld, inputs.oldBytes))
            problem("said done, but VANTOREL.OLD is not the old bytes");
    } else {
        if (std::string wrong = CheckFailureOutput(result.output, result.status); !wrong.empty())
            problem(wrong);
        if (result.output.find(kClosingHint) != std::string::npos)
            problem("the closing line of a run that did not complete");
        // A run that failed only after the upgrade stood complete has
        // replaced the earlier backup, as a complete upgrade does.
        const std::string* config = BytesUnder(after, kConfig);
        const bool upgraded =
            config != nullptr && IsTheNewRecord(*config) && Holds(after, kOld, inputs.oldBytes);
        if (stakes.earlier && !upgraded && !Holds(after, kOld, *stakes.earlier)) {
            const bool keptForTheNextRun =
                stakes.earlierMayStayKept && Holds(after, kKept, *stakes.earlier) &&
                Holds(after, kOld, inputs.oldBytes) && Holds(after, kConfig, inputs.oldBytes);
            const bool replaced = stakes.earlierMayBeReplaced && result.BackupReplaced();
            if (!keptForTheNextRun && !replaced)
                problem("the run did not complete, but the earlier backup is not VANTOREL.OLD");
        }
        if (before != nullptr && result.status == 5 &&
            promise::EndsWith(result.output, kRenameError)) {
            if (std::string changed = Difference(*before, after); !changed.empty())
                problem("stopped before any change, yet " + changed);
        }
    }
    switch (stakes.old) {
        case Stakes::Old::kNamed:
            if (!Holds(after, kConfig, inputs.oldBytes) && !Holds(after, kOld, inputs.oldBytes))
                problem("the old bytes are neither VANTOREL.CFG nor VANTOREL.OLD");
            break;
        case Stakes::Old::kInDirectory:
            if (!AnyHolds(after, inputs.oldBytes))
                problem("the old bytes are gone");
            break;
        case Stakes::Old::kNowhere:
            break;
    }
    if (stakes.others && !(done && stakes.othersIsEarlier) && !AnyHolds(after, *stakes.others))
        problem("the other program's file is gone");
    if (problems.empty())
        return "";
    return problems + "status " + std::to_string(result.status) + "; " + Picture(after, stakes);
}

// Runs the program again in what an earlier run left, and judges it: where
// VANTOREL.CFG is the old file still, by what it must keep; otherwise, with
// nothing to upgrade, it changes nothing.
std::string JudgeNextRun(Scratch& scratch, Plan plan, const std::optional<std::string>& others) {
    const Listing before = ListingOf(scratch.dir());
    const Result result = scratch.Run(Under(plan));
    if (Holds(before, kConfig, StandardInputs().oldBytes)) {
        const std::string problem =
            Judge(scratch, result, BeforeARun(before, plan, others), &before);
        return problem.empty() ? "" : "the next run: " + problem + "\noutput:\n" + result.output;
    }
    const std::string changed = Difference(before, ListingOf(scratch.dir()));
    return changed.empty() ? ""
                           : "the next run, with nothing to upgrade, changed files: " + changed;
}

// A complete upgrade of the standard inputs, whose calls name the moments.
Result RunComplete(Scratch& scratch, Plan plan) {
    scratch.Prepare();
    Result result = scratch.Run(Under(plan));
    const std::string config = ReadFileState(scratch.dir() / kConfig).bytes;
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_TRUE(IsTheNewRecord(config)) << "a clean run left no new record";
    return result;
}

// The index of the last call of this function and name; 0 when there is
// none.
long IndexOfLast(const Result& result, const std::string& function, const std::string& name) {
    long index = 0;
    for (const Call& call : result.calls)
        if (call.function == function && call.name == name)
            index = call.index;
    return index;
}

// Moments of the change, each just after a call that every complete run of
// its plan makes, up to its last change of a name. After that the run only
// flushes the directory and says what it did.
struct Moment {
    const char* name;
    const char* function;
    const char* file;
    bool last;       // the last such call of the run, not the first
    bool swapsOnly;  // made only where names are swapped
};
const Moment kMoments[] = {
    {"OldFileFlushed", "fsync", kConfig, false, false},
    {"OldFileLinked", "link", "VANTOREL.CFG>VANTOREL.OL~", false, false},
    {"NewFileCreated", "open", kNew, false, false},
    {"NewRecordWritten", "write", kNew, false, false},
    {"NewFileFlushed", "fsync", kNew, false, false},
    {"EarlierBackupMoved", "rename", "VANTOREL.OL~>VANTOREL.OLD", false, false},
    {"NewRecordInPlace", "rename", "VANTOREL.NEW>VANTOREL.CFG", false, false},
    {"OldFilesNameRemoved", "unlink", kNew, true, true},
    {"EarlierBackupRemoved", "unlink", kKept, true, true},
};

// What another program does to one of the names.
enum class Act {
    kSaveOver,  // writes a file of its own and renames it over the name
    kMoveAway,  // renames what stands under the name out of the directory
};
struct Target {
    const char* name;
    const char* file;
    Act act;
};
const Target kTargets[] = {
    {"SavedOverKept", kKept, Act::kSaveOver},
    {"SavedOverNew", kNew, Act::kSaveOver},
    {"SavedOverOld", kOld, Act::kSaveOver},
    {"OldMovedAway", kOld, Act::kMoveAway},
};

// The other program's file: a few lines of text, which no run could take
// for a record or a copy of its own.
std::string OthersFile(const char* name) {
    return std::string("another program's file, saved as ") + name + "\r\n";
}

struct OtherProgramCase {
    Moment moment;
    Target target;
    Plan plan;
};

std::vector<OtherProgramCase> OtherProgramCases() {
    std::vector<OtherProgramCase> cases;
    for (Plan plan : {Plan::kSwap, Plan::kReplace})
        for (const Moment& moment : kMoments)
            for (const Target& target : kTargets)
                if (plan == Plan::kSwap || !moment.swapsOnly)
                    cases.push_back({moment, target, plan});
    return cases;
}

void PrintTo(const OtherProgramCase& c, std::ostream* out) {
    *out << c.target.name << " after " << c.moment.name << ", names " << PlanName(c.plan);
}

std::string OtherProgramCaseName(const testing::TestParamInfo<OtherProgramCase>& param) {
    return std::string(param.param.target.name) + "After" + param.param.moment.name + "_" +
           PlanName(param.param.plan);
}

class AnotherProgramOnTheRunsNames : public testing::TestWithParam<OtherProgramCase> {};

// The run is held just after the moment's call while another program acts
// on the name; then the run goes on, and a second run follows.
TEST_P(AnotherProgramOnTheRunsNames, LosesNothingAndSaysDoneOnlyWhenDone) {
    SKIP_IF_OPEN_CASE();
    const auto& [moment, target, plan] = GetParam();
    const Inputs& inputs = StandardInputs();
    Scratch scratch;
    const Result complete = RunComplete(scratch, plan);
    const long at = moment.last ? IndexOfLast(complete, moment.function, moment.file)
                                : IndexOf(complete, moment.function, moment.file);
    ASSERT_NE(at, 0) << "a complete run makes no call " << moment.function << " " << moment.file;

    scratch.Prepare();
    const fs::path name = scratch.dir() / target.file;
    const std::string others = OthersFile(target.file);
    Stakes stakes;
    int acted = -1;
    Result result = scratch.Run(Under(plan, HoldAfter(at)), Stdout::kFile, [&](pid_t) {
        const Listing found = ListingOf(scratch.dir());
        if (target.act == Act::kSaveOver) {
            const fs::path save = scratch.root() / "save";
            WriteFile(save, others);
            acted = rename(save.c_str(), name.c_str());
        } else {
            acted = rename(name.c_str(), (scratch.root() / "moved away").c_str());
        }
        const Listing now = ListingOf(scratch.dir());
        stakes.old = OldStakes(now);
        stakes.earlierMayBeReplaced = plan == Plan::kReplace;
        if (AnyHolds(now, inputs.previousOld)) {
            stakes.earlier = inputs.previousOld;
        } else if (target.act == Act::kSaveOver && std::string(target.file) == kOld &&
                   Holds(found, kOld, inputs.previousOld)) {
            // The other program replaced the earlier backup with its file,
            // which is then the earlier backup.
            stakes.earlier = others;
            stakes.othersIsEarlier = true;
        }
        if (target.act == Act::kSaveOver)
            stakes.others = others;
    });
    ASSERT_EQ(acted, 0) << "the other program could not act on " << target.file;
    EXPECT_EQ(Judge(scratch, result, stakes), "") << "output:\n" << result.output;

    // The next run, in what the first left.
    const std::optional<std::string> othersLeft =
        target.act == Act::kSaveOver ? std::optional<std::string>(others) : std::nullopt;
    EXPECT_EQ(JudgeNextRun(scratch, plan, othersLeft), "");
}

INSTANTIATE_TEST_SUITE_P(EachMoment, AnotherProgramOnTheRunsNames,
                         testing::ValuesIn(OtherProgramCases()), OtherProgramCaseName);

// The first swap done, the run is killed: VANTOREL.OLD is a second name of
// the old file and VANTOREL.OL~ holds the earlier backup. A second run then
// fails at one of its file changes.
struct SecondRunFault {
    const char* name;
    const char* function;
    const char* error;
    bool ownFilesOnly;  // only the calls on VANTOREL.NEW and VANTOREL.OL~
};
const SecondRunFault kSecondRunFaults[] = {
    {"Link", "link", "EIO", false},    {"Removal", "unlink", "EIO", false},
    {"Flush", "fsync", "EIO", false},  {"Rename", "rename", "EIO", false},
    {"Creation", "open", "EIO", true}, {"Write", "write", "ENOSPC", true},
};

class KilledBetweenTheSwaps : public testing::TestWithParam<SecondRunFault> {
  protected:
    // Kills a run of the standard inputs just after its first swap.
    void Kill(long firstSwap) {
        scratch.Prepare();
        Environment environment = SignalAt(firstSwap, "KILL");
        environment.emplace_back("FAULT_AFTER", "1");
        const Result killed = scratch.Run(environment);
        ASSERT_FALSE(killed.exited) << "the run was not killed: status " << killed.status;
        const Inputs& inputs = StandardInputs();
        const Listing left = ListingOf(scratch.dir());
        ASSERT_TRUE(Holds(left, kConfig, inputs.oldBytes));
        ASSERT_TRUE(Holds(left, kOld, inputs.oldBytes));
        ASSERT_TRUE(Holds(left, kKept, inputs.previousOld))
            << "the earlier backup is not under VANTOREL.OL~ after the first swap";
        ASSERT_TRUE(fs::equivalent(scratch.dir() / kOld, scratch.dir() / kConfig))
            << "VANTOREL.OLD is not a second name of the old file";
    }

    Scratch scratch;
};

TEST_P(KilledBetweenTheSwaps, ASecondRunFailingKeepsTheEarlierBackup) {
    SKIP_IF_OPEN_CASE();
    const SecondRunFault& fault = GetParam();
    const Result complete = RunComplete(scratch, Plan::kSwap);
    const long firstSwap = IndexOf(complete, "rename", "VANTOREL.OL~>VANTOREL.OLD");
    ASSERT_NE(firstSwap, 0);

    // The second run without a fault: its calls are the ones to fail.
    Kill(firstSwap);
    if (HasFatalFailure())
        return;
    const Listing killed = ListingOf(scratch.dir());
    const Result second = scratch.Run({});
    EXPECT_EQ(Judge(scratch, second, BeforeARun(killed, Plan::kSwap, {}), &killed), "")
        << "output:\n"
        << second.output;
    std::vector<Call> targets;
    for (const Call& call : second.calls)
        if (call.function == fault.function &&
            (!fault.ownFilesOnly || call.name == kNew || call.name == kKept))
            targets.push_back(call);
    // A run that finds the old file's second name under VANTOREL.OL~ takes
    // it as its kept file, and makes no second name of its own.
    if (targets.empty() && fault.function == std::string("link"))
        return;
    ASSERT_FALSE(targets.empty()) << "the second run makes no call " << fault.function;

    for (const Call& call : targets) {
        SCOPED_TRACE("the second run failing at call " + std::to_string(call.index) + ", " +
                     call.function + " " + call.name + ", with " + fault.error);
        Kill(firstSwap);
        if (HasFatalFailure())
            return;
        const Listing before = ListingOf(scratch.dir());
        const Result failed = scratch.Run(FaultAt(call.index, fault.error, false));
        EXPECT_EQ(Judge(scratch, failed, BeforeARun(before, Plan::kSwap, {}), &before), "")
            << "output:\n"
            << failed.output;
        // What the failed run left is the runs' own: after the next run,
        // the upgrade stands complete.
        EXPECT_EQ(JudgeNextRun(scratch, Plan::kSwap, {}), "");
        const Listing last = ListingOf(scratch.dir());
        const std::string* config = BytesUnder(last, kConfig);
        EXPECT_TRUE(config != nullptr && IsTheNewRecord(*config) &&
                    Holds(last, kOld, StandardInputs().oldBytes))
            << "the upgrade is not complete after the next run: " << Picture(last, {});
    }
}

void PrintTo(const SecondRunFault& fault, std::ostream* out) {
    *out << fault.function << " failing with " << fault.error;
}

std::string SecondRunFaultName(const testing::TestParamInfo<SecondRunFault>& param) {
    return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(AtEachFileChange, KilledBetweenTheSwaps,
                         testing::ValuesIn(kSecondRunFaults), SecondRunFaultName);

// Files under VANTOREL.OL~ and VANTOREL.NEW before a run starts.
enum class Whose { kTheRuns, kSomeoneElses };
enum class Made {
    kSecondNameOfConfig,  // VANTOREL.OL~: a second name of VANTOREL.CFG's file
    kWholeCopy,           // VANTOREL.OL~: a copy of the old bytes
    kCopyCutShort,        // VANTOREL.OL~: the first 4,096 old bytes
    kEmptyCopy,           // VANTOREL.OL~: an empty file
    kEarlierBackupKept,   // VANTOREL.OL~: the earlier backup, VANTOREL.OLD a name of the old file
    kSecondNameOfOld,     // VANTOREL.NEW: a second name of VANTOREL.OLD's file
    kRecord,              // VANTOREL.NEW: a record with the run's header
    kRecordCutShort,      // VANTOREL.NEW: its first 4,096 bytes
    kRecordCutInHeader,   // VANTOREL.NEW: its first 6 bytes, which reach bytes 4 and 5
    kShorterThanHeader,   // VANTOREL.NEW: 3 bytes, which reach none of them
    kEmpty,               // VANTOREL.NEW: an empty file
    kOthersFile,          // a file of another program's
    kOldBytesChanged,     // VANTOREL.OL~: the old bytes with one changed
    kOldBytesAndMore,     // VANTOREL.OL~: the old bytes and more
    kEarlierBackupCopy,   // VANTOREL.OL~: a copy of the earlier backup, which stays VANTOREL.OLD
    kOtherHeaderByte5,    // VANTOREL.NEW: a record of another installation (byte 5)
    kOtherFingerprint,    // VANTOREL.NEW: a record with another fingerprint (byte 12)
    kLongerThanARecord,   // VANTOREL.NEW: a record with the run's header and one byte more
    kCutInOtherHeader,    // VANTOREL.NEW: 6 bytes whose byte 5 differs
};
struct Leftover {
    const char* name;
    const char* file;
    Made made;
    Whose whose;
};
const Leftover kLeftovers[] = {
    {"KeptSecondNameOfTheOldFile", kKept, Made::kSecondNameOfConfig, Whose::kTheRuns},
    {"KeptWholeCopy", kKept, Made::kWholeCopy, Whose::kTheRuns},
    {"KeptCopyCutShort", kKept, Made::kCopyCutShort, Whose::kTheRuns},
    {"KeptEmptyCopy", kKept, Made::kEmptyCopy, Whose::kTheRuns},
    {"KeptEarlierBackupBetweenTheSwaps", kKept, Made::kEarlierBackupKept, Whose::kTheRuns},
    {"NewSecondNameOfTheBackup", kNew, Made::kSecondNameOfOld, Whose::kTheRuns},
    {"NewRecord", kNew, Made::kRecord, Whose::kTheRuns},
    {"NewRecordCutShort", kNew, Made::kRecordCutShort, Whose::kTheRuns},
    {"NewRecordCutInTheHeader", kNew, Made::kRecordCutInHeader, Whose::kTheRuns},
    {"NewShorterThanTheHeader", kNew, Made::kShorterThanHeader, Whose::kTheRuns},
    {"NewEmpty", kNew, Made::kEmpty, Whose::kTheRuns},
    {"KeptOthersFile", kKept, Made::kOthersFile, Whose::kSomeoneElses},
    {"KeptOldBytesChanged", kKept, Made::kOldBytesChanged, Whose::kSomeoneElses},
    {"KeptOldBytesAndMore", kKept, Made::kOldBytesAndMore, Whose::kSomeoneElses},
    {"KeptCopyOfTheEarlierBackup", kKept, Made::kEarlierBackupCopy, Whose::kSomeoneElses},
    {"NewOthersFile", kNew, Made::kOthersFile, Whose::kSomeoneElses},
    {"NewRecordOfAnotherInstallation", kNew, Made::kOtherHeaderByte5, Whose::kSomeoneElses},
    {"NewRecordWithAnotherFingerprint", kNew, Made::kOtherFingerprint, Whose::kSomeoneElses},
    {"NewLongerThanARecord", kNew, Made::kLongerThanARecord, Whose::kSomeoneElses},
    {"NewCutInAnotherHeader", kNew, Made::kCutInOtherHeader, Whose::kSomeoneElses},
};

// Puts the leftover in a directory of the standard inputs.
void MakeLeftover(const fs::path& dir, const Leftover& leftover) {
    const Inputs& inputs = StandardInputs();
    const fs::path path = dir / leftover.file;
    const std::string record = RecordWithTheRunsHeader();
    std::string bytes;
    switch (leftover.made) {
        case Made::kSecondNameOfConfig:
            fs::create_hard_link(dir / kConfig, path);
            return;
        case Made::kEarlierBackupKept:
            fs::rename(dir / kOld, path);
            fs::create_hard_link(dir / kConfig, dir / kOld);
            return;
        case Made::kSecondNameOfOld:
            fs::create_hard_link(dir / kOld, path);
            return;
        case Made::kWholeCopy:
            bytes = inputs.oldBytes;
            break;
        case Made::kCopyCutShort:
            bytes = inputs.oldBytes.substr(0, 4096);
            break;
        case Made::kEmptyCopy:
        case Made::kEmpty:
            break;
        case Made::kRecord:
            bytes = record;
            break;
        case Made::kRecordCutShort:
            bytes = record.substr(0, 4096);
            break;
        case Made::kRecordCutInHeader:
            bytes = record.substr(0, 6);
            break;
        case Made::kShorterThanHeader:
            bytes = "\x01\x02\x03";
            break;
        case Made::kOthersFile:
            bytes = OthersFile(leftover.file);
            break;
        case Made::kOldBytesChanged:
            bytes = inputs.oldBytes;
            bytes[100] = static_cast<char>(bytes[100] ^ 0x40);
            break;
        case Made::kOldBytesAndMore:
            bytes = inputs.oldBytes + "more";
            break;
        case Made::kEarlierBackupCopy:
            bytes = inputs.previousOld;
            break;
        case Made::kOtherHeaderByte5:
            bytes = record;
            bytes[5] = static_cast<char>(bytes[5] ^ 0x01);
            break;
        case Made::kOtherFingerprint:
            bytes = record;
            bytes[12] = static_cast<char>(bytes[12] ^ 0x20);
            break;
        case Made::kLongerThanARecord:
            bytes = record + "x";
            break;
        case Made::kCutInOtherHeader:
            bytes = record.substr(0, 6);
            bytes[5] = static_cast<char>(bytes[5] ^ 0x01);
            break;
    }
    WriteFile(path, bytes);
}

struct LeftoverCase {
    Leftover leftover;
    Plan plan;
};

std::vector<LeftoverCase> LeftoverCases() {
    std::vector<LeftoverCase> cases;
    for (Plan plan : {Plan::kSwap, Plan::kReplace})
        for (const Leftover& leftover : kLeftovers) cases.push_back({leftover, plan});
    return cases;
}

class LeftoverBeforeARun : public testing::TestWithParam<LeftoverCase> {};

// A complete upgrade, with nothing left under the run's own names.
std::string CheckComplete(const Scratch& scratch, const Result& result, const Stakes& stakes) {
    std::string problem = Judge(scratch, result, stakes);
    if (result.status != 0)
        problem += "did not complete: status " + std::to_string(result.status) + "; ";
    for (const char* name : {kKept, kNew})
        if (fs::exists(fs::symlink_status(scratch.dir() / name)))
            problem += std::string(name) + " was left; ";
    return problem;
}

// The run's own leftovers are put right and the upgrade completes; someone
// else's stop the run before any change, and once the user has moved the
// file elsewhere, the next run completes.
TEST_P(LeftoverBeforeARun, OwnIsPutRightSomeoneElsesStopsTheRun) {
    const auto& [leftover, plan] = GetParam();
    Scratch scratch;
    scratch.Prepare();
    MakeLeftover(scratch.dir(), leftover);
    const Listing before = ListingOf(scratch.dir());
    std::optional<std::string> others;
    if (leftover.whose == Whose::kSomeoneElses)
        others = *BytesUnder(before, leftover.file);
    const Stakes stakes = BeforeARun(before, plan, others);
    const Result result = scratch.Run(Under(plan));
    if (leftover.whose == Whose::kTheRuns) {
        EXPECT_EQ(CheckComplete(scratch, result, stakes), "") << "output:\n" << result.output;
        return;
    }
    EXPECT_TRUE(result.exited && result.status == 5) << "status " << result.status;
    EXPECT_TRUE(promise::EndsWith(result.output, kRenameError)) << result.output;
    EXPECT_EQ(Judge(scratch, result, stakes, &before), "") << "output:\n" << result.output;
    EXPECT_EQ(Difference(before, ListingOf(scratch.dir())), "");

    const fs::path elsewhere = scratch.root() / "kept elsewhere";
    fs::rename(scratch.dir() / leftover.file, elsewhere);
    const Listing moved = ListingOf(scratch.dir());
    const Result again = scratch.Run(Under(plan));
    EXPECT_EQ(CheckComplete(scratch, again, BeforeARun(moved, plan, {})), "")
        << "the run after the file was moved; output:\n"
        << again.output;
    EXPECT_TRUE(ReadFileState(elsewhere).bytes == *others);
}

void PrintTo(const LeftoverCase& c, std::ostream* out) {
    *out << c.leftover.name << ", names " << PlanName(c.plan);
}

std::string LeftoverCaseName(const testing::TestParamInfo<LeftoverCase>& param) {
    return std::string(param.param.leftover.name) + "_" + PlanName(param.param.plan);
}

INSTANTIATE_TEST_SUITE_P(EachKind, LeftoverBeforeARun, testing::ValuesIn(LeftoverCases()),
                         LeftoverCaseName);

}  // namespace
}  // namespace faults
