// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// The commit's three plans on the in-memory system of the fuzz tests
// (memory_os.h): the swap of names (Linux), the replacement of names
// (Linux without swaps, and Windows) and the DOS renames. For every call of
// a clean run that changes a file or writes one to the disk, each case
// fails that call, kills the run before it and runs again, or lets another
// program act just before it; then every run that follows is judged by
// what the program promises about the files:
//
// - the old bytes stay under VANTOREL.CFG or VANTOREL.OLD, unless the
//   other program itself replaced or removed the name that held them;
// - the closing line comes with status 0, and only when VANTOREL.CFG is
//   the new record for the old bytes and VANTOREL.OLD the old bytes, on
//   the disk; every other end is a report of its own;
// - no run deletes bytes that stand under no other name (the old bytes,
//   the other program's, the earlier backup's) but the earlier backup
//   that a complete upgrade replaces;
// - where names are swapped, the earlier backup stays under VANTOREL.OLD
//   (after a kill between the two swaps, under VANTOREL.OL~ until the
//   next run puts it back);
// - the next run takes the leftovers of a killed or failed run for its own
//   and completes; what another program put there stops it before it
//   changes anything, and once that file is kept elsewhere the directory
//   upgrades.
//
// The calls are taken from the clean run of each plan, so that the cases
// follow the program as it is; the expected files come from this test's
// own records and what it knows of the 3.00 layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "../records/record_gaps.h"
#include "../records/record_layout.h"
#include "file_names.h"
#include "memory_os.h"
#include "open_cases.h"
#include "promise.h"

namespace {

using namespace memory_os;
using file_names::kConfig;
using file_names::kKept;
using file_names::kNew;
using file_names::kOld;
using file_names::kTemplate;
using Bytes = std::vector<uint8_t>;

constexpr char kHint[] = "When you have upgraded, delete UPGRADE.BAT and 151TO300.EXE";
constexpr char kRenameStop[] = "Error renaming old config\r\n";
// Where the other program moves VANTOREL.OLD (memory_os.cpp).
constexpr char kAway[] = "VANTOREL.BAK";
// Where the user keeps the files that stopped a run.
constexpr const char* kKeptElsewhere[] = {"KEPT.1", "KEPT.2"};

// The template's header: unlike every old record's.
constexpr uint8_t kTemplateHead[14] = {0x11, 0x22, 0x33, 0x44, 0x33, 0x44, 0x91,
                                       0x92, 0x93, 0x94, 3,    'T',  'P',  'L'};

// A plain 1.51 record: a pattern of its own for each variant, with the
// fingerprint a 1.51 record carries.
Bytes OldRecord(uint8_t variant) {
    Bytes record(16777);
    for (size_t i = 0; i < record.size(); ++i)
        record[i] = static_cast<uint8_t>(i * 7 + (i >> 8) + 1 + variant * 29);
    record[4] = 0;  // not scrambled
    record[5] = static_cast<uint8_t>(0xA5 + variant);
    const uint8_t fingerprint[4] = {3, 'Q', 'X', 'J'};
    std::memcpy(&record[10], fingerprint, 4);
    return record;
}

Bytes TemplateRecord() {
    Bytes record(21482);
    for (size_t i = 0; i < record.size(); ++i)
        record[i] = static_cast<uint8_t>(i * 13 + (i >> 9) + 0x40);
    std::memcpy(record.data(), kTemplateHead, sizeof kTemplateHead);
    return record;
}

const Bytes& Old() {
    static const Bytes bytes = OldRecord(0);
    return bytes;
}
// The backup of an earlier upgrade.
const Bytes& Earlier() {
    static const Bytes bytes = OldRecord(3);
    return bytes;
}
// What the other program saves or writes: its own 1.51 record, as the
// application saves one.
const Bytes& Foreign() {
    static const Bytes bytes = OldRecord(5);
    return bytes;
}
const Bytes& Template() {
    static const Bytes bytes = TemplateRecord();
    return bytes;
}

// The 3.00 record that an upgrade of the plain 1.51 record `old` makes
// from the template: complete, the header carried over, the version stamp,
// the template's bytes wherever no field is written and the old bytes
// wherever a field is copied whole.
bool IsNewRecordFor(const File* file, const Bytes& old) {
    if (file == nullptr || file->directory || file->length != 21482 ||
        file->bytes.size() != 21482 ||
        !promise::IsCompleteNewRecord(file->bytes.data(), file->bytes.size()))
        return false;
    const Bytes& got = file->bytes;
    const Bytes& tpl = Template();
    const uint8_t stamp[6] = {5, '3', '.', '0', '0', ' '};
    if (got[4] != old[4] || got[5] != old[5] ||
        !std::equal(tpl.begin() + 6, tpl.begin() + 14, got.begin() + 6) ||
        !std::equal(stamp, stamp + 6, got.begin() + 14))
        return false;
    std::vector<ByteRange> untouched = UnwrittenLow();
    const std::vector<ByteRange> high = UnwrittenHigh();
    untouched.insert(untouched.end(), high.begin(), high.end());
    for (const ByteRange& range : untouched)
        for (uint32_t i = range.first; i <= range.last; ++i)
            if (got[i] != tpl[i])
                return false;
    for (const std::span<const layout::Run> table :
         {std::span<const layout::Run>(layout::kValuesFrom226),
          std::span<const layout::Run>(layout::kSingleBytes),
          std::span<const layout::Run>(layout::kFarValues)})
        for (const layout::Run& run : table)
            if (!std::equal(old.begin() + run.oldAt, old.begin() + run.oldAt + run.count,
                            got.begin() + run.newAt))
                return false;
    return true;
}

std::string Upper(std::string text) {
    for (char& c : text) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    return text;
}

// The file under `name` in any letter case, when one entry answers to it.
const File* Under(const Directory& directory, const char* name) {
    const File* found = nullptr;
    for (const auto& [entry, file] : directory) {
        if (Upper(entry) != name)
            continue;
        if (found != nullptr)
            return nullptr;
        found = file.get();
    }
    return found;
}

bool Holds(const File* file, const Bytes& bytes) {
    return file != nullptr && !file->directory && file->length == bytes.size() &&
           file->bytes == bytes;
}

bool Somewhere(const Directory& directory, const Bytes& bytes) {
    for (const auto& [entry, file] : directory)
        if (Holds(file.get(), bytes))
            return true;
    return false;
}

// Two directories hold the same names with the same contents.
bool SameFiles(const Directory& a, const Directory& b) {
    if (a.size() != b.size())
        return false;
    for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y)
        if (x->first != y->first || !(*x->second == *y->second))
            return false;
    return true;
}

