// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// libFuzzer target: the whole upgrade run over a directory held in memory
// (memory_os.h) on Linux, Windows or DOS, with arbitrary files under the
// names of the run and the leftovers of an earlier one (missing, a
// directory, any length and contents, an earlier backup in any letter
// case, data not yet on the disk), failures at any call of the run, an
// interrupt, a kill or a power cut, and another program acting at a chosen
// call; another run of the program that starts while the first is paused
// inside a chosen call and runs to its end; read-only files on DOS, and a
// program holding a file open on Windows (removed, it stays delete-pending
// until that program lets go); after a kill or a cut, and when the input
// asks, a second run in the same directory. After every run, after every
// cut and at the closing hint the promise must hold: VANTOREL.CFG is the
// old file, or the complete new record with VANTOREL.OLD the old bytes;
// the earlier backup survives a run that fails where names can be swapped;
// another program's save is never lost; a clean run of a good installation
// completes; the closing hint comes only when the upgrade is complete and
// on the disk, 255 only after Ctrl-C; nothing is left open or behind but
// the documented files; a read-only file is never lost; of two runs at
// once, at most one says done, and the old file from before both survives.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "file_names.h"
#include "known_records.h"
#include "memory_os.h"
#include "promise.h"

namespace {

using namespace memory_os;

using file_names::kConfig;
using file_names::kKept;
using file_names::kNew;
using file_names::kOld;
using file_names::kTemplate;
constexpr char kHint[] = "When you have upgraded, delete UPGRADE.BAT and 151TO300.EXE";

constexpr uint16_t kFailures[] = {1, 2, 3, 4, 5, 32, 100, 101, 150, 152, 162, kShort};

std::string Upper(std::string text) {
    for (char& c : text) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    return text;
}

// What one run is checked against.
struct Context {
    const char* stage = "";
    System system = System::kLinux;
    bool swaps = true;  // two names can be swapped in one step
    Directory before;
    std::vector<uint8_t> oldBytes;  // VANTOREL.CFG's before the run
    bool oldIsFile = false;
    const File* oldFile = nullptr;
    std::vector<const File*> references;  // the complete new records a run may make
    Plan plan;
    // The run that started inside this one, and whether it left the
    // upgrade complete.
    const Interleaved* second = nullptr;
    bool secondUpgraded = false;
    // Two runs at once with nothing to keep them apart (below): the two
    // together may cost the earlier backup.
    bool unguarded = false;
    // The one entry that answered to VANTOREL.CFG before the run, or "".
    std::string configName;
};

[[noreturn]] void Broken(const char* what, const Context& context, const Outcome& outcome) {
    std::fprintf(stderr, "promise broken (%s run): %s (status %d)\noutput: %s\ncalls:\n",
                 context.stage, what, outcome.status, outcome.output.c_str());
    for (const Call& call : outcome.calls)
        std::fprintf(stderr, "  %s %s %u\n", call.service.c_str(), call.name.c_str(),
                     call.injected);
    std::abort();
}

// Every file whose name is `name` in any letter case.
std::vector<const File*> Named(const Directory& directory, const char* name) {
    std::vector<const File*> files;
    for (const auto& [entry, file] : directory)
        if (Upper(entry) == name)
            files.push_back(file.get());
    return files;
}

const File* One(const Directory& directory, const char* name) {
    std::vector<const File*> files = Named(directory, name);
    return files.size() == 1 ? files[0] : nullptr;
}

bool HoldsBytes(const File* file, const std::vector<uint8_t>& bytes) {
    return file != nullptr && !file->directory && file->length == bytes.size() &&
           file->bytes == bytes;
}

bool SameAs(const File* file, const File* other) {
    return file != nullptr && other != nullptr && *file == *other;
}

// True when one of the entries that answer to `name`, in any letter case,
// is `other`: an earlier backup that stays beside a second one in another
// case (whose removal failed) is still there.
bool AmongNamed(const Directory& directory, const char* name, const File* other) {
    for (const File* file : Named(directory, name))
        if (SameAs(file, other))
            return true;
    return false;
}

bool Somewhere(const Directory& directory, const std::vector<uint8_t>& bytes) {
    for (const auto& [entry, file] : directory)
        if (HoldsBytes(file.get(), bytes))
            return true;
    return false;
}

bool IsNewRecord(const Context& context, const File* file) {
    if (file == nullptr || file->directory || file->length != file->bytes.size() ||
        !promise::IsCompleteNewRecord(file->bytes.data(), file->bytes.size()))
        return false;
    for (const File* reference : context.references)
        if (*file == *reference)
            return true;
    return false;
}

// The new record in place and VANTOREL.OLD the old file, with the old
// file's access and times.
// An earlier backup in another letter case may stand beside it.
const File* NewBackup(const Context& context, const Directory& directory) {
    for (const File* file : Named(directory, kOld))
        if (HoldsBytes(file, context.oldBytes))
            return file;
    return nullptr;
}

// The file under the name that the run found VANTOREL.CFG under: another
// program's save in another letter case may stand beside it.
const File* RunsConfig(const Context& context, const Directory& directory) {
    if (context.configName.empty())
        return One(directory, kConfig);
    auto found = Lookup(directory, context.system, context.configName);
    return found == directory.end() ? nullptr : found->second.get();
}

bool Complete(const Context& context, const Directory& directory) {
    return context.oldIsFile && IsNewRecord(context, RunsConfig(context, directory)) &&
           NewBackup(context, directory) != nullptr;
}

// The new record took the name VANTOREL.CFG, and afterwards a call failed
// that the end still needed (the console, the flush of the directory, the
// removal of a temporary name, or a look that shows which file a name
// stands for): the upgrade is complete, but the run could not say so.
bool CompleteButUnsaid(const Outcome& outcome) {
    bool inPlace = false;
    for (const Call& call : outcome.calls) {
        if ((call.service == "rename" || call.service == "replace" || call.service == "exchange") &&
            Upper(call.name) == "VANTOREL.NEW>VANTOREL.CFG" && call.injected == 0)
            inPlace = true;
        if (call.service == "exchange" && Upper(call.name) == "VANTOREL.CFG>VANTOREL.NEW" &&
            call.injected == 0)
            inPlace = false;
        if (inPlace &&
            (call.service == "stdout" || call.service == "flushdir" || call.service == "delete" ||
             call.service == "exchange" || call.service == "nameis") &&
            call.injected != 0)
            return true;
    }
    return false;
}

bool OwnStop(const std::string& output, const File* config) {
    if (promise::EndsWithOwnStop(output))
        return true;
    if (config != nullptr) {
        std::string length = "a Vantorel 1.51 .CFG file is 16777 bytes long, yours : " +
                             std::to_string(config->length) + "\r\n";
        if (promise::EndsWith(output, length))
            return true;
    }
    return false;
}

bool AnyCall(const Outcome& outcome, const char* service, const std::string& name, bool succeeded) {
    for (const Call& call : outcome.calls)
        if (call.service == service && Upper(call.name) == name &&
            (call.injected == 0) == succeeded)
            return true;
    return false;
}

// The new record took the name VANTOREL.CFG by the run's own call and
// kept it (no swap took it back): the upgrade was complete at that moment,
// whatever came after.
bool CommitReached(const Outcome& outcome) {
    bool inPlace = false;
    for (const Call& call : outcome.calls) {
        if (call.injected != 0)
            continue;
        const std::string name = Upper(call.name);
        if ((call.service == "rename" || call.service == "replace" || call.service == "exchange") &&
            name == "VANTOREL.NEW>VANTOREL.CFG")
            inPlace = true;
        if (call.service == "exchange" && name == "VANTOREL.CFG>VANTOREL.NEW")
            inPlace = false;
    }
    return inPlace;
}

// The name that a run creates VANTOREL.OLD under: in the case of the
// VANTOREL.CFG it found.
std::string CreatedOld(const Context& context) {
    return context.before.count("vantorel.cfg") != 0 ? "vantorel.old" : kOld;
}

// The earlier backup may go with a complete upgrade (this run's or the one
// inside it), where the kept old file replaced it (and on DOS where the
// commit removed it for the old file's rename), or where two runs at once
// had nothing to keep them apart. Nothing else excuses its loss: not a
// swap refused, not a removal in the undo.
bool BackupMayGo(const Context& context, const Outcome& outcome, const Directory& now) {
    if (context.unguarded || Complete(context, now))
        return true;
    const std::string old = CreatedOld(context);
    auto earlier = Lookup(context.before, context.system, old);
    const bool underCreated = earlier != context.before.end();
    auto mayGo = [&](const Outcome& run) {
        return CommitReached(run) ||
               (underCreated &&
                (AnyCall(run, "replace", std::string(kKept) + ">" + kOld, true) ||
                 (context.system == System::kDos && AnyCall(run, "delete", kOld, true))));
    };
    return mayGo(outcome) || (context.second != nullptr && mayGo(context.second->outcome));
}

// The earlier backup, a file, is lost from `now`: under no name that
// answers to VANTOREL.OLD, nor (where a swap could not be taken back, or
// a kill or a cut came between the swaps) under VANTOREL.OL~.
bool BackupLost(const Context& context, const Directory& now, bool keptMayHoldIt) {
    const File* earlier = One(context.before, kOld);
    if (earlier == nullptr || earlier->directory)
        return false;
    return !AmongNamed(now, kOld, earlier) && !(keptMayHoldIt && SameAs(One(now, kKept), earlier));
}

uint8_t ByteAt(const File* file, uint64_t at) {
    return at < file->bytes.size() ? file->bytes[at] : 0;
}

// The entry's own name under which `name` stands, in any letter case.
std::string EntryName(const Directory& directory, const char* name) {
    for (const auto& [entry, file] : directory)
        if (Upper(entry) == name)
            return entry;
    return "";
}

// `name` as a run creates it: in the letter case of the VANTOREL.CFG found,
// letter by letter.
std::string CreatedName(const std::string& config, const char* name) {
    std::string created = name;
    for (size_t i = 0; i < created.size() && i < config.size(); ++i)
        if (config[i] >= 'a' && config[i] <= 'z' && created[i] >= 'A' && created[i] <= 'Z')
            created[i] = static_cast<char>(created[i] - 'A' + 'a');
    return created;
}

// What an interrupted run may have left under VANTOREL.OL~ and VANTOREL.NEW,
// which the next run puts right: under VANTOREL.OL~ a name or a beginning of
// VANTOREL.CFG's file, or the earlier backup while VANTOREL.OLD (as the run
// names it) is a second name of that file; under VANTOREL.NEW a name of
// VANTOREL.OLD's file (Linux), or at most a record's length that agrees with
// the record the run makes in every header byte but the checksum and the
// seed. Anything else there is someone else's, and stops the run.
bool OwnLeftovers(const Directory& directory, System system, const File* config,
                  const File* templ) {
    const File* kept = One(directory, kKept);
    if (kept != nullptr && !kept->directory && kept != config) {
        bool prefix = kept->length <= config->length;
        for (uint64_t i = 0; prefix && i < kept->length; ++i)
            prefix = ByteAt(kept, i) == ByteAt(config, i);
        const std::string old = EntryName(directory, kOld);
        const bool earlier = One(directory, kOld) == config &&
                             old == CreatedName(EntryName(directory, kConfig), kOld);
        if (!prefix && !earlier)
            return false;
    }
    const File* fresh = One(directory, kNew);
    if (fresh != nullptr && !fresh->directory &&
        !(system == System::kLinux && fresh == One(directory, kOld))) {
        if (fresh->length > 21482)
            return false;
        for (uint64_t i : {4, 5, 10, 11, 12, 13})
            if (i < fresh->length && ByteAt(fresh, i) != ByteAt(i < 10 ? config : templ, i))
                return false;
    }
    return true;
}

// A run of a good installation: nothing refused, nothing in the way.
bool GoodInstallation(const Directory& directory, System system) {
    const File* config = One(directory, kConfig);
    const File* templ = One(directory, kTemplate);
    if (config == nullptr || config->directory || config->length != 16777 || templ == nullptr ||
        templ->directory || templ->length != 21482)
        return false;
    if (!OwnLeftovers(directory, system, config, templ))
        return false;
    for (const char* name : {kOld, kNew, kKept}) {
        std::vector<const File*> files = Named(directory, name);
        if (files.size() > 1 || (files.size() == 1 && files[0]->directory))
            return false;
        // DOS cannot remove a read-only earlier backup or VANTOREL.NEW; a
        // read-only VANTOREL.CFG it renames, and the rest it only reads.
        if (system == System::kDos && name != kKept && files.size() == 1 &&
            (files[0]->access & kReadOnly) != 0)
            return false;
    }
    return Named(directory, kConfig).size() == 1 && Named(directory, kTemplate).size() == 1;
}

// The other program's file stands where it put it, or the run took it for
// the old file and upgraded it.
bool NeighbourTouchesConfig(const Plan& plan) {
    return plan.neighbour != Neighbour::kNone && plan.neighbour != Neighbour::kNewTemplate &&
           plan.neighbour != Neighbour::kHoldNoDelete;
}

// Another program changed or replaced VANTOREL.CFG during the run: what it
// did is allowed for only once it has done it.
bool ActedOnConfig(const Context& context, const Outcome& outcome) {
    return NeighbourTouchesConfig(context.plan) && outcome.neighbourActed;
}

// The old file, or what the disk had of it before it was ever written
// there: a cut that the application's save had not reached yet.
bool OldOrStale(const Context& context, const File* config) {
    return HoldsBytes(config, context.oldBytes) ||
           (config != nullptr && context.oldFile != nullptr &&
            HoldsBytes(config, context.oldFile->diskBytes) &&
            context.oldFile->diskLength == context.oldFile->diskBytes.size());
}

// What the other program left under VANTOREL.CFG: its save, or the file
// it wrote into or cut short (on the disk, perhaps, still what was there);
// on DOS, which replaces no name, nothing while its save is half done.
bool NeighboursConfig(const Context& context, const File* config) {
    if (config == nullptr)
        return context.system == System::kDos && context.plan.neighbour == Neighbour::kSaveOver;
    return !config->directory &&
           (HoldsBytes(config, context.plan.neighbourBytes) ||
            (context.plan.neighbour == Neighbour::kTruncate && config->length == 0));
}

// What stands on the disk after a cut or a kill: VANTOREL.CFG the old
// file (or, had its data never been written, what the disk had of it), the
// complete new record with VANTOREL.OLD the old bytes, or on DOS, between
// the commit's two renames, no VANTOREL.CFG, the old file VANTOREL.OLD and
// the new record VANTOREL.NEW; where another program acted on
// VANTOREL.CFG before the end, also what it left there, and any state of
// the earlier backup's file beside it. The earlier backup survives, but
// where BackupMayGo excuses it.
void CheckDisk(const Context& context, const Directory& disk, const Outcome& outcome) {
    if (!context.oldIsFile)
        return;
    const bool acted = ActedOnConfig(context, outcome);
    const File* config = RunsConfig(context, disk);
    const File* earlier = One(context.before, kOld);
    // Only data that was on the disk before the run can be asked of it.
    if (earlier != nullptr && earlier->length == earlier->diskLength &&
        earlier->bytes == earlier->diskBytes && BackupLost(context, disk, true) &&
        !BackupMayGo(context, outcome, disk) && !acted)
        Broken("a cut lost the earlier VANTOREL.OLD", context, outcome);
    if (OldOrStale(context, config) || Complete(context, disk))
        return;
    if (context.system == System::kDos && config == nullptr &&
        HoldsBytes(One(disk, kOld), context.oldBytes) && IsNewRecord(context, One(disk, kNew)))
        return;
    if (acted && (NeighboursConfig(context, config) || IsNewRecord(context, config)))
        return;
    // DOS between the commit's renames, the old file changed by a writer
    // in the moment the run had let go of it.
    if (acted && context.system == System::kDos && config == nullptr &&
        IsNewRecord(context, One(disk, kNew)) && NeighboursConfig(context, One(disk, kOld)))
        return;
    Broken("after a cut VANTOREL.CFG is neither the old file nor the complete new record", context,
           outcome);
}

// A failure of a call that tells the run whether its kept file is spare,
// or that takes it away.
bool KeptUntold(const Outcome& outcome) {
    for (const Call& call : outcome.calls)
        if (call.injected != 0 &&
            (call.service == "delete" || call.service == "nameis" || call.service == "stamp" ||
             call.service == "open" || call.service == "exchange"))
            return true;
    return false;
}

void CheckLeftovers(const Context& context, const Directory& after, const Outcome& outcome) {
    // Another program put a file of its own under VANTOREL.CFG.
    const bool touched = NeighbourTouchesConfig(context.plan) && outcome.neighbourActed;
    for (const auto& [name, file] : after) {
        const std::string upper = Upper(name);
        auto was = context.before.find(name);
        // A second VANTOREL.OLD in another letter case beside the earlier
        // one: the kept old file of a run that did not complete, which may
        // stay only where the run could not tell that it is spare (a look
        // failed, or another program put a file under VANTOREL.CFG).
        if (upper == kOld && outcome.status != 0 && was == context.before.end() &&
            Named(context.before, kOld).size() == 1 && Named(after, kOld).size() > 1 &&
            !KeptUntold(outcome) && !touched)
            Broken(("a second VANTOREL.OLD was left behind: " + name).c_str(), context, outcome);
        if (upper == kConfig || upper == kTemplate || upper == kOld)
            continue;
        if (was != context.before.end() && *was->second == *file)
            continue;
        // The kept old file, when the run could not tell that it is spare,
        // or the earlier backup, when a swap could not be taken back.
        if (upper == kKept && outcome.status != 0 &&
            (HoldsBytes(file.get(), context.oldBytes) || KeptUntold(outcome) || touched ||
             SameAs(file.get(), One(context.before, kOld))))
            continue;
        // VANTOREL.NEW whose removal failed, or the look that tells whether
        // the name still stands for the new record; on DOS, the new record
        // kept when the old file could not get its name back; the old file,
        // left there when another program saved over the new record after
        // the swap.
        if (upper == kNew &&
            (AnyCall(outcome, "delete", kNew, false) || AnyCall(outcome, "nameis", kNew, false) ||
             AnyCall(outcome, "rename", std::string(kOld) + ">" + kConfig, false) ||
             (AnyCall(outcome, "rename", std::string(kOld) + ">" + kConfig, true) && touched) ||
             AnyCall(outcome, "exchange", std::string(kConfig) + ">" + kNew, false) ||
             (touched && HoldsBytes(file.get(), context.oldBytes))))
            continue;
        // The other program's save, taken out from under VANTOREL.CFG and
        // left whole rather than lost.
        if (touched && HoldsBytes(file.get(), context.plan.neighbourBytes))
            continue;
        Broken(("a file was left behind: " + name).c_str(), context, outcome);
    }
}

// The number of the call (as Plan counts them) that outcome.calls[index]
// records: the entries of other programs' actions are not calls.
long CallNumber(const Outcome& outcome, size_t index) {
    long number = 0;
    for (size_t i = 0; i <= index && i < outcome.calls.size(); ++i)
        number += outcome.calls[i].service != "neighbour";
    return number;
}

// The run that started inside this one read the old file before this one
// took its stamp (on Windows a read moves the last access time), and the
// kept old file has the time as it stood then.
bool ReadByTheOther(const Context& context, const Outcome& outcome, const File* old) {
    if (context.second == nullptr)
        return false;
    const File* read = One(context.second->after, kConfig);
    for (size_t i = 0; i < outcome.calls.size(); ++i) {
        if (outcome.calls[i].service == "stamp")
            return context.second->at <= CallNumber(outcome, i) && read != nullptr &&
                   old->accessed == read->accessed;
    }
    return false;
}

// DOS: a read-only file is never written, removed or replaced, so it
// stands after every run as it was (VANTOREL.CFG perhaps renamed to
// VANTOREL.OLD); and a read-only earlier backup, which the commit could
// not remove, stops the run before it writes anything.
void CheckReadOnly(const Context& context, const Directory& after, const Outcome& outcome) {
    if (context.system != System::kDos)
        return;
    for (const auto& [name, file] : context.before) {
        if (file->directory || (file->access & kReadOnly) == 0)
            continue;
        bool stands = false;
        for (const auto& [entry, now] : after)
            stands = stands || (*now == *file && (now->access & kReadOnly) != 0);
        if (!stands)
            Broken(("a read-only file was changed or lost: " + name).c_str(), context, outcome);
    }
    const File* earlier = One(context.before, kOld);
    if (earlier != nullptr && !earlier->directory && (earlier->access & kReadOnly) != 0 &&
        (AnyCall(outcome, "create", kNew, true) || AnyCall(outcome, "create", kNew, false)))
        Broken("the run went on past a read-only VANTOREL.OLD", context, outcome);
}

// The index (from 1) in outcome.calls of the other program's action, or 0.
long NeighbourEntry(const Outcome& outcome) {
    for (size_t i = 0; i < outcome.calls.size(); ++i)
        if (outcome.calls[i].service == "neighbour")
            return static_cast<long>(i) + 1;
    return 0;
}

// Another program saved over VANTOREL.CFG by a rename: it took the name,
// not the old bytes. Those that the run read stood, just before, in a file
// under another name too (the run's kept copy or second name), and are
// gone now: the run lost them. (A writer or a cut changes the bytes
// themselves, which is the other program's doing.) A run that started
// inside this one and upgraded the save replaces them as an earlier backup.
bool OldBytesLostBeside(const Context& context, const Directory& after, const Outcome& outcome) {
    const std::vector<uint8_t>& read = outcome.configRead;
    if (context.plan.neighbour != Neighbour::kSaveOver || read.size() != known_records::kOldSize ||
        (context.second != nullptr && CommitReached(context.second->outcome)))
        return false;
    const Directory& then = outcome.neighbourBefore;
    auto target = Lookup(then, context.system, kConfig);
    bool elsewhere = false;
    for (const auto& [name, file] : then)
        elsewhere = elsewhere || ((target == then.end() || name != target->first) &&
                                  HoldsBytes(file.get(), read));
    return elsewhere && !Somewhere(after, read);
}

// Standard output is one of the files, or the listing of the directory
// failed: the run stops before it changes anything, with status 32 and not
// a byte of output in the first case, with the failure's report in the
// second.
bool CheckEarlyStop(const Context& context, const Directory& after, const Outcome& outcome) {
    bool intoFile = false;
    if (!context.plan.stdoutName.empty()) {
        auto output = Lookup(context.before, context.system, context.plan.stdoutName);
        intoFile = output != context.before.end() && !output->second->directory;
    }
    if (!intoFile && context.plan.listingFailure == 0)
        return false;
    bool same = after.size() == context.before.size();
    for (const auto& [name, file] : context.before) {
        auto now = after.find(name);
        same = same && now != after.end() && *now->second == *file;
    }
    // Another program may have saved or written meanwhile.
    if (!same && !outcome.neighbourActed)
        Broken("a run that could not begin changed the directory", context, outcome);
    if (intoFile && (outcome.status != 32 || !outcome.output.empty()))
        Broken("standard output into one of the files, and the run did not stop silently", context,
               outcome);
    if (!intoFile && outcome.status != context.plan.listingFailure &&
        !(outcome.status == 255 && outcome.interruptArrived != 0) && !outcome.ConsoleFailed())
        Broken("a failed listing did not stop the run with its number", context, outcome);
    if (!intoFile && !outcome.ConsoleFailed() &&
        !promise::ReportMatches(outcome.output, outcome.status) && outcome.status != 255)
        Broken("a failed listing without its report", context, outcome);
    return true;
}

// What a run that ended by itself must have left and said.
void CheckEnd(const Context& context, const Directory& after, const Outcome& outcome) {
    const int status = outcome.status;
    if (status < 0)
        Broken("the run did not end", context, outcome);
    CheckReadOnly(context, after, outcome);
    if (CheckEarlyStop(context, after, outcome))
        return;
    // Ctrl-C at the claim ends the process with what it holds, which the
    // system lets go; every other end comes after the change let go.
    if ((outcome.handlesLeft != 0 || outcome.holdsLeft != 0) && status != 255)
        Broken("a handle or a hold was left open", context, outcome);
    if (status == 255 && outcome.interruptArrived == 0)
        Broken("status 255 without an interrupt", context, outcome);
    if (outcome.interruptAnswered && status != 255)
        Broken("an interrupt seen by the run did not end it with 255", context, outcome);
    // Every message delivered polls for Ctrl-C while none waits, and the
    // release of the change lets one that waited take effect.
    if (outcome.interruptArrived != 0) {
        bool delivered = false;
        for (size_t i = outcome.interruptArrived; i <= outcome.calls.size(); ++i) {
            const Call& call = outcome.calls[i - 1];
            if (call.service == "stdout" && call.injected == 0 && context.plan.stdoutIsDevice)
                delivered = true;
            if (call.service == "holddir" && delivered)
                Broken("a message after Ctrl-C, and the run went on", context, outcome);
        }
        if (outcome.hintSeen && outcome.interruptArrived < outcome.hintCall)
            Broken("the closing hint after Ctrl-C", context, outcome);
    }
    const size_t hint = outcome.output.find(kHint);
    if (hint != std::string::npos) {
        // Ctrl-C that came with the hint's own delivery ends the run after it.
        const bool lateInterrupt = status == 255 && outcome.interruptArrived >= outcome.hintCall;
        if ((status != 0 && !lateInterrupt) ||
            outcome.output.find_first_not_of("\r\n", hint + sizeof kHint - 1) != std::string::npos)
            Broken("the closing hint with a failure or before a report", context, outcome);
        // Another program that acted on VANTOREL.CFG before the hint may
        // have put its file there, or its change into the old file.
        const long acted = NeighbourEntry(outcome);
        const bool before =
            ActedOnConfig(context, outcome) && acted != 0 && acted < outcome.hintCall;
        for (const Directory& disk : outcome.hintDisks) {
            const File* config = One(disk, kConfig);
            if (!Complete(context, disk) &&
                !(before && (NeighboursConfig(context, config) || IsNewRecord(context, config))))
                Broken("the closing hint before the upgrade was on the disk", context, outcome);
        }
    }

    const File* templBefore = One(context.before, kTemplate);
    const File* templAfter = One(after, kTemplate);
    const bool templSame =
        (templBefore == nullptr && templAfter == nullptr) ||
        (templBefore != nullptr && templAfter != nullptr && *templBefore == *templAfter);
    if (!templSame &&
        !(context.plan.neighbour == Neighbour::kNewTemplate && outcome.neighbourActed &&
          HoldsBytes(templAfter, context.plan.neighbourBytes)))
        Broken("UPGRADE.CFG changed", context, outcome);
    CheckLeftovers(context, after, outcome);

    const File* config = One(after, kConfig);
    const bool console = outcome.ConsoleFailed();
    if (NeighbourTouchesConfig(context.plan) && outcome.neighbourActed) {
        // The save is never lost, but where no two names are swapped and it
        // came between the look at VANTOREL.CFG and its replacement.
        const long look = outcome.LastSucceeded("nameis", kConfig);
        const long replace = std::max(outcome.LastSucceeded("replace", "VANTOREL.NEW>VANTOREL.CFG"),
                                      outcome.LastSucceeded("rename", "VANTOREL.NEW>VANTOREL.CFG"));
        // A swap refused as unknown (a file system without it) takes the
        // same path as none at all.
        const bool noSwap =
            !context.swaps || outcome.Injected("exchange", "VANTOREL.NEW>VANTOREL.CFG");
        const bool window =
            noSwap && outcome.neighbourActedAt > look && outcome.neighbourActedAt <= replace;
        if (context.plan.neighbour == Neighbour::kSaveOver && !window &&
            !Somewhere(after, context.plan.neighbourBytes))
            Broken("another program's save was lost", context, outcome);
        // A writer seen (a lease, or sharing) never writes into
        // VANTOREL.OLD of a completed upgrade.
        const bool seen = context.system != System::kLinux || context.plan.leases ||
                          context.plan.neighbour == Neighbour::kWriteLocked;
        // DOS and Windows let go of the old file just before its name
        // changes (they rename no open file): a writer in that moment is
        // not seen; nor, where no two names are swapped, one between the
        // last look at the lease and the replacement.
        const long moved =
            std::max(replace, outcome.LastSucceeded("rename", "VANTOREL.CFG>VANTOREL.OLD"));
        const bool letGo = context.system != System::kLinux && outcome.neighbourActedAt > look &&
                           outcome.neighbourActedAt <= moved;
        // A swap that neither the swap back nor the rename over could take
        // back leaves each name as it stands: the writer seen after it
        // writes on into the old file, which VANTOREL.OLD names too. A run
        // that started inside this one may have upgraded the writer's
        // change, as any run upgrades a 1.51 file it finds.
        const bool stuck = outcome.Injected("exchange", "VANTOREL.CFG>VANTOREL.NEW");
        // A writer that was done before the run read the old file changed
        // what the run read as the old file.
        const auto acted =
            std::find_if(outcome.calls.begin(), outcome.calls.end(),
                         [](const Call& call) { return call.service == "neighbour"; });
        const auto read = std::find_if(outcome.calls.begin(), outcome.calls.end(),
                                       [](const Call& call) { return call.service == "read"; });
        const bool beforeRead = acted < read;
        const File* old = One(after, kOld);
        if (seen && !letGo && !window && !stuck && !beforeRead && !context.secondUpgraded &&
            context.plan.neighbour != Neighbour::kSaveOver && IsNewRecord(context, config) &&
            context.oldIsFile && !HoldsBytes(old, context.oldBytes))
            Broken("a writer's change went into VANTOREL.OLD", context, outcome);
        if (OldBytesLostBeside(context, after, outcome))
            Broken("the old bytes were lost beside another program's change", context, outcome);
        return;
    }

    if (context.oldIsFile && HoldsBytes(config, context.oldBytes)) {
        if (status == 0) {
            if (!console && !OwnStop(outcome.output, config))
                Broken("status 0 without a stop message", context, outcome);
        } else if (!console && status != 255 && !promise::ReportMatches(outcome.output, status)) {
            Broken("non-zero status without its report", context, outcome);
        }
        // A swap back that the system refused leaves the earlier backup
        // under VANTOREL.OL~.
        const bool stuck = AnyCall(outcome, "exchange", std::string(kOld) + ">" + kKept, false);
        if (BackupLost(context, after, stuck) && !BackupMayGo(context, outcome, after))
            Broken("a run that did not complete lost the earlier VANTOREL.OLD", context, outcome);
        return;
    }
    if (!context.oldIsFile || config == nullptr || config->directory) {
        // Nothing to upgrade: nothing may have changed.
        const bool same = (One(context.before, kConfig) == nullptr && config == nullptr) ||
                          (config != nullptr && One(context.before, kConfig) != nullptr &&
                           *config == *One(context.before, kConfig));
        if (same)
            return;
        if (context.system == System::kDos && config == nullptr &&
            AnyCall(outcome, "rename", "VANTOREL.OLD>VANTOREL.CFG", false) && status != 0 &&
            HoldsBytes(One(after, kOld), context.oldBytes))
            return;  // the restoring rename itself was failed
        Broken("VANTOREL.CFG went missing or changed", context, outcome);
    }
    if (Complete(context, after)) {
        // The upgrade of the run that started inside this one: this run
        // stopped, as any run does, with its report or its own message.
        if (context.secondUpgraded) {
            if (status == 0 && !console && !OwnStop(outcome.output, config))
                Broken("status 0 beside another run's upgrade without a stop message", context,
                       outcome);
            if (status != 0 && status != 255 && !console &&
                !promise::ReportMatches(outcome.output, status))
                Broken("non-zero status without its report", context, outcome);
            return;
        }
        if (status != 0 && !CompleteButUnsaid(outcome) &&
            !(status == 255 && outcome.interruptArrived))
            Broken("complete upgrade with a non-zero status", context, outcome);
        if (status == 0 && !console && hint == std::string::npos)
            Broken("complete upgrade without the closing hint", context, outcome);
        const File* old = NewBackup(context, after);
        if (context.system != System::kDos) {
            if (config->access != context.oldFile->access || old->access != context.oldFile->access)
                Broken("the old file's access was not carried over", context, outcome);
            if (old->accessed != context.oldFile->accessed &&
                !ReadByTheOther(context, outcome, old))
                Broken("VANTOREL.OLD lost its last access time", context, outcome);
        }
        if (old->written != context.oldFile->written)
            Broken("VANTOREL.OLD lost its last write time", context, outcome);
        return;
    }
    Broken("VANTOREL.CFG is neither the old file nor the complete new record", context, outcome);
}

// A file's kind and length are drawn first, its contents last, so that
// long contents never starve the other decisions. An exhausted input gives
// the usual length.
struct Shape {
    std::shared_ptr<File> file;
    size_t given = 0;  // bytes taken from the input, the rest a pattern
    bool fingerprint = false;
};

Shape MakeShape(FuzzedDataProvider& in, uint64_t usual, bool mayHaveFingerprint) {
    Shape shape;
    shape.file = std::make_shared<File>();
    File& file = *shape.file;
    switch (in.ConsumeIntegralInRange<int>(0, 9)) {
        case 9:
            shape.file = nullptr;
            return shape;
        case 8:
            file.directory = true;
            return shape;
        case 7:
            file.length = in.ConsumeIntegralInRange<uint64_t>(0, usual + 100);
            break;
        case 6:
            file.length = (uint64_t{1} << 32) + usual;
            break;
        default:
            file.length = usual;
            break;
    }
    shape.given = in.ConsumeIntegralInRange<size_t>(0, std::min<uint64_t>(file.length, 65536));
    shape.fingerprint = mayHaveFingerprint && in.ConsumeBool();
    file.access = in.ConsumeIntegral<uint16_t>();
    file.written = in.ConsumeIntegralInRange<uint64_t>(1, 999);
    file.accessed = in.ConsumeIntegralInRange<uint64_t>(1, 999);
    return shape;
}

// What a file's contents are made as, beyond the bytes the input gives.
enum class Contents : uint8_t {
    kPattern,
    // A 1.51 record whose body comes from the table of known ones: the
    // input gives the header; the body bytes it gives choose the body.
    kOldRecord,
    // A template zero where the field map writes.
    kTemplateRecord,
};

void Fill(FuzzedDataProvider& in, const Shape& shape, bool onDisk, Contents contents) {
    if (shape.file == nullptr || shape.file->directory)
        return;
    File& file = *shape.file;
    uint64_t stored = std::min<uint64_t>(file.length, 65536);
    file.bytes = in.ConsumeBytes<uint8_t>(shape.given);
    const size_t given = file.bytes.size();
    for (size_t i = file.bytes.size(); i < stored; ++i)
        file.bytes.push_back(static_cast<uint8_t>(i * 7 + 3));
    if (shape.fingerprint && stored >= 14) {
        file.bytes[10] = 3;
        file.bytes[11] = 'Q';
        file.bytes[12] = 'X';
        file.bytes[13] = 'J';
    }
    const size_t header = known_records::kFieldsFrom;
    if (contents == Contents::kOldRecord && stored > header) {
        unsigned sum = 0;
        for (size_t i = header; i < given; ++i) sum += file.bytes[i];
        const size_t size = std::min<uint64_t>(stored, known_records::kOldSize);
        const auto record = known_records::OldRecord(
            file.bytes.data(), static_cast<uint8_t>(sum % known_records::kNeighbourBody), size);
        std::copy(record.begin(), record.end(), file.bytes.begin());
    }
    if (contents == Contents::kTemplateRecord)
        known_records::MakeKnownTemplate(file.bytes.data(), file.bytes.size());
    // Saved a moment ago: the disk has nothing of it yet.
    if (onDisk)
        file.Settle();
}

uint16_t Failure(FuzzedDataProvider& in) {
    return kFailures[in.ConsumeIntegralInRange<size_t>(0, std::size(kFailures) - 1)];
}

// The system and the console; the faults come once the clean run has told
// how many calls there are.
Plan MakeSystem(FuzzedDataProvider& in) {
    Plan plan;
    switch (in.ConsumeIntegralInRange<int>(0, 5)) {
        case 0:
        case 1:
            break;
        case 2:
            plan.noExchange = true;  // NFS, FUSE
            break;
        case 3:
            plan.noLinks = true;  // vfat, another user's file
            plan.noExchange = in.ConsumeBool();
            break;
        case 4:
            plan.system = System::kWindows;
            break;
        default:
            plan.system = System::kDos;
            break;
    }
    plan.leases = in.ConsumeBool();
    plan.stdoutIsDevice = in.ConsumeBool();
    plan.time = TimeOfDay{
        in.ConsumeIntegralInRange<uint8_t>(0, 23), in.ConsumeIntegralInRange<uint8_t>(0, 59),
        in.ConsumeIntegralInRange<uint8_t>(0, 59), in.ConsumeIntegralInRange<uint8_t>(0, 99)};
    return plan;
}

void MakeFaults(FuzzedDataProvider& in, Plan& plan, long calls) {
    const long last = calls + 4;
    int failures = in.ConsumeIntegralInRange<int>(0, 3);
    for (int i = 0; i < failures; ++i)
        plan.failAt[in.ConsumeIntegralInRange<long>(1, last)] = Failure(in);
    if (in.ConsumeIntegralInRange<int>(0, 3) == 0) {
        plan.failFrom = in.ConsumeIntegralInRange<long>(1, last);
        plan.failFromWith = Failure(in);
    }
    if (in.ConsumeIntegralInRange<int>(0, 3) == 0)
        plan.interruptAt = in.ConsumeIntegralInRange<long>(1, last);
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
        case 0:
            plan.killAt = in.ConsumeIntegralInRange<long>(1, last);
            break;
        case 1:
            plan.cutAt = in.ConsumeIntegralInRange<long>(1, last);
            break;
        default:
            break;
    }
    plan.cutUpdates = in.ConsumeIntegral<uint8_t>();
    plan.cutKeepData = in.ConsumeIntegral<uint32_t>();
    if (in.ConsumeIntegralInRange<int>(0, 2) == 0) {
        plan.neighbour = static_cast<Neighbour>(
            in.ConsumeIntegralInRange<int>(1, static_cast<int>(Neighbour::kNewTemplate)));
        plan.neighbourAt = in.ConsumeIntegralInRange<long>(1, last);
        const size_t size = plan.neighbour == Neighbour::kNewTemplate ? 21482 : 16777;
        const uint8_t seed = in.ConsumeIntegral<uint8_t>();
        for (size_t i = 0; i < size; ++i)
            plan.neighbourBytes.push_back(static_cast<uint8_t>(i * 13 + seed));
        plan.neighbourBytes[0] ^= 0x5A;  // never a pattern of Fill's
        // A 1.51 save or a template whose upgrade is known; the save's
        // body is one that no file of the directory has.
        if (plan.neighbour == Neighbour::kNewTemplate)
            known_records::MakeKnownTemplate(plan.neighbourBytes.data(), size);
        else
            plan.neighbourBytes = known_records::OldRecord(plan.neighbourBytes.data(),
                                                           known_records::kNeighbourBody, size);
    }
}

// The records that a run may make in a directory like `directory`: the
// known upgrade of its VANTOREL.CFG, or of the other program's 1.51 save,
// with its UPGRADE.CFG or the other program's new template, at the plan's
// time. The program's own runs never add to them.
void AddKnownRecords(std::vector<std::shared_ptr<File>>& references, const Directory& directory,
                     const Plan& plan) {
    std::vector<std::vector<uint8_t>> olds, templates;
    auto add = [](std::vector<std::vector<uint8_t>>& list, const File* file) {
        if (file != nullptr && !file->directory)
            list.push_back(file->bytes.size() > file->length
                               ? std::vector<uint8_t>(
                                     file->bytes.begin(),
                                     file->bytes.begin() + static_cast<ptrdiff_t>(file->length))
                               : file->bytes);
    };
    add(olds, One(directory, kConfig));
    add(templates, One(directory, kTemplate));
    if (plan.neighbour == Neighbour::kNewTemplate)
        templates.push_back(plan.neighbourBytes);
    else if (plan.neighbour != Neighbour::kNone)
        olds.push_back(plan.neighbourBytes);
    for (const auto& old : olds)
        for (const auto& templ : templates)
            if (auto record = known_records::Upgraded(old, templ, plan.time)) {
                auto file = std::make_shared<File>();
                file->bytes = *record;
                file->length = record->size();
                references.push_back(file);
            }
}