std::shared_ptr<File> MakeFile(const Bytes& bytes, System system) {
    auto file = std::make_shared<File>();
    file->bytes = bytes;
    file->length = bytes.size();
    file->access = system == System::kDos ? kArchive : 0644;
    file->written = 500;
    file->accessed = 600;
    file->Settle();
    return file;
}

// How the run commits, as the system's answers choose it.
enum class Commit : uint8_t { kSwap, kReplaceLinux, kReplaceWindows, kRenameDos };

const char* CommitName(Commit commit) {
    switch (commit) {
        case Commit::kSwap:
            return "Swap";
        case Commit::kReplaceLinux:
            return "ReplaceLinux";
        case Commit::kReplaceWindows:
            return "ReplaceWindows";
        case Commit::kRenameDos:
            return "RenameDos";
    }
    return "";
}

Plan SystemOf(Commit commit) {
    Plan plan;
    plan.time = TimeOfDay{13, 47, 22, 91};
    switch (commit) {
        case Commit::kSwap:
            break;
        case Commit::kReplaceLinux:
            plan.noExchange = true;  // NFS, FUSE
            break;
        case Commit::kReplaceWindows:
            plan.system = System::kWindows;
            break;
        case Commit::kRenameDos:
            plan.system = System::kDos;
            break;
    }
    return plan;
}

// The installation: the old record and the template, and with `earlier`
// the backup of an earlier upgrade.
Directory Installation(System system, bool earlier) {
    Directory directory;
    directory[kConfig] = MakeFile(Old(), system);
    directory[kTemplate] = MakeFile(Template(), system);
    if (earlier)
        directory[kOld] = MakeFile(Earlier(), system);
    return directory;
}

enum class Act : uint8_t { kFail, kKill, kNeighbour };

struct Case {
    Commit commit = Commit::kSwap;
    bool earlier = false;
    long call = 0;  // as Plan counts calls, from 1
    std::string service;
    std::string name;
    Act act = Act::kFail;
    uint16_t failure = 0;
    Neighbour neighbour = Neighbour::kNone;
};

const char* NeighbourName(Neighbour neighbour) {
    switch (neighbour) {
        case Neighbour::kSaveOver:
            return "SaveOverCfg";
        case Neighbour::kWriteLocked:
            return "WriteCfgLocked";
        case Neighbour::kWriteUnlocked:
            return "WriteCfgUnlocked";
        case Neighbour::kSaveOverKept:
            return "SaveOverKept";
        case Neighbour::kSaveOverNew:
            return "SaveOverNew";
        case Neighbour::kSaveOverOld:
            return "SaveOverOld";
        case Neighbour::kMoveOldAway:
            return "MoveOldAway";
        default:
            return "Other";
    }
}

std::string Identifier(const std::string& text) {
    std::string out;
    for (char c : text) out += (std::isalnum(static_cast<unsigned char>(c)) != 0) ? c : '_';
    return out;
}