Context MakeContext(const char* stage, const Directory& before, const Plan& plan) {
    Context context;
    context.stage = stage;
    context.system = plan.system;
    context.swaps = plan.system == System::kLinux && !plan.noExchange;
    context.before = Copy(before);
    context.plan = plan;
    context.oldFile = One(context.before, kConfig);
    for (const auto& [name, file] : context.before)
        if (Upper(name) == kConfig && file.get() == context.oldFile)
            context.configName = name;
    context.oldIsFile = context.oldFile != nullptr && !context.oldFile->directory &&
                        context.oldFile->length == context.oldFile->bytes.size();
    if (context.oldIsFile)
        context.oldBytes = context.oldFile->bytes;
    return context;
}

// The old file from before the runs is VANTOREL.CFG (or what the disk had
// of it), or a complete new record (one of `records`) is, with VANTOREL.OLD
// the old bytes; on DOS, between the commit's renames, VANTOREL.OLD alone.
// Where another program may have changed VANTOREL.CFG, its change may
// stand instead.
bool OldFileKept(const Context& original, const Context& records, const Directory& directory,
                 bool changedElsewhere) {
    if (!original.oldIsFile || changedElsewhere)
        return true;
    const File* config = One(directory, kConfig);
    return OldOrStale(original, config) ||
           (IsNewRecord(records, config) && NewBackup(original, directory) != nullptr) ||
           (original.system == System::kDos && config == nullptr &&
            HoldsBytes(One(directory, kOld), original.oldBytes));
}