std::string CaseName(const Case& c) {
    std::ostringstream out;
    out << CommitName(c.commit) << (c.earlier ? "_Backup_" : "_First_") << c.call << "_"
        << c.service;
    if (!c.name.empty())
        out << "_" << c.name;
    switch (c.act) {
        case Act::kFail:
            out << "_Fails"
                << (c.failure == kShort ? std::string("Short") : std::to_string(c.failure));
            break;
        case Act::kKill:
            out << "_KilledBefore";
            break;
        case Act::kNeighbour:
            out << "_" << NeighbourName(c.neighbour);
            break;
    }
    return Identifier(out.str());
}

// The DOS errors that each call meets in practice.
std::vector<uint16_t> FailuresOf(const std::string& service) {
    if (service == "write")
        return {kShort, dos_error::kAccessDenied, dos_error::kWriteFault};
    if (service == "create")
        return {dos_error::kAccessDenied, dos_error::kTooManyOpenFiles};
    if (service == "delete" || service == "rename" || service == "replace")
        return {dos_error::kFileNotFound, dos_error::kAccessDenied, dos_error::kSharingViolation};
    if (service == "exchange" || service == "link")
        return {dos_error::kInvalidFunction, dos_error::kAccessDenied};
    if (service == "access" || service == "times")
        return {dos_error::kInvalidFunction, dos_error::kAccessDenied};
    if (service == "commit" || service == "flushdir")
        return {dos_error::kAccessDenied, dos_error::kWriteFault};
    return {};
}

std::vector<Neighbour> NeighboursOf(Commit commit) {
    std::vector<Neighbour> all = {Neighbour::kSaveOver,    Neighbour::kSaveOverKept,
                                  Neighbour::kSaveOverNew, Neighbour::kSaveOverOld,
                                  Neighbour::kMoveOldAway, Neighbour::kWriteLocked};
    // Only Linux has writers that take no lock.
    if (commit == Commit::kSwap || commit == Commit::kReplaceLinux)
        all.push_back(Neighbour::kWriteUnlocked);
    return all;
}

// Every case of every plan, from the calls of each plan's clean run.
std::vector<Case> AllCases() {
    std::vector<Case> cases;
    for (Commit commit :
         {Commit::kSwap, Commit::kReplaceLinux, Commit::kReplaceWindows, Commit::kRenameDos}) {
        for (bool earlier : {true, false}) {
            const Plan plan = SystemOf(commit);
            Directory directory = Installation(plan.system, earlier);
            const Outcome clean = RunProgram(directory, plan);
            for (size_t i = 0; i < clean.calls.size(); ++i) {
                const Call& call = clean.calls[i];
                if (FailuresOf(call.service).empty())
                    continue;
                Case c;
                c.commit = commit;
                c.earlier = earlier;
                c.call = static_cast<long>(i + 1);
                c.service = call.service;
                c.name = call.name;
                for (uint16_t failure : FailuresOf(call.service)) {
                    c.act = Act::kFail;
                    c.failure = failure;
                    cases.push_back(c);
                }
                c.failure = 0;
                c.act = Act::kKill;
                cases.push_back(c);
                c.act = Act::kNeighbour;
                for (Neighbour neighbour : NeighboursOf(commit)) {
                    c.neighbour = neighbour;
                    cases.push_back(c);
                }
                c.neighbour = Neighbour::kNone;
            }
        }
    }
    return cases;
}

std::string Describe(const Directory& directory) {
    std::ostringstream out;
    for (const auto& [name, file] : directory) {
        out << "  " << name << ": ";
        if (file->directory)
            out << "directory";
        else if (Holds(file.get(), Old()))
            out << "the old bytes";
        else if (Holds(file.get(), Earlier()))
            out << "the earlier backup";
        else if (Holds(file.get(), Foreign()))
            out << "the other program's file";
        else if (IsNewRecordFor(file.get(), Old()))
            out << "the new record of the old bytes";
        else if (IsNewRecordFor(file.get(), Foreign()))
            out << "the new record of the other program's file";
        else
            out << file->length << " other bytes";
        out << "\n";
    }
    return out.str();
}

std::string Describe(const Outcome& outcome) {
    std::ostringstream out;
    out << "status " << outcome.status << (outcome.killed ? " (killed)" : "") << ", output:\n"
        << outcome.output << "calls:";
    for (const Call& call : outcome.calls)
        out << " " << call.service << (call.name.empty() ? "" : " ") << call.name
            << (call.injected != 0 ? "!" + std::to_string(call.injected) : "") << ";";
    return out.str();
}

bool NamesFile(const Call& call, const std::string& name) {
    const std::string named = Upper(call.name);
    return named == name || named.rfind(name + ">", 0) == 0 ||
           (named.size() > name.size() &&
            named.compare(named.size() - name.size() - 1, std::string::npos, ">" + name) == 0);
}

bool Replaces(const Call& call, const std::string& name) {
    const std::string named = Upper(call.name);
    return call.injected == 0 &&
           ((call.service == "delete" && named == name) ||
            (call.service == "replace" && named.size() > name.size() &&
             named.compare(named.size() - name.size() - 1, std::string::npos, ">" + name) == 0));
}

// The position in outcome.calls just after the other program's action.
size_t AfterAction(const Outcome& outcome) {
    for (size_t i = 0; i < outcome.calls.size(); ++i)
        if (outcome.calls[i].service == "neighbour")
            return i + 1;
    return outcome.calls.size();
}

// The one moment no system can close: a file put under `name` after the
// run's last look at what the name stands for, which the very next call
// that touches the name removes or replaces (no system removes or replaces
// a name only if it still stands for a given file). A run that never
// looks at the name has no such moment. A swap that the system cannot make
// touches nothing.
bool UnseenBeforeItsRemoval(const Outcome& outcome, const std::string& name, bool swaps) {
    const size_t acted = AfterAction(outcome);
    bool looked = false;
    for (size_t i = 0; i + 1 < acted; ++i)
        looked = looked ||
                 (outcome.calls[i].service == "nameis" && Upper(outcome.calls[i].name) == name);
    if (!looked)
        return false;
    for (size_t i = acted; i < outcome.calls.size(); ++i) {
        const Call& call = outcome.calls[i];
        if (call.service == "exchange" && !swaps)
            continue;
        if (NamesFile(call, name))
            return Replaces(call, name);
    }
    return false;
}

// The run removed or replaced VANTOREL.OLD, as the plans that cannot swap
// names do with the earlier backup (and a swap plan whose swap the system
// refused).
bool RemovedTheBackup(const Outcome& outcome) {
    for (const Call& call : outcome.calls)
        if (Replaces(call, kOld))
            return true;
    return false;
}

// A writer that came after the run's last look for writers, when the run
// had let go of the old file to rename it (DOS and Windows rename no open
// file): no run can see it.
bool WriterUnseen(const Outcome& outcome) {
    for (size_t i = AfterAction(outcome); i < outcome.calls.size(); ++i)
        if (outcome.calls[i].service == "writers")
            return false;
    return true;
}

const char* ActedName(Neighbour neighbour) {
    switch (neighbour) {
        case Neighbour::kSaveOver:
        case Neighbour::kWriteLocked:
        case Neighbour::kWriteUnlocked:
            return kConfig;
        case Neighbour::kSaveOverKept:
            return kKept;
        case Neighbour::kSaveOverNew:
            return kNew;
        case Neighbour::kSaveOverOld:
        case Neighbour::kMoveOldAway:
            return kOld;
        default:
            return "";
    }
}

class PlanCase : public testing::TestWithParam<Case> {
  protected:
    void SetUp() override {
        const Case& c = GetParam();
        plan_ = SystemOf(c.commit);
        before_ = Installation(plan_.system, c.earlier);
    }

    // What the other program's action took away itself: the bytes of a
    // file whose last name it replaced, or that it wrote over, as the
    // directory stood just before it (a run killed at that call).
    void NoteWhatTheActionTook(const Case& c) {
        Directory moment = Copy(before_);
        Plan killed = plan_;
        killed.killAt = c.call;
        RunProgram(moment, killed);
        const char* name = ActedName(c.neighbour);
        const File* hit = Under(moment, name);
        if (hit == nullptr)
            return;
        holdsOldWhenHit_ = Holds(hit, Old());
        if (c.neighbour == Neighbour::kMoveOldAway)
            return;
        // The bytes go where no other file holds them and, for a save, no
        // other name stands for the file.
        const bool writes =
            c.neighbour == Neighbour::kWriteLocked || c.neighbour == Neighbour::kWriteUnlocked;
        bool kept = false;
        for (const auto& [entry, file] : moment) {
            if (Upper(entry) == name)
                continue;
            if (file.get() == hit ? !writes : Holds(file.get(), hit->bytes))
                kept = true;
        }
        if (!kept)
            takenByAction_.push_back(hit->bytes);
    }

    bool TakenByAction(const Bytes& bytes) const {
        return std::find(takenByAction_.begin(), takenByAction_.end(), bytes) !=
               takenByAction_.end();
    }

    void Fail(const std::string& what, const Outcome& outcome, const Directory& after) {
        ADD_FAILURE() << stage_ << ": " << what << "\n"
                      << Describe(outcome) << "\nfiles:\n"
                      << Describe(after);
    }

    // The bytes that a run read as VANTOREL.CFG, when it could upgrade
    // them: one of the test's 1.51 records.
    static const Bytes* Readable(const Directory& directory) {
        const File* config = Under(directory, kConfig);
        for (const Bytes* bytes : {&Old(), &Foreign()})
            if (Holds(config, *bytes))
                return bytes;
        return nullptr;
    }

    static bool Complete(const Directory& directory, const Bytes& read) {
        return IsNewRecordFor(Under(directory, kConfig), read) &&
               Holds(Under(directory, kOld), read);
    }