// Two runs at once are kept apart by the lock on the directory, or, in a
// directory that cannot be read (no lock), by the template's: a template
// that another program renamed into place before the second run started
// leaves nothing between the two. Each then takes the other's temporary
// names and second names of the old file for its own, and what either
// removes may be what the other relies on: the two together may cost the
// backup, as the README says.
bool Unguarded(const Plan& plan, const Outcome& outcome) {
    return plan.noDirectoryLock && plan.neighbour == Neighbour::kNewTemplate &&
           outcome.neighbourActed && outcome.second != nullptr &&
           outcome.second->at > outcome.neighbourActedAt;
}

// A clean run after the first: it must keep the promise towards what the
// first left, and towards the old file from before both.
void SecondRun(Directory& directory, const Plan& first, const Outcome& firstOutcome,
               const Context& original, const std::vector<std::shared_ptr<File>>& references) {
    const Plan clean = CleanPlan(first);
    Context context = MakeContext("second", directory, clean);
    std::vector<std::shared_ptr<File>> own = references;
    AddKnownRecords(own, directory, clean);
    for (const auto& reference : own) context.references.push_back(reference.get());
    const bool good = GoodInstallation(directory, clean.system);
    Outcome outcome = RunProgram(directory, clean);
    CheckEnd(context, directory, outcome);
    if (good && (outcome.status != 0 || outcome.output.find(kHint) == std::string::npos))
        Broken("a clean run of a good installation did not complete", context, outcome);
    if (!OldFileKept(original, context, directory, ActedOnConfig(original, firstOutcome)))
        Broken("after two runs the old file is lost", context, outcome);
}