    // What a run said, and what it left on the disk when it said done.
    void JudgeReport(const Outcome& outcome, const Directory& found, const Directory& after,
                     bool actsAfterCommit) {
        if (outcome.killed)
            return;
        const size_t hint = outcome.output.find(kHint);
        if (outcome.status != 0) {
            if (hint != std::string::npos)
                Fail("the closing line with a failure", outcome, after);
            if (!promise::ReportMatches(outcome.output, outcome.status))
                Fail("a failure without its report", outcome, after);
            return;
        }
        if (hint == std::string::npos) {
            if (!promise::EndsWithOwnStop(outcome.output) &&
                outcome.output.find("1.51 .CFG file is 16777 bytes long") == std::string::npos)
                Fail("status 0 without the closing line or a stop of its own", outcome, after);
            return;
        }
        if (outcome.output.find_first_not_of("\r\n", hint + sizeof kHint - 1) != std::string::npos)
            Fail("the closing line is not the last", outcome, after);
        const Bytes* read = Readable(found);
        if (read == nullptr) {
            Fail("done without a 1.51 record to upgrade", outcome, after);
            return;
        }
        if (actsAfterCommit)
            return;
        if (outcome.hintDisks.empty())
            Fail("done, and nothing on the disk was seen", outcome, after);
        for (const Directory& disk : outcome.hintDisks) {
            if (!Complete(disk, *read)) {
                Fail("done before the new record and VANTOREL.OLD were on the disk", outcome, disk);
                break;
            }
        }
    }

    // What a run may take away: the backup that stood under VANTOREL.OLD
    // when it started (under VANTOREL.OL~ when a kill between the two swaps
    // left VANTOREL.OLD a second name of VANTOREL.CFG's file), once it
    // completed the upgrade or removed that name.
    void NoteWhatMayGo(const Outcome& outcome, const Directory& found, const Directory& after) {
        const File* backup = Under(found, kOld);
        if (backup != nullptr && backup == Under(found, kConfig))
            backup = Under(found, kKept);
        const Bytes* read = Readable(found);
        const bool completed =
            read != nullptr &&
            (outcome.output.find(kHint) != std::string::npos || Complete(after, *read));
        if (backup != nullptr && !backup->directory && (completed || RemovedTheBackup(outcome)))
            mayGo_.push_back(backup->bytes);
    }

    bool MayGo(const Bytes& bytes) const {
        return TakenByAction(bytes) ||
               std::find(mayGo_.begin(), mayGo_.end(), bytes) != mayGo_.end();
    }

    // What must stand after each run that started in `found`. What an
    // earlier run lost already is that run's finding, not this one's.
    void JudgeFiles(const Outcome& outcome, const Directory& found, const Directory& after,
                    bool betweenSwaps) {
        const Case& c = GetParam();
        const bool acted = c.act == Act::kNeighbour && firstActed_;
        const bool first = &found == &before_;
        auto oldInPlace = [](const Directory& directory) {
            return Holds(Under(directory, kConfig), Old()) || Holds(Under(directory, kOld), Old());
        };
        auto lost = [&](const Bytes& bytes) {
            return !MayGo(bytes) && !Somewhere(after, bytes) && (first || Somewhere(found, bytes));
        };
        if (!(acted && holdsOldWhenHit_) && !MayGo(Old()) && !oldInPlace(after) &&
            (first || oldInPlace(found)))
            Fail("the old bytes are neither VANTOREL.CFG nor VANTOREL.OLD", outcome, after);
        if (lost(Old()))
            Fail("the old bytes were deleted", outcome, after);
        if (c.earlier && lost(Earlier()))
            Fail("the earlier backup was deleted by a run that did not complete", outcome, after);
        if (acted && foreignPut_ && !foreignUnseen_ && lost(Foreign()))
            Fail("the other program's file was deleted", outcome, after);
        // Where names are swapped, the earlier backup keeps its name.
        const bool backupTouched = acted && (c.neighbour == Neighbour::kSaveOverOld ||
                                             c.neighbour == Neighbour::kSaveOverKept ||
                                             c.neighbour == Neighbour::kMoveOldAway);
        if (c.commit == Commit::kSwap && c.earlier && !MayGo(Earlier()) && !backupTouched &&
            !Holds(Under(after, kOld), Earlier()) &&
            !(betweenSwaps && Holds(Under(after, kKept), Earlier())))
            Fail("a run that did not complete moved the earlier backup", outcome, after);
    }

    // A run with nothing planned, judged as every run is; true when it was
    // stopped by what another program left under the run's names.
    bool RunAgain(Directory& directory, const char* stage) {
        stage_ = stage;
        const Directory found = Copy(directory);
        const Outcome outcome = RunProgram(directory, CleanPlan(plan_));
        NoteWhatMayGo(outcome, found, directory);
        JudgeReport(outcome, found, directory, false);
        JudgeFiles(outcome, found, directory, false);
        const bool refused = outcome.status == 5 && promise::EndsWith(outcome.output, kRenameStop);
        const Case& c = GetParam();
        const bool own = c.act != Act::kNeighbour || !firstActed_;
        if (refused && !SameFiles(found, directory))
            Fail("the rename stop after a change", outcome, directory);
        if (outcome.status != 0 && !(refused && !own))
            Fail("the run after it did not complete", outcome, directory);
        if (own && Readable(found) != nullptr &&
            (outcome.output.find(kHint) == std::string::npos || !Complete(directory, Old())))
            Fail("the run after it did not upgrade", outcome, directory);
        // Its own leftovers it takes away.
        if (own && outcome.output.find(kHint) != std::string::npos) {
            for (const auto& [name, file] : directory)
                if (Upper(name) == kKept || Upper(name) == kNew)
                    Fail("a file was left behind: " + name, outcome, directory);
        }
        return refused;
    }

    Plan plan_;
    Directory before_;
    std::string stage_ = "the planned run";
    std::vector<Bytes> takenByAction_;
    bool holdsOldWhenHit_ = false;
    bool firstActed_ = false;
    bool foreignPut_ = false;     // the other program's bytes stand under a name
    bool foreignUnseen_ = false;  // and a run replaced them in the moment none can see
    std::vector<Bytes> mayGo_;
};

TEST_P(PlanCase, KeepsThePromise) {
    SKIP_IF_OPEN_CASE();
    const Case& c = GetParam();
    Plan plan = plan_;
    switch (c.act) {
        case Act::kFail:
            plan.failAt[c.call] = c.failure;
            break;
        case Act::kKill:
            plan.killAt = c.call;
            break;
        case Act::kNeighbour:
            plan.neighbour = c.neighbour;
            plan.neighbourAt = c.call;
            plan.neighbourBytes = Foreign();
            NoteWhatTheActionTook(c);
            break;
    }
    Directory after = Copy(before_);
    const Outcome outcome = RunProgram(after, plan);
    firstActed_ = outcome.neighbourActed;
    if (c.act == Act::kNeighbour && firstActed_) {
        foreignPut_ = c.neighbour != Neighbour::kMoveOldAway;
        const bool writes =
            c.neighbour == Neighbour::kWriteLocked || c.neighbour == Neighbour::kWriteUnlocked;
        foreignUnseen_ = writes ? WriterUnseen(outcome)
                                : UnseenBeforeItsRemoval(outcome, ActedName(c.neighbour),
                                                         c.commit == Commit::kSwap);
    }
    // What another program changes after the new record took the name
    // VANTOREL.CFG is its own doing.
    long commitAt = 0;
    for (size_t i = 0; i < outcome.calls.size(); ++i) {
        const Call& call = outcome.calls[i];
        if (call.injected == 0 && Upper(call.name) == "VANTOREL.NEW>VANTOREL.CFG")
            commitAt = static_cast<long>(i);
    }
    const bool actsAfterCommit =
        firstActed_ && commitAt != 0 && static_cast<long>(AfterAction(outcome)) > commitAt;
    NoteWhatMayGo(outcome, before_, after);
    JudgeReport(outcome, before_, after, actsAfterCommit);
    JudgeFiles(outcome, before_, after, outcome.killed);

    if (RunAgain(after, "the run after it")) {
        // The user keeps what stopped it elsewhere, and runs again.
        for (const char* name : {kKept, kNew}) {
            auto entry = Lookup(after, plan_.system, name);
            if (entry == after.end()) {
                for (auto it = after.begin(); it != after.end(); ++it)
                    if (Upper(it->first) == name)
                        entry = it;
            }
            if (entry == after.end())
                continue;
            std::shared_ptr<File> file = entry->second;
            after.erase(entry);
            after[kKeptElsewhere[name == kKept ? 0 : 1]] = file;
        }
        const Directory found = Copy(after);
        if (RunAgain(after, "the run once the user kept the other program's file elsewhere") ||
            (Readable(found) != nullptr && !Complete(after, *Readable(found))))
            Fail("the directory did not upgrade", Outcome{}, after);
    }
}

std::string ParamName(const testing::TestParamInfo<Case>& param) {
    return CaseName(param.param);
}

INSTANTIATE_TEST_SUITE_P(Plans, PlanCase, testing::ValuesIn(AllCases()), ParamName);