// Two runs at once: at most one says done of one old file (another
// program may have saved a 1.51 file over the new record meanwhile, which
// the second upgrades in turn), and the old file from before both
// survives, under VANTOREL.CFG or, with a complete new record there
// (either run's), as VANTOREL.OLD.
void CheckBoth(const Context& context, const Directory& after, const Outcome& outcome) {
    if (context.second == nullptr)
        return;
    // What each read as the old file: another program may have saved a
    // 1.51 file over the one's new record before the other read.
    const Outcome& second = context.second->outcome;
    if (outcome.output.find(kHint) != std::string::npos &&
        second.output.find(kHint) != std::string::npos && !outcome.configRead.empty() &&
        outcome.configRead == second.configRead)
        Broken("both runs said done of one old file", context, outcome);
    if (!OldFileKept(context, context, after, ActedOnConfig(context, outcome)))
        Broken("after two runs at once the old file is lost", context, outcome);
}

// The clean run of an installation: its new record joins the references,
// and a good installation must upgrade.
Outcome CleanStage(const Directory& before, const Plan& plan,
                   std::vector<std::shared_ptr<File>>& references) {
    Context context = MakeContext("clean", before, plan);
    Directory directory = Copy(before);
    const bool good = GoodInstallation(before, plan.system);
    AddKnownRecords(references, before, plan);
    Outcome outcome = RunProgram(directory, plan);
    for (const auto& reference : references) context.references.push_back(reference.get());
    CheckEnd(context, directory, outcome);
    if (good && (outcome.status != 0 || outcome.output.find(kHint) == std::string::npos))
        Broken("a clean run of a good installation did not complete", context, outcome);
    return outcome;
}