// The cases follow the clean runs: each plan commits as its system allows.
TEST(PlanCalls, EachSystemCommitsByItsOwnPlan) {
    struct Expected {
        Commit commit;
        std::vector<std::string> present;  // calls that the plan makes
        std::vector<std::string> absent;   // and calls that it never makes
    };
    const Expected table[] = {
        {Commit::kSwap,
         {"link >VANTOREL.OL~", "exchange VANTOREL.OL~>VANTOREL.OLD",
          "exchange VANTOREL.NEW>VANTOREL.CFG"},
         {"replace VANTOREL.NEW>VANTOREL.CFG", "rename VANTOREL.CFG>VANTOREL.OLD"}},
        {Commit::kReplaceLinux,
         {"replace VANTOREL.OL~>VANTOREL.OLD", "replace VANTOREL.NEW>VANTOREL.CFG"},
         {"rename VANTOREL.CFG>VANTOREL.OLD"}},
        {Commit::kReplaceWindows,
         {"create VANTOREL.OL~", "replace VANTOREL.OL~>VANTOREL.OLD",
          "replace VANTOREL.NEW>VANTOREL.CFG"},
         {"link >VANTOREL.OL~", "rename VANTOREL.CFG>VANTOREL.OLD"}},
        {Commit::kRenameDos,
         {"delete VANTOREL.OLD", "rename VANTOREL.CFG>VANTOREL.OLD",
          "rename VANTOREL.NEW>VANTOREL.CFG"},
         {"replace VANTOREL.NEW>VANTOREL.CFG", "link >VANTOREL.OL~", "create VANTOREL.OL~"}},
    };
    for (const Expected& row : table) {
        SCOPED_TRACE(CommitName(row.commit));
        const Plan plan = SystemOf(row.commit);
        Directory directory = Installation(plan.system, true);
        const Outcome outcome = RunProgram(directory, plan);
        std::vector<std::string> calls;
        for (const Call& call : outcome.calls)
            if (call.injected == 0)
                calls.push_back(call.service + " " + call.name);
        for (const std::string& call : row.present)
            EXPECT_NE(std::find(calls.begin(), calls.end(), call), calls.end()) << call;
        for (const std::string& call : row.absent)
            EXPECT_EQ(std::find(calls.begin(), calls.end(), call), calls.end()) << call;
        EXPECT_EQ(outcome.status, 0) << outcome.output;
        EXPECT_TRUE(IsNewRecordFor(Under(directory, kConfig), Old()));
        EXPECT_TRUE(Holds(Under(directory, kOld), Old()));
        EXPECT_EQ(directory.size(), 3u);
    }
}

// The old file's data is written to the disk before any name depends on
// it. Where the system cannot do that through the handle the run reads it
// by (invalid function), Windows keeps a copy, written through a handle of
// its own; DOS has no copy to keep, and the run stops before any change.
TEST(PlanCalls, AnOldFileThatCannotBeWrittenToTheDiskIsKeptByACopyOrStopsTheRun) {
    struct Row {
        Commit commit;
        bool upgrades;
    };
    for (const Row& row : {Row{Commit::kReplaceWindows, true}, Row{Commit::kRenameDos, false}}) {
        SCOPED_TRACE(CommitName(row.commit));
        Plan plan = SystemOf(row.commit);
        Directory clean = Installation(plan.system, true);
        const Outcome cleanRun = RunProgram(clean, plan);
        long commitOfOld = 0;
        for (size_t i = 0; i < cleanRun.calls.size() && commitOfOld == 0; ++i)
            if (cleanRun.calls[i].service == "commit")
                commitOfOld = static_cast<long>(i) + 1;
        ASSERT_NE(commitOfOld, 0);
        plan.failAt[commitOfOld] = 1;
        Directory directory = Installation(plan.system, true);
        const Outcome outcome = RunProgram(directory, plan);
        if (row.upgrades) {
            EXPECT_EQ(outcome.status, 0) << outcome.output;
            EXPECT_TRUE(IsNewRecordFor(Under(directory, kConfig), Old()));
            EXPECT_TRUE(Holds(Under(directory, kOld), Old()));
        } else {
            EXPECT_EQ(outcome.status, 1) << outcome.output;
            const std::string stop = "Error renaming old config\r\n";
            EXPECT_TRUE(
                outcome.output.size() >= stop.size() &&
                outcome.output.compare(outcome.output.size() - stop.size(), stop.size(), stop) == 0)
                << outcome.output;
            EXPECT_TRUE(Holds(Under(directory, kConfig), Old()));
            EXPECT_TRUE(Holds(Under(directory, kOld), Earlier()));
        }
        EXPECT_EQ(directory.size(), 3u);
    }
}