// The decisions that came after all of the others, each zero for nothing
// new. They are read only after a mark in their place: the inputs made
// before them often leave bytes unread, which would otherwise decide them
// (no input of the corpus from before has this byte there). One byte, so
// that fuzzing comes upon it.
constexpr uint8_t kMoreMark = 0x2A;
constexpr uint8_t kListingMark = 0x3C;

// Another run at a chosen call, the directory without a lock, a program
// holding a file open on Windows; returns the read-only attributes for
// DOS, bit n for the nth of the five files.
uint8_t MakeMore(FuzzedDataProvider& in, Plan& plan, long calls, const char* const names[5]) {
    if (in.ConsumeIntegral<uint8_t>() != kMoreMark)
        return 0;
    const long last = calls + 4;
    plan.secondAt = in.ConsumeIntegralInRange<long>(0, last);
    plan.noDirectoryLock = in.ConsumeBool() && plan.system == System::kLinux;
    const uint8_t readOnly = in.ConsumeIntegral<uint8_t>();
    const int held = in.ConsumeIntegralInRange<int>(0, 5);
    plan.holdFrom = in.ConsumeIntegralInRange<long>(0, last);
    plan.holdUntil = in.ConsumeIntegralInRange<long>(0, last);
    if (held != 0 && plan.system == System::kWindows)
        plan.holdName = names[held - 1];
    // Behind a mark of their own, as the decisions above came after the
    // others: a listing that fails, standard output into one of the files.
    if (in.ConsumeIntegral<uint8_t>() == kListingMark) {
        const uint16_t failure = Failure(in);
        if (in.ConsumeBool())
            plan.listingFailure = failure == kShort ? 162 : failure;
        const int output = in.ConsumeIntegralInRange<int>(0, 5);
        if (output != 0)
            plan.stdoutName = names[output - 1];
    }
    return readOnly;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    Plan plan = MakeSystem(in);
    // FUZZ_RUN_SYSTEM=linux|windows|dos runs the inputs of that system alone
    // (the coverage of each system, tools/fuzz_coverage.sh).
    static const char* const only = std::getenv("FUZZ_RUN_SYSTEM");
    static const std::string kSystems[] = {"linux", "windows", "dos"};
    if (only != nullptr && kSystems[static_cast<int>(plan.system)] != only)
        return 0;
    Shape shapes[] = {MakeShape(in, 16777, true), MakeShape(in, 21482, false),
                      MakeShape(in, 40, false), MakeShape(in, 100, false),
                      MakeShape(in, 16777, false)};
    // DOS reads `access` as the file's attributes: the read-only one comes
    // from a decision of its own (MakeMore).
    for (Shape& shape : shapes)
        if (plan.system == System::kDos && shape.file != nullptr)
            shape.file->access &= ~kReadOnly;
    // The earlier backup in any letter case; VANTOREL.CFG, where names keep
    // their case, in lower case now and then.
    static const char* const kOldCases[] = {kOld, "vantorel.old", "Vantorel.Old"};
    const bool lower = plan.system == System::kLinux && in.ConsumeIntegralInRange<int>(0, 7) == 0;
    const char* names[] = {lower ? "vantorel.cfg" : kConfig, kTemplate,
                           kOldCases[in.ConsumeIntegralInRange<int>(0, 2)],
                           lower ? "vantorel.new" : kNew, lower ? "vantorel.ol~" : kKept};
    // Seldom a leftover VANTOREL.NEW or VANTOREL.OL~.
    if (in.ConsumeIntegralInRange<int>(0, 3) != 0)
        shapes[3].file = nullptr;
    if (in.ConsumeIntegralInRange<int>(0, 3) != 0)
        shapes[4].file = nullptr;
    const uint8_t onDisk = in.ConsumeIntegral<uint8_t>();
    Directory before;
    // VANTOREL.CFG and VANTOREL.OL~ hold 1.51 records of the table (so that
    // the kept copies of one are the other), UPGRADE.CFG a known template.
    const Contents contents[] = {Contents::kOldRecord, Contents::kTemplateRecord,
                                 Contents::kPattern, Contents::kPattern, Contents::kOldRecord};
    for (int i = 0; i < 5; ++i) {
        Fill(in, shapes[i], (onDisk >> i & 1) == 0, contents[i]);
        if (shapes[i].file != nullptr)
            before[names[i]] = shapes[i].file;
    }

    // The clean run gives the reference new record and the number of calls
    // that faults may come at; with nothing planned, a good installation
    // upgrades.
    std::vector<std::shared_ptr<File>> references;
    const Outcome cleanOutcome = CleanStage(before, plan, references);

    MakeFaults(in, plan, static_cast<long>(cleanOutcome.calls.size()));
    const bool again = in.ConsumeBool();
    const uint8_t readOnly =
        MakeMore(in, plan, static_cast<long>(cleanOutcome.calls.size()), names);
    // Read-only files make another installation, which a clean run must
    // take as it takes any.
    if (plan.system == System::kDos && readOnly != 0) {
        for (int i = 0; i < 5; ++i)
            if (shapes[i].file != nullptr && (readOnly >> i & 1) != 0)
                shapes[i].file->access |= kReadOnly;
        CleanStage(before, CleanPlan(plan), references);
    }
    // The other program's save or new template makes other new records.
    AddKnownRecords(references, before, plan);
    // Standard output into a file under one of the names: the shell made
    // it, empty, where none stood.
    if (!plan.stdoutName.empty() && Lookup(before, plan.system, plan.stdoutName) == before.end())
        before[plan.stdoutName] = std::make_shared<File>();

    Directory after = Copy(before);
    Outcome outcome = RunProgram(after, plan);
    if (std::getenv("FUZZ_RUN_TRACE") != nullptr) {
        std::fprintf(stderr,
                     "first run: status %d killed %d cut %d; second run at %ld, read-only %02x, "
                     "hold %s from %ld to %ld; neighbour %d at %ld, acted %d\n",
                     outcome.status, outcome.killed, outcome.cut, plan.secondAt, readOnly,
                     plan.holdName.c_str(), plan.holdFrom, plan.holdUntil,
                     static_cast<int>(plan.neighbour), plan.neighbourAt, outcome.neighbourActed);
        for (const Call& call : outcome.calls)
            std::fprintf(stderr, "  %s %s %u\n", call.service.c_str(), call.name.c_str(),
                         call.injected);
        if (outcome.second != nullptr) {
            std::fprintf(stderr, "second run at call %ld: status %d\noutput: %s\n",
                         outcome.second->at, outcome.second->outcome.status,
                         outcome.second->outcome.output.c_str());
            for (const Call& call : outcome.second->outcome.calls)
                std::fprintf(stderr, "  %s %s %u\n", call.service.c_str(), call.name.c_str(),
                             call.injected);
        }
    }
    // The run that started inside this one is judged by the rules of any
    // run, towards what it found; it may make a new record of its own.
    Context second;
    if (outcome.second != nullptr) {
        const Interleaved& interleaved = *outcome.second;
        AddKnownRecords(references, interleaved.before, plan);
        second = MakeContext("interleaved", interleaved.before, CleanPlan(plan));
        for (const auto& reference : references) second.references.push_back(reference.get());
        CheckEnd(second, interleaved.after, interleaved.outcome);
    }
    Context context = MakeContext("planned", before, plan);
    context.unguarded = Unguarded(plan, outcome);
    for (const auto& reference : references) context.references.push_back(reference.get());
    if (outcome.second != nullptr) {
        context.second = outcome.second.get();
        context.secondUpgraded = Complete(second, outcome.second->after);
    }

    if (outcome.cut) {
        CheckDisk(context, outcome.cutDisk, outcome);
        CheckBoth(context, outcome.cutDisk, outcome);
        SecondRun(outcome.cutDisk, plan, outcome, context, references);
        return 0;
    }
    if (outcome.killed) {
        CheckDisk(context, after, outcome);
        CheckBoth(context, after, outcome);
        SecondRun(after, plan, outcome, context, references);
        return 0;
    }
    CheckEnd(context, after, outcome);
    CheckBoth(context, after, outcome);
    if (again)
        SecondRun(after, plan, outcome, context, references);
    return 0;
}