// The undo removes VANTOREL.NEW only while it is shown to be the new record:
// a look that fails shows nothing, and another program's file that came
// under the name stays.
TEST(PlanCalls, AFailedLookKeepsTheUndoFromRemovingAnotherFileUnderVantorelNew) {
    Plan plan = SystemOf(Commit::kSwap);
    Directory clean = Installation(plan.system, true);
    const Outcome cleanRun = RunProgram(clean, plan);
    long write = 0;
    for (size_t i = 0; i + 1 < cleanRun.calls.size() && write == 0; ++i)
        if (cleanRun.calls[i].service == "create" && cleanRun.calls[i].name == kNew)
            write = static_cast<long>(i) + 2;
    ASSERT_NE(write, 0);
    plan.neighbour = Neighbour::kSaveOverNew;
    plan.neighbourAt = write;
    plan.neighbourBytes = Foreign();
    Directory seen = Installation(plan.system, true);
    const Outcome acted = RunProgram(seen, plan);
    ASSERT_TRUE(acted.neighbourActed);
    // Calls as the plan counts them: the other program's act is none.
    long lastLook = 0;
    long counted = 0;
    for (const Call& call : acted.calls) {
        if (call.service == "neighbour")
            continue;
        ++counted;
        if (call.service == "nameis" && call.name == kNew)
            lastLook = counted;
    }
    ASSERT_NE(lastLook, 0);
    plan.failAt[lastLook] = 5;

    Directory directory = Installation(plan.system, true);
    const Outcome outcome = RunProgram(directory, plan);
    EXPECT_NE(outcome.status, 0) << outcome.output;
    std::string calls;
    for (const Call& call : outcome.calls)
        calls += call.service + " " + call.name + (call.injected != 0 ? " (failed)" : "") + "; ";
    EXPECT_TRUE(Somewhere(directory, Foreign()))
        << "the other program's file was removed; calls: " << calls;
    EXPECT_TRUE(Holds(Under(directory, kConfig), Old()));
}

// Another run of the program that upgrades the directory while this one
// is between its looks at VANTOREL.CFG: the file this run read is then not
// the one it measured, or VANTOREL.CFG no longer the file it read. Either
// way this run changes nothing, and the old bytes stay under VANTOREL.OLD.
TEST(PlanCalls, AnotherRunBetweenTheLooksAtVantorelCfgIsSeen) {
    struct Row {
        const char* what;
        const char* service;  // the call of this run that the other one comes at
        int nth;              // its nth occurrence
    };
    const Row rows[] = {
        {"between the length check and the read", "open", 2},
        {"between the read and the claim", "holddir", 1},
    };
    for (Commit commit : {Commit::kSwap, Commit::kReplaceWindows, Commit::kRenameDos}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(CommitName(commit)) + ", " + row.what);
            Plan plan = SystemOf(commit);
            Directory clean = Installation(plan.system, true);
            const Outcome cleanRun = RunProgram(clean, plan);
            int seen = 0;
            for (size_t i = 0; i < cleanRun.calls.size() && plan.secondAt == 0; ++i)
                if (cleanRun.calls[i].service == row.service && ++seen == row.nth)
                    plan.secondAt = static_cast<long>(i) + 1;
            ASSERT_NE(plan.secondAt, 0);
            Directory directory = Installation(plan.system, true);
            const Outcome outcome = RunProgram(directory, plan);
            ASSERT_NE(outcome.second, nullptr) << "the other run did not start";
            EXPECT_EQ(outcome.second->outcome.status, 0) << outcome.second->outcome.output;
            EXPECT_NE(outcome.status, 0) << outcome.output;
            EXPECT_TRUE(IsNewRecordFor(Under(directory, kConfig), Old()));
            EXPECT_TRUE(Holds(Under(directory, kOld), Old()))
                << "the old bytes are not VANTOREL.OLD";
        }
    }
}

// A copy of the old file that an interrupted run left as VANTOREL.OL~ goes
// only while VANTOREL.CFG is still the file that was read: a program that
// writes the old file while the run compares the two makes the copy the
// only one of the bytes the run read.
TEST(PlanCalls, ACopyLeftAsVantorelOlStaysWhenTheOldFileIsWrittenMeanwhile) {
    Plan plan = SystemOf(Commit::kSwap);
    auto arrange = [&plan] {
        Directory directory = Installation(plan.system, true);
        directory[kKept] = MakeFile(Old(), plan.system);
        return directory;
    };
    Directory clean = arrange();
    const Outcome cleanRun = RunProgram(clean, plan);
    long compare = 0;
    bool opened = false;
    for (size_t i = 0; i < cleanRun.calls.size() && compare == 0; ++i) {
        if (cleanRun.calls[i].service == "open" && cleanRun.calls[i].name == kKept)
            opened = true;
        else if (opened && cleanRun.calls[i].service == "read")
            compare = static_cast<long>(i) + 1;
    }
    ASSERT_NE(compare, 0) << "the run never compared VANTOREL.OL~ with the old file";
    plan.neighbour = Neighbour::kWriteUnlocked;
    plan.neighbourAt = compare;
    plan.neighbourBytes = Foreign();
    Directory directory = arrange();
    const Outcome outcome = RunProgram(directory, plan);
    ASSERT_TRUE(outcome.neighbourActed);
    EXPECT_TRUE(Somewhere(directory, Old())) << "the bytes the run read are gone";
}

}  // namespace
