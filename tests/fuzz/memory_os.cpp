// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
#include "memory_os.h"

#include <setjmp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <span>

#include "platform/console.h"
#include "platform/process.h"
#include "upgrade/upgrade_run.h"

namespace memory_os {

namespace {

struct OpenFile {
    std::shared_ptr<File> file;
    uint64_t position = 0;
    bool reads = true;
    bool writes = false;
    uint8_t share = open_mode::kShareDenyNone;
    bool sharesDelete = false;  // Windows: the name may be changed while it is open
    bool lease = false;         // Linux: a read lease, broken by a writer
    bool writersSeen = false;
    bool neighbours = false;  // the other program's, not the run's
    long openedAt = 0;        // the call that opened it
    bool config = false;      // opened under VANTOREL.CFG, in any letter case
};

// A write of the other program that waits for the run's lease to go.
struct WaitingWrite {
    std::shared_ptr<File> file;
    bool truncates = false;
};

Directory* gDirectory = nullptr;
Directory gDisk;                  // the directory as it stands on the disk
std::vector<Directory> gUpdates;  // the directory after each update not on the disk yet
const Plan* gPlan = nullptr;
Outcome* gOutcome = nullptr;
std::map<uintptr_t, OpenFile> gHandles;
std::vector<WaitingWrite> gWaiting;
uintptr_t gNextHandle = 5;
long gCount = 0;
int gHolds = 0;
int gOtherHolds = 0;  // the directory held by another run, paused meanwhile
long gFirstHold = 0;  // the call of the run's first hold of the directory
// Windows: the names of files removed while open, which stay in the
// directory until their last handle is closed.
std::set<std::string> gPending;
uintptr_t gHolder = 0;  // the handle of the other program's hold (Plan::holdName), or 0
bool gDiscard = false;  // the console's buffer of a process that is gone goes nowhere
uint64_t gClock = 0;
bool gInterrupted = false;
uintptr_t gConfigReader = 0;  // the handle whose reads make Outcome::configRead
// The file that standard output appends to (Plan::stdoutName), or none.
std::shared_ptr<File> gStdoutFile;
jmp_buf gEnd;

constexpr char kConfigName[] = "VANTOREL.CFG";
constexpr char kTemplateName[] = "UPGRADE.CFG";
constexpr char kKeptName[] = "VANTOREL.OL~";
constexpr char kNewName[] = "VANTOREL.NEW";
constexpr char kOldName[] = "VANTOREL.OLD";
constexpr char kAwayName[] = "VANTOREL.BAK";

bool Linux() {
    return gPlan->system == System::kLinux;
}
bool Windows() {
    return gPlan->system == System::kWindows;
}
bool Dos() {
    return gPlan->system == System::kDos;
}

std::string Upper(std::string text) {
    for (char& c : text) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    return text;
}

Directory::iterator Entry(const std::string& name) {
    if (Linux())
        return gDirectory->find(name);
    for (auto it = gDirectory->begin(); it != gDirectory->end(); ++it)
        if (Upper(it->first) == Upper(name))
            return it;
    return gDirectory->end();
}

// Windows: the entry stands for a file removed while open. Its name can
// be neither opened, nor created, removed or renamed again, nor taken by a
// rename, until the file's last handle is closed.
bool Pending(Directory::const_iterator entry) {
    return entry != gDirectory->end() && gPending.count(entry->first) != 0;
}

// DOS: the file carries the read-only attribute.
bool ReadOnly(const File& file) {
    return Dos() && (file.access & kReadOnly) != 0;
}

// The directory changed: where the system writes the change through, it
// is on the disk with every update before it (a journal keeps them in
// order); otherwise it waits for the next flush.
void Updated(bool writtenThrough) {
    if (writtenThrough) {
        gDisk = *gDirectory;
        gUpdates.clear();
    } else {
        gUpdates.push_back(*gDirectory);
    }
}

// What stands on the disk after a cut that keeps the first `updates`
// directory updates not yet written and, of the files in it (in name
// order), the data not yet written of those whose bit is set in `keep`.
Directory DiskImage(uint32_t updates, uint32_t keep) {
    const Directory& names = updates == 0 || gUpdates.empty()
                                 ? gDisk
                                 : gUpdates[std::min<size_t>(updates, gUpdates.size()) - 1];
    std::map<const File*, std::shared_ptr<File>> copies;
    Directory image;
    unsigned bit = 0;
    for (const auto& [name, file] : names) {
        auto& copy = copies[file.get()];
        if (copy == nullptr) {
            copy = std::make_shared<File>(*file);
            if ((keep >> (bit++ % 32) & 1) == 0) {
                copy->bytes = file->diskBytes;
                copy->length = file->diskLength;
            }
            copy->Settle();
        }
        image[name] = copy;
    }
    return image;
}

void Flush() {
    gDisk = *gDirectory;
    gUpdates.clear();
}

bool IsOpen(const File* file, bool neighboursToo) {
    for (const auto& [value, open] : gHandles)
        if (open.file.get() == file && (neighboursToo || !open.neighbours))
            return true;
    return false;
}

// The files removed while open whose last handle has gone leave the
// directory now.
void Unpend() {
    for (auto name = gPending.begin(); name != gPending.end();) {
        auto entry = gDirectory->find(*name);
        if (entry != gDirectory->end() && IsOpen(entry->second.get(), true)) {
            ++name;
            continue;
        }
        if (entry != gDirectory->end()) {
            gDirectory->erase(entry);
            Updated(false);
        }
        name = gPending.erase(name);
    }
}

// Windows: some handle of the file keeps its name from changing.
bool HeldWithoutDeleteSharing(const File* file) {
    for (const auto& [value, open] : gHandles)
        if (open.file.get() == file && !open.sharesDelete)
            return true;
    return false;
}

// Sharing as DOS has it, which every system follows for the opens of
// os.h: 0 when an open with this access and sharing may join the handles
// already open on the file, else 32.
uint16_t MayShare(const File* file, bool reads, bool writes, uint8_t share) {
    auto denies = [](uint8_t mode, bool r, bool w) {
        switch (mode) {
            case open_mode::kShareDenyAll:
                return true;
            case open_mode::kShareDenyWrite:
                return w;
            case open_mode::kShareDenyRead:
                return r;
            default:
                return false;
        }
    };
    for (const auto& [value, open] : gHandles) {
        if (open.file.get() != file)
            continue;
        if (denies(open.share, reads, writes) || denies(share, open.reads, open.writes))
            return 32;
    }
    return 0;
}

OpenFile* Find(OsHandle handle) {
    auto found = gHandles.find(handle.value);
    return found == gHandles.end() || found->second.neighbours ? nullptr : &found->second;
}

OsHandle Add(OpenFile open) {
    uintptr_t value = gNextHandle++;
    open.openedAt = gCount;
    gHandles[value] = std::move(open);
    return OsHandle{value};
}

void Rewrite(File& file, bool truncates) {
    if (truncates) {
        file.bytes.clear();
        file.length = 0;
    } else {
        file.bytes = gPlan->neighbourBytes;
        file.length = file.bytes.size();
    }
    ++file.changes;
    file.written = ++gClock;
}

// The writes that waited for a lease of a file that is no longer held.
void WritesGoOn() {
    for (auto it = gWaiting.begin(); it != gWaiting.end();) {
        bool leased = false;
        for (const auto& [value, open] : gHandles)
            leased = leased || (open.file == it->file && open.lease);
        if (leased) {
            ++it;
            continue;
        }
        Rewrite(*it->file, it->truncates);
        it = gWaiting.erase(it);
    }
}

// Puts the other program's save under `name` in place of what stands there, as the other
// program's save does: in one step where the system can, else by removing
// the old name first. False when the system refuses.
bool SaveUnder(const std::string& name) {
    auto file = std::make_shared<File>();
    file->bytes = gPlan->neighbourBytes;
    file->length = file->bytes.size();
    file->written = ++gClock;
    file->accessed = gClock;
    auto target = Entry(name);
    std::string as = target == gDirectory->end() ? name : target->first;
    if (target != gDirectory->end()) {
        if (target->second->directory || (!Linux() && IsOpen(target->second.get(), true)) ||
            Pending(target) || ReadOnly(*target->second))
            return false;
        if (Dos()) {
            gDirectory->erase(target);
            Updated(false);
        }
    }
    file->Settle();
    (*gDirectory)[as] = file;
    Updated(Windows());
    return true;
}

// Renames the file under `name` to `to`, a name of the other program's
// that is free, as a rename does on the system. False when the system
// refuses.
bool MoveAway(const std::string& name, const std::string& to) {
    auto source = Entry(name);
    if (source == gDirectory->end() || source->second->directory || Pending(source) ||
        Entry(to) != gDirectory->end())
        return false;
    if ((Dos() && IsOpen(source->second.get(), true)) ||
        (Windows() && HeldWithoutDeleteSharing(source->second.get())))
        return false;
    std::shared_ptr<File> file = source->second;
    gDirectory->erase(source);
    (*gDirectory)[to] = file;
    Updated(Windows());
    return true;
}

// The other program's action; true when it took effect.
bool Act() {
    const bool lockFree = Linux() && (gPlan->neighbour == Neighbour::kWriteUnlocked ||
                                      gPlan->neighbour == Neighbour::kTruncate);
    switch (gPlan->neighbour) {
        case Neighbour::kNone:
            return false;
        case Neighbour::kSaveOver:
            return SaveUnder(kConfigName);
        case Neighbour::kNewTemplate:
            return SaveUnder(kTemplateName);
        case Neighbour::kSaveOverKept:
            return SaveUnder(kKeptName);
        case Neighbour::kSaveOverNew:
            return SaveUnder(kNewName);
        case Neighbour::kSaveOverOld:
            return SaveUnder(kOldName);
        case Neighbour::kMoveOldAway:
            return MoveAway(kOldName, kAwayName);
        case Neighbour::kHoldNoDelete: {
            auto target = Entry(kConfigName);
            if (target == gDirectory->end() || target->second->directory || Pending(target) ||
                MayShare(target->second.get(), true, false, open_mode::kShareDenyNone) != 0)
                return false;
            OpenFile open;
            open.file = target->second;
            open.neighbours = true;
            Add(open);
            return true;
        }
        case Neighbour::kWriteLocked:
        case Neighbour::kWriteUnlocked:
        case Neighbour::kTruncate: {
            auto target = Entry(kConfigName);
            if (target == gDirectory->end() || target->second->directory || Pending(target) ||
                ReadOnly(*target->second))
                return false;
            if (!lockFree &&
                MayShare(target->second.get(), false, true, open_mode::kShareDenyNone) != 0)
                return false;
            bool leased = false;
            for (auto& [value, open] : gHandles) {
                if (open.file == target->second && open.lease) {
                    open.writersSeen = true;
                    leased = true;
                }
            }
            const bool truncates = gPlan->neighbour == Neighbour::kTruncate;
            if (leased)
                gWaiting.push_back(WaitingWrite{target->second, truncates});
            else
                Rewrite(*target->second, truncates);
            return true;
        }
    }
    return false;
}

// The other program's hold of Plan::holdName (Windows): taken where the
// name stands for a file that it may open for reading.
void TakeHold() {
    if (!Windows() || gPlan->holdName.empty() || gHolder != 0)
        return;
    auto target = Entry(gPlan->holdName);
    if (target == gDirectory->end() || target->second->directory || Pending(target) ||
        MayShare(target->second.get(), true, false, open_mode::kShareDenyNone) != 0)
        return;
    OpenFile open;
    open.file = target->second;
    open.share = open_mode::kShareDenyNone;
    open.sharesDelete = true;
    open.neighbours = true;
    gHolder = Add(open).value;
}

void LetGoOfHold() {
    if (gHolder == 0)
        return;
    gHandles.erase(gHolder);
    gHolder = 0;
    WritesGoOn();
    Unpend();
}

// A process starts with nothing in its console's buffer: what a run that
// was killed or lost power inside a delivery left there goes nowhere.
void FreshConsole() {
    gDiscard = true;
    static_cast<void>(FlushConsole());
    gDiscard = false;
}

// What the other run sends back through its pipe: numbers as eight bytes,
// texts and byte strings after their length.
class Wire {
  public:
    std::vector<uint8_t> bytes;

    void Put(uint64_t value) {
        for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
    uint64_t Take() {
        uint64_t value = 0;
        for (int i = 0; i < 8; ++i) value |= static_cast<uint64_t>(bytes.at(at_++)) << (8 * i);
        return value;
    }
    void PutBytes(const std::vector<uint8_t>& data) {
        Put(data.size());
        bytes.insert(bytes.end(), data.begin(), data.end());
    }
    std::vector<uint8_t> TakeBytes() {
        const size_t size = Take();
        if (size > bytes.size() - at_)
            std::abort();  // cut short: the other run did not send it all
        std::vector<uint8_t> data(bytes.begin() + at_, bytes.begin() + at_ + size);
        at_ += size;
        return data;
    }
    void PutText(const std::string& text) { PutBytes({text.begin(), text.end()}); }
    std::string TakeText() {
        std::vector<uint8_t> data = TakeBytes();
        return {data.begin(), data.end()};
    }

  private:
    size_t at_ = 0;
};

// Everything a file holds, as the system keeps it.
void PutFile(Wire& wire, const File& file) {
    wire.Put(file.directory);
    wire.PutBytes(file.bytes);
    wire.Put(file.length);
    wire.Put(file.changes);
    wire.Put(file.access);
    wire.Put(file.written);
    wire.Put(file.accessed);
    wire.PutBytes(file.diskBytes);
    wire.Put(file.diskLength);
}

void TakeFile(Wire& wire, File& file) {
    file.directory = wire.Take() != 0;
    file.bytes = wire.TakeBytes();
    file.length = wire.Take();
    file.changes = wire.Take();
    file.access = static_cast<uint32_t>(wire.Take());
    file.written = wire.Take();
    file.accessed = wire.Take();
    file.diskBytes = wire.TakeBytes();
    file.diskLength = wire.Take();
}

// A directory of files of its own (a disk image), sent whole.
void PutImage(Wire& wire, const Directory& image) {
    std::map<const File*, uint64_t> index;
    std::vector<const File*> files;
    for (const auto& [name, file] : image)
        if (index.try_emplace(file.get(), files.size()).second)
            files.push_back(file.get());
    wire.Put(files.size());
    for (const File* file : files) PutFile(wire, *file);
    wire.Put(image.size());
    for (const auto& [name, file] : image) {
        wire.PutText(name);
        wire.Put(index[file.get()]);
    }
}

Directory TakeImage(Wire& wire) {
    std::vector<std::shared_ptr<File>> files(wire.Take());
    for (auto& file : files) {
        file = std::make_shared<File>();
        TakeFile(wire, *file);
    }
    Directory image;
    for (uint64_t n = wire.Take(); n > 0; --n) {
        std::string name = wire.TakeText();
        image[name] = files.at(wire.Take());
    }
    return image;
}

void PutOutcome(Wire& wire, const Outcome& outcome) {
    wire.Put(static_cast<uint64_t>(static_cast<int64_t>(outcome.status)));
    wire.PutText(outcome.output);
    wire.Put(outcome.calls.size());
    for (const Call& call : outcome.calls) {
        wire.PutText(call.service);
        wire.PutText(call.name);
        wire.Put(call.injected);
    }
    wire.Put(static_cast<uint64_t>(outcome.interruptArrived));
    wire.Put(outcome.interruptAnswered);
    wire.Put(outcome.hintSeen);
    wire.Put(static_cast<uint64_t>(outcome.hintCall));
    wire.Put(outcome.handlesLeft);
    wire.Put(static_cast<uint64_t>(outcome.holdsLeft));
    wire.Put(outcome.hintDisks.size());
    for (const Directory& disk : outcome.hintDisks) PutImage(wire, disk);
    wire.PutBytes(outcome.configRead);
}

void TakeOutcome(Wire& wire, Outcome& outcome) {
    outcome.status = static_cast<int>(static_cast<int64_t>(wire.Take()));
    outcome.output = wire.TakeText();
    for (uint64_t n = wire.Take(); n > 0; --n) {
        Call call;
        call.service = wire.TakeText();
        call.name = wire.TakeText();
        call.injected = static_cast<uint16_t>(wire.Take());
        outcome.calls.push_back(call);
    }
    outcome.interruptArrived = static_cast<long>(wire.Take());
    outcome.interruptAnswered = wire.Take() != 0;
    outcome.hintSeen = wire.Take() != 0;
    outcome.hintCall = static_cast<long>(wire.Take());
    outcome.handlesLeft = wire.Take();
    outcome.holdsLeft = static_cast<int>(wire.Take());
    for (uint64_t n = wire.Take(); n > 0; --n) outcome.hintDisks.push_back(TakeImage(wire));
    outcome.configRead = wire.TakeBytes();
}

// Every file that the system knows of, by its address: under a name, on
// the disk, in an update not yet written, open, or waited for.
std::map<uint64_t, std::shared_ptr<File>> KnownFiles() {
    std::map<uint64_t, std::shared_ptr<File>> known;
    auto note = [&known](const std::shared_ptr<File>& file) {
        known[reinterpret_cast<uintptr_t>(file.get())] = file;
    };
    for (const auto& [name, file] : *gDirectory) note(file);
    for (const auto& [name, file] : gDisk) note(file);
    for (const Directory& update : gUpdates)
        for (const auto& [name, file] : update) note(file);
    for (const auto& [value, open] : gHandles) note(open.file);
    for (const WaitingWrite& waiting : gWaiting) note(waiting.file);
    return known;
}

// The system's state that the other run may have changed, each file by a
// number that keeps its identity: the address of a file known when the
// run began (which stays alive in the child, so that no new file takes
// it), else a count with the top bit set.
void PutSystem(Wire& wire, const std::map<uint64_t, std::shared_ptr<File>>& known) {
    std::map<const File*, uint64_t> ids;
    std::vector<const File*> files;
    uint64_t fresh = uint64_t{1} << 63;
    auto id = [&](const std::shared_ptr<File>& file) {
        auto [it, added] = ids.try_emplace(file.get(), 0);
        if (added) {
            const uint64_t address = reinterpret_cast<uintptr_t>(file.get());
            it->second = known.count(address) != 0 ? address : fresh++;
            files.push_back(file.get());
        }
        return it->second;
    };
    auto entries = [&](const Directory& directory) {
        std::vector<std::pair<std::string, uint64_t>> list;
        for (const auto& [name, file] : directory) list.emplace_back(name, id(file));
        return list;
    };
    for (const auto& [address, file] : known) id(file);
    const auto names = entries(*gDirectory);
    const auto disk = entries(gDisk);
    std::vector<std::vector<std::pair<std::string, uint64_t>>> updates;
    for (const Directory& update : gUpdates) updates.push_back(entries(update));
    std::vector<std::pair<uint64_t, bool>> waiting;
    for (const WaitingWrite& write : gWaiting)
        waiting.emplace_back(id(write.file), write.truncates);

    wire.Put(files.size());
    for (const File* file : files) {
        wire.Put(ids[file]);
        PutFile(wire, *file);
    }
    auto putEntries = [&wire](const std::vector<std::pair<std::string, uint64_t>>& list) {
        wire.Put(list.size());
        for (const auto& [name, number] : list) {
            wire.PutText(name);
            wire.Put(number);
        }
    };
    putEntries(names);
    putEntries(disk);
    wire.Put(updates.size());
    for (const auto& update : updates) putEntries(update);
    wire.Put(waiting.size());
    for (const auto& [number, truncates] : waiting) {
        wire.Put(number);
        wire.Put(truncates);
    }
    wire.Put(gPending.size());
    for (const std::string& name : gPending) wire.PutText(name);
    // The first run's handles: what the other run's actions told them.
    wire.Put(gHandles.size());
    for (const auto& [value, open] : gHandles) {
        wire.Put(value);
        wire.Put(open.writersSeen);
    }
    wire.Put(gClock);
}

void TakeSystem(Wire& wire, std::map<uint64_t, std::shared_ptr<File>> byId) {
    for (uint64_t n = wire.Take(); n > 0; --n) {
        auto& file = byId[wire.Take()];
        if (file == nullptr)
            file = std::make_shared<File>();
        TakeFile(wire, *file);
    }
    auto takeEntries = [&wire, &byId]() {
        Directory directory;
        for (uint64_t n = wire.Take(); n > 0; --n) {
            std::string name = wire.TakeText();
            directory[name] = byId.at(wire.Take());
        }
        return directory;
    };
    *gDirectory = takeEntries();
    gDisk = takeEntries();
    gUpdates.clear();
    for (uint64_t n = wire.Take(); n > 0; --n) gUpdates.push_back(takeEntries());
    gWaiting.clear();
    for (uint64_t n = wire.Take(); n > 0; --n) {
        std::shared_ptr<File> file = byId.at(wire.Take());
        gWaiting.push_back(WaitingWrite{file, wire.Take() != 0});
    }
    gPending.clear();
    for (uint64_t n = wire.Take(); n > 0; --n) gPending.insert(wire.TakeText());
    for (uint64_t n = wire.Take(); n > 0; --n) {
        const uintptr_t value = wire.Take();
        const bool seen = wire.Take() != 0;
        gHandles.at(value).writersSeen = seen;
    }
    gClock = wire.Take();
}

// The child: the program from its start, as another process, in the same
// directory. Every handle, hold and lease of the paused run is another
// process's now; what is left open at the end the system closes.
[[noreturn]] void RunSecond(int pipe) {
    const std::map<uint64_t, std::shared_ptr<File>> known = KnownFiles();
    for (auto& [value, open] : gHandles) open.neighbours = true;
    gOtherHolds += gHolds;
    gHolds = 0;
    gFirstHold = 0;
    gCount = 0;
    gInterrupted = false;
    gConfigReader = 0;
    gStdoutFile = nullptr;
    static Plan plan;
    plan = CleanPlan(*gPlan);
    gPlan = &plan;
    static Outcome outcome;
    gOutcome = &outcome;
    if (setjmp(gEnd) == 0) {
        FreshConsole();
        StartProcess();
        UpgradeRun();
    }
    for (auto it = gHandles.begin(); it != gHandles.end();)
        it = it->second.neighbours ? std::next(it) : gHandles.erase(it);
    WritesGoOn();
    Unpend();
    Wire wire;
    PutOutcome(wire, outcome);
    PutSystem(wire, known);
    for (size_t at = 0; at < wire.bytes.size();) {
        ssize_t put = write(pipe, wire.bytes.data() + at, wire.bytes.size() - at);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            _exit(2);
        at += static_cast<size_t>(put);
    }
    _exit(0);
}

// Another run starts in the directory while this one is paused in the
// call `at`, and runs to its end: in a child process, since the program
// keeps its state in globals; the child sends back its outcome and what it
// changed, which this process takes over, each file keeping its identity.
// A child that does not end well (a fault of the program, which aborts)
// is a fault found here too.
void Interleave(long at) {
    auto record = std::make_shared<Interleaved>();
    record->at = at;
    record->before = Copy(*gDirectory);
    int ends[2];
    if (pipe(ends) != 0)
        std::abort();
    std::fflush(stderr);
    const pid_t child = fork();
    if (child < 0)
        std::abort();
    if (child == 0) {
        close(ends[0]);
        RunSecond(ends[1]);
    }
    close(ends[1]);
    const std::map<uint64_t, std::shared_ptr<File>> known = KnownFiles();
    Wire wire;
    uint8_t chunk[65536];
    // The fuzzer's own timer signals may stop a read or the wait before
    // it has done anything.
    for (ssize_t got; (got = read(ends[0], chunk, sizeof chunk)) != 0;) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            std::abort();
        wire.bytes.insert(wire.bytes.end(), chunk, chunk + got);
    }
    close(ends[0]);
    int status = 0;
    pid_t waited;
    while ((waited = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
    }
    if (waited != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "the second run, started at call %ld, did not end well (%s %d)\n", at,
                     WIFSIGNALED(status) ? "signal" : "status",
                     WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
        std::abort();
    }
    TakeOutcome(wire, record->outcome);
    TakeSystem(wire, known);
    record->after = Copy(*gDirectory);
    gOutcome->second = record;
}

[[noreturn]] void Stop(int how) {
    longjmp(gEnd, how);
}

// Counts one call and returns the failure planned for it, or 0. A kill or a
// cut planned for it comes before it; so does the other program's action.
// The name is put together only after a kill or a cut could end the run,
// so that no string lives in a frame that the jump leaves.
uint16_t Next(const char* service, const char* name, const char* to = nullptr) {
    long index = ++gCount;
    if (gPlan->killAt == index) {
        gOutcome->calls.push_back(Call{"kill", service, 0});
        gOutcome->killed = true;
        Stop(2);
    }
    if (gPlan->cutAt == index) {
        gOutcome->calls.push_back(Call{"cut", service, 0});
        gOutcome->cutDisk = DiskImage(gPlan->cutUpdates, gPlan->cutKeepData);
        gOutcome->cut = true;
        Stop(3);
    }
    Directory before;
    if (gPlan->neighbourAt == index)
        before = Copy(*gDirectory);
    if (gPlan->neighbourAt == index && Act()) {
        gOutcome->neighbourBefore = std::move(before);
        gOutcome->neighbourActed = true;
        gOutcome->neighbourActedAt = index;
        gOutcome->calls.push_back(Call{"neighbour", "", 0});
    }
    if (gPlan->holdUntil == index)
        LetGoOfHold();
    if (gPlan->holdFrom == index)
        TakeHold();
    if (gPlan->secondAt == index)
        Interleave(index);
    if (gPlan->interruptAt != 0 && index >= gPlan->interruptAt && !gInterrupted) {
        gInterrupted = true;
        gOutcome->interruptArrived = static_cast<long>(gOutcome->calls.size()) + 1;
    }
    uint16_t failure = 0;
    auto planned = gPlan->failAt.find(index);
    if (planned != gPlan->failAt.end())
        failure = planned->second;
    if (gPlan->failFrom != 0 && index >= gPlan->failFrom)
        failure = gPlan->failFromWith;
    gOutcome->calls.push_back(
        Call{service, to == nullptr ? std::string(name) : std::string(name) + ">" + to, failure});
    return failure;
}

// A failure of a call that cannot be cut short.
uint16_t Whole(uint16_t failure) {
    return failure == kShort ? 162 : failure;
}

uint8_t ByteAt(const File& file, uint64_t at) {
    return at < file.bytes.size() ? file.bytes[at] : 0;
}

}  // namespace

bool Outcome::Injected(const std::string& service, const std::string& name) const {
    for (const Call& call : calls)
        if (call.service == service && call.name == name && call.injected != 0)
            return true;
    return false;
}

bool Outcome::Succeeded(const std::string& service, const std::string& name) const {
    return LastSucceeded(service, name) != 0;
}

long Outcome::LastSucceeded(const std::string& service, const std::string& name) const {
    for (size_t i = calls.size(); i > 0; --i)
        if (calls[i - 1].service == service && calls[i - 1].name == name &&
            calls[i - 1].injected == 0)
            return static_cast<long>(i);
    return 0;
}

bool Outcome::ConsoleFailed() const {
    for (const Call& call : calls)
        if (call.service == "stdout" && call.injected != 0)
            return true;
    return false;
}

Directory Copy(const Directory& directory) {
    std::map<const File*, std::shared_ptr<File>> copies;
    Directory copy;
    for (const auto& [name, file] : directory) {
        auto& made = copies[file.get()];
        if (made == nullptr)
            made = std::make_shared<File>(*file);
        copy[name] = made;
    }
    return copy;
}

Directory::const_iterator Lookup(const Directory& directory, System system,
                                 const std::string& name) {
    if (system == System::kLinux)
        return directory.find(name);
    for (auto it = directory.begin(); it != directory.end(); ++it)
        if (Upper(it->first) == Upper(name))
            return it;
    return directory.end();
}

Outcome RunProgram(Directory& directory, const Plan& plan) {
    Outcome outcome;
    gDirectory = &directory;
    gDisk = directory;
    gUpdates.clear();
    gPlan = &plan;
    gOutcome = &outcome;
    gHandles.clear();
    gWaiting.clear();
    gPending.clear();
    gCount = 0;
    gHolds = 0;
    gOtherHolds = 0;
    gFirstHold = 0;
    gClock = 1000;
    gInterrupted = false;
    gHolder = 0;
    gConfigReader = 0;
    gStdoutFile = nullptr;
    if (!plan.stdoutName.empty()) {
        auto output = Entry(plan.stdoutName);
        if (output != gDirectory->end() && !output->second->directory)
            gStdoutFile = output->second;
    }
    if (plan.holdFrom == 0)
        TakeHold();
    if (setjmp(gEnd) == 0) {
        FreshConsole();
        StartProcess();
        UpgradeRun();
    }
    // The process is gone: the system closes what it left open, and the
    // other program lets go of its file too.
    gHandles.clear();
    gHolder = 0;
    gStdoutFile = nullptr;
    WritesGoOn();
    Unpend();
    gUpdates.clear();
    return outcome;
}

Plan CleanPlan(const Plan& plan) {
    Plan clean;
    clean.system = plan.system;
    clean.noLinks = plan.noLinks;
    clean.noExchange = plan.noExchange;
    clean.leases = plan.leases;
    clean.stdoutIsDevice = plan.stdoutIsDevice;
    clean.time = plan.time;
    clean.noDirectoryLock = plan.noDirectoryLock;
    return clean;
}

}  // namespace memory_os

using namespace memory_os;

void OsStart() {}
void OsRestore() {}

void OsExit(uint8_t status) {
    gOutcome->status = status;
    // What the steps before the change leave open, the system closes at the
    // end of the process; what the change holds, it lets go itself.
    for (const auto& [value, open] : gHandles)
        gOutcome->handlesLeft += !open.neighbours && gFirstHold != 0 && open.openedAt >= gFirstHold;
    gOutcome->holdsLeft = gHolds;
    longjmp(gEnd, 1);
}

// A fault of the program is what the fuzzer is to find.
void OsAbort() {
    abort();
}

bool OsInterruptRequested() {
    if (gInterrupted)
        gOutcome->interruptAnswered = true;
    return gInterrupted;
}

// The model's looks are each a step of their own, which a plan may fail:
// the open hands back no look of its own.
OsResult OsOpenExisting(const char* name, uint8_t openMode, OsHandle* handle, FirstLook* first) {
    *first = FirstLook{};
    if (uint16_t failure = Next("open", name))
        return Whole(failure);
    auto found = Entry(name);
    if (found == gDirectory->end())
        return 2;
    if (found->second->directory || Pending(found))
        return 5;
    OpenFile open;
    open.file = found->second;
    open.config = Upper(name) == kConfigName;
    const uint8_t access = openMode & open_mode::kAccessMask;
    open.reads = access != open_mode::kAccessWrite;
    open.writes = access != open_mode::kAccessRead;
    if (open.writes && ReadOnly(*open.file))
        return 5;
    open.share = openMode & open_mode::kShareMask;
    // The Windows layer shares deletion with deny-write handles only.
    open.sharesDelete = open.share == open_mode::kShareDenyWrite;
    if (uint16_t refused = MayShare(open.file.get(), open.reads, open.writes, open.share))
        return refused;
    // A read-only deny-write open asks for a lease where there are leases.
    open.lease =
        Linux() && gPlan->leases && !open.writes && open.share == open_mode::kShareDenyWrite;
    *handle = Add(open);
    return 0;
}

static uint16_t Create(const char* name, bool mustBeNew, OsHandle* handle) {
    if (uint16_t failure = Next("create", name))
        return Whole(failure);
    OpenFile open;
    open.writes = true;
    open.share = open_mode::kShareCompatibility;
    auto found = Entry(name);
    if (found != gDirectory->end()) {
        if (Pending(found))
            return 5;
        if (mustBeNew)
            return 80;
        if (found->second->directory || ReadOnly(*found->second))
            return 5;
        if (uint16_t refused = MayShare(found->second.get(), true, true, open.share))
            return refused;
        found->second->bytes.clear();
        found->second->length = 0;
        ++found->second->changes;
        open.file = found->second;
        *handle = Add(open);
        return 0;
    }
    auto file = std::make_shared<File>();
    file->access = Dos() ? kArchive : 0644;
    file->written = ++gClock;
    file->accessed = gClock;
    (*gDirectory)[name] = file;
    Updated(false);
    open.file = file;
    *handle = Add(open);
    return 0;
}

OsResult OsCreate(const char* name, OsHandle* handle) {
    return Create(name, false, handle);
}
OsResult OsCreateNew(const char* name, OsHandle* handle) {
    return Create(name, true, handle);
}

// Counts one read or write and finds its handle: 0 with the open file in
// *open and *planned the failure planned for it (kShort: the transfer is cut
// short), or why it cannot be made at all.
static uint16_t StartTransfer(const char* service, OsHandle handle, bool OpenFile::*allowed,
                              OpenFile** open, uint16_t* planned, uint16_t* done) {
    *done = 0;
    *planned = Next(service, "");
    *open = Find(handle);
    if (*open == nullptr)
        return 6;
    if (!((*open)->*allowed))
        return 5;
    if (*planned != 0 && *planned != kShort)
        return *planned;
    return 0;
}

OsResult OsRead(OsHandle handle, void* buffer, uint16_t count, uint16_t* done) {
    OpenFile* open = nullptr;
    uint16_t failure = 0;
    if (uint16_t refused = StartTransfer("read", handle, &OpenFile::reads, &open, &failure, done))
        return refused;
    uint64_t left = open->file->length > open->position ? open->file->length - open->position : 0;
    uint16_t wanted = failure == kShort ? static_cast<uint16_t>(count / 2) : count;
    uint16_t moved = static_cast<uint16_t>(std::min<uint64_t>(wanted, left));
    auto* bytes = static_cast<uint8_t*>(buffer);
    for (uint16_t i = 0; i < moved; ++i) bytes[i] = ByteAt(*open->file, open->position + i);
    open->position += moved;
    if (open->config && moved != 0 && (gConfigReader == 0 || gConfigReader == handle.value)) {
        gConfigReader = handle.value;
        gOutcome->configRead.insert(gOutcome->configRead.end(), bytes, bytes + moved);
    }
    *done = moved;
    // Windows moves the last access time of a file that is read; the POSIX
    // layer reads without moving it, and DOS keeps none.
    if (Windows())
        open->file->accessed = ++gClock;
    return 0;
}

OsResult OsWrite(OsHandle handle, const void* buffer, uint16_t count, uint16_t* done) {
    OpenFile* open = nullptr;
    uint16_t failure = 0;
    if (uint16_t refused = StartTransfer("write", handle, &OpenFile::writes, &open, &failure, done))
        return refused;
    uint16_t moved = failure == kShort ? static_cast<uint16_t>(count / 2) : count;
    File& file = *open->file;
    if (file.bytes.size() < file.length)
        file.bytes.resize(file.length);
    uint64_t end = open->position + moved;
    if (file.bytes.size() < end)
        file.bytes.resize(end);
    std::memcpy(file.bytes.data() + open->position, buffer, moved);
    open->position = end;
    file.length = std::max<uint64_t>(file.length, end);
    ++file.changes;
    file.written = ++gClock;
    *done = moved;
    return moved < count ? 101 : 0;
}

// Counts a call that asks about an open file and cannot be cut short:
// 0 with the file in *open, or the failure.
static uint16_t Query(const char* service, OsHandle handle, OpenFile** open) {
    uint16_t failure = Next(service, "");
    *open = Find(handle);
    if (*open == nullptr)
        return 6;
    return Whole(failure);
}

OsResult OsFileLength(OsHandle handle, uint64_t* length) {
    OpenFile* open = nullptr;
    if (uint16_t failure = Query("length", handle, &open))
        return failure;
    *length = open->file->length;
    return 0;
}

// The file object itself tells the file, its length, count of changes and
// last write time its state.
OsResult OsFileStamp(OsHandle handle, FileStamp* stamp) {
    OpenFile* open = nullptr;
    if (uint16_t failure = Query("stamp", handle, &open))
        return failure;
    const uint64_t parts[4] = {reinterpret_cast<uintptr_t>(open->file.get()), open->file->length,
                               open->file->changes, open->file->written};
    std::memcpy(stamp->bytes, parts, sizeof parts);
    stamp->accessed = open->file->accessed;
    return 0;
}

// Linux writes the file's data; Windows the file's data and, its journal
// being written in order, every directory update before, but only through
// a handle that may write; DOS the file's buffers and its directory entry,
// which shares its sector with the run's other names.
OsResult OsCommit(OsHandle handle) {
    OpenFile* open = nullptr;
    if (uint16_t failure = Query("commit", handle, &open))
        return failure;
    if (Windows() && !open->writes)
        return 1;
    open->file->Settle();
    if (!Linux())
        Flush();
    return 0;
}

OsResult OsClose(OsHandle handle) {
    uint16_t failure = Next("close", "");
    auto found = gHandles.find(handle.value);
    if (found == gHandles.end() || found->second.neighbours)
        return 6;
    gHandles.erase(found);
    WritesGoOn();
    Unpend();
    return Whole(failure);  // the handle is released either way
}

// DOS and Windows keep the name of a file that is open: DOS always,
// Windows while a handle does not share deletion.
static uint16_t NameKept(const File* file) {
    if (Dos() && IsOpen(file, true))
        return 5;
    if (Windows() && HeldWithoutDeleteSharing(file))
        return 32;
    return 0;
}

OsResult OsDelete(const char* name) {
    if (uint16_t failure = Next("delete", name))
        return Whole(failure);
    auto found = Entry(name);
    if (found == gDirectory->end())
        return 2;
    if (found->second->directory || Pending(found) || ReadOnly(*found->second))
        return 5;
    if (uint16_t kept = NameKept(found->second.get()))
        return kept;
    // Windows keeps the entry of a file that is still open (every handle
    // shares deletion, or NameKept refused) until its last handle goes.
    if (Windows() && IsOpen(found->second.get(), true)) {
        gPending.insert(found->first);
        return 0;
    }
    gDirectory->erase(found);
    Updated(false);
    return 0;
}

// A rename, a replacing rename or a second name of from under to. Windows
// writes renames through (MoveFileEx) and replaces no file that is open.
static uint16_t Rename(const char* service, const char* from, const char* to, bool replaces) {
    if (uint16_t failure = Next(service, from, to))
        return Whole(failure);
    auto found = Entry(from);
    if (found == gDirectory->end())
        return 2;
    auto target = Entry(to);
    if (target == found)
        target = gDirectory->end();  // a new case of the same name
    if (target != gDirectory->end() && (!replaces || target->second->directory))
        return 5;
    if (found->second->directory || Pending(found) || Pending(target))
        return 5;
    if (uint16_t kept = NameKept(found->second.get()))
        return kept;
    if (target != gDirectory->end() && !Linux() && IsOpen(target->second.get(), true))
        return 5;
    std::shared_ptr<File> file = found->second;
    gDirectory->erase(found);
    if (target != gDirectory->end())
        gDirectory->erase(target);
    (*gDirectory)[to] = file;
    Updated(Windows());
    return 0;
}

// The directory in memory keeps names as given, as POSIX does: the same
// lookup without regard to ASCII case. Where names have no case, the DOS
// names are used as they are. A listing that fails (Plan::listingFailure)
// gives the DOS names too. Standard output is one of the files when the
// file it appends to stands under one of the names.
OsResult OsFindNames(NameLookup* lookups, uint16_t count, bool* outputIsOneOfThem) {
    bool output = false;
    for (NameLookup& lookup : std::span(lookups, count)) {
        std::string chosen = lookup.dosName;
        unsigned matches = 0;
        for (const auto& [name, file] : *gDirectory) {
            if (Upper(name) != Upper(lookup.dosName))
                continue;
            output = output || (gStdoutFile != nullptr && file == gStdoutFile);
            if (Linux() && gPlan->listingFailure == 0 && ++matches == 1)
                chosen = name;
        }
        if (!Linux() || gPlan->listingFailure != 0)
            matches = 1;
        if (chosen.size() + 1 > lookup.capacity) {
            lookup.result = 3;
            continue;
        }
        std::memcpy(lookup.found, chosen.c_str(), chosen.size() + 1);
        lookup.result = matches == 0 ? 2 : matches == 1 ? 0 : 32;
    }
    *outputIsOneOfThem = output;
    return gPlan->listingFailure;
}

OsResult OsRename(const char* from, const char* to) {
    return Rename("rename", from, to, false);
}

bool OsReplacesNames() {
    return !Dos();
}

OsResult OsReplace(const char* from, const char* to) {
    if (Dos())
        return 1;
    return Rename("replace", from, to, true);
}

OsResult OsMayReplace(const char* name) {
    if (uint16_t failure = Next("mayreplace", name))
        return Whole(failure);
    auto found = Entry(name);
    if (found == gDirectory->end())
        return 0;
    if (found->second->directory)
        return 5;
    // What the system tells before a removal: on Windows a handle without
    // delete sharing, and a file removed already whose entry stays (its
    // attributes cannot be read); on DOS the read-only attribute, but not
    // an open file.
    if (Pending(found) || ReadOnly(*found->second))
        return 5;
    return Windows() ? NameKept(found->second.get()) : 0;
}

OsResult OsHoldDirectory(OsHandle* handle) {
    handle->value = 0;
    if (uint16_t failure = Next("holddir", ""))
        return Whole(failure);
    // The POSIX layer locks the directory; another run that holds it is
    // paused, but its lock stands.
    if (Linux() && !gPlan->noDirectoryLock && gOtherHolds > 0)
        return 32;
    ++gHolds;
    if (gFirstHold == 0)
        gFirstHold = gCount;
    return 0;
}

void OsReleaseDirectory(OsHandle) {
    --gHolds;
}

bool OsWritersSeen(OsHandle handle) {
    uint16_t failure = Next("writers", "");
    OpenFile* open = Find(handle);
    return failure != 0 || (open != nullptr && open->writersSeen);
}

OsResult OsCopyTimes(OsHandle from, OsHandle to, uint64_t accessed) {
    uint16_t failure = Next("times", "");
    OpenFile* source = Find(from);
    OpenFile* target = Find(to);
    if (source == nullptr || target == nullptr)
        return 6;
    if (failure != 0)
        return Whole(failure);
    target->file->written = source->file->written;
    if (!Dos())
        target->file->accessed = accessed != 0 ? accessed : source->file->accessed;
    return 0;
}

// The Windows layer links by the path of the held file; either way the
// name stands for that very file.
OsResult OsLink(OsHandle from, const char* to) {
    uint16_t failure = Next("link", "", to);
    if (Dos() || gPlan->noLinks)
        return 1;  // invalid function: no second names here
    if (failure != 0)
        return Whole(failure);
    OpenFile* open = Find(from);
    if (open == nullptr)
        return 6;
    if (Entry(to) != gDirectory->end())
        return 5;
    (*gDirectory)[to] = open->file;
    Updated(false);
    return 0;
}

OsResult OsNameIs(const char* name, OsHandle handle, const FirstLook*) {
    // A look fails as a look can. "Another file" (32) is the look's own
    // answer, which only the entries give: a failure never says it.
    if (uint16_t failure = Next("nameis", name))
        return failure == 32 ? 5 : Whole(failure);
    OpenFile* open = Find(handle);
    if (open == nullptr)
        return 6;
    if (Dos())
        return 0;  // no identity of a file to tell by
    auto found = Entry(name);
    if (Pending(found))
        return 5;  // the look cannot open the entry
    return found != gDirectory->end() && found->second == open->file ? 0 : 32;
}

OsResult OsExchange(const char* a, const char* b) {
    uint16_t failure = Next("exchange", a, b);
    if (!Linux() || gPlan->noExchange)
        return 1;
    if (failure != 0)
        return Whole(failure);
    auto first = Entry(a);
    auto second = Entry(b);
    if (first == gDirectory->end() || second == gDirectory->end())
        return 2;
    std::swap(first->second, second->second);
    Updated(false);
    return 0;
}

bool OsMovesOpenFiles() {
    return Linux();
}

// Windows has no directory to flush: its renames are written through.
OsResult OsFlushDirectory(OsHandle, const char*) {
    if (uint16_t failure = Next("flushdir", ""))
        return Whole(failure);
    if (!Windows())
        Flush();
    return 0;
}

OsResult OsCopyAccess(OsHandle from, OsHandle to) {
    uint16_t failure = Next("access", "");
    OpenFile* source = Find(from);
    OpenFile* target = Find(to);
    if (source == nullptr || target == nullptr)
        return 6;
    if (failure != 0)
        return Whole(failure);
    if (!Dos())
        target->file->access = source->file->access;
    return 0;
}

void OsHoldEnding() {}
void OsReleaseEnding() {}

bool OsStdoutIsDevice() {
    return gPlan->stdoutIsDevice;
}

// The closing hint says that the upgrade survives any power cut from here
// on: what every cut could leave is kept for the oracle.
OsResult OsWriteStdout(const void* buffer, uint16_t count, uint16_t* done) {
    *done = count;
    if (gDiscard)
        return 0;
    *done = 0;
    uint16_t failure = Next("stdout", "");
    if (failure != 0 && failure != kShort)
        return failure;
    uint16_t moved = failure == kShort ? static_cast<uint16_t>(count / 2) : count;
    std::string text(static_cast<const char*>(buffer), moved);
    if (gStdoutFile != nullptr) {
        // Past the bytes held (a long file's tail reads as zeros) only the
        // length tells of the text.
        File& file = *gStdoutFile;
        if (file.bytes.size() == file.length)
            file.bytes.insert(file.bytes.end(), text.begin(), text.end());
        file.length += text.size();
        ++file.changes;
        file.written = ++gClock;
    }
    if (text.find("When you") != std::string::npos) {
        gOutcome->hintSeen = true;
        gOutcome->hintCall = static_cast<long>(gOutcome->calls.size());
        for (uint32_t updates = 0; updates <= gUpdates.size(); ++updates) {
            gOutcome->hintDisks.push_back(DiskImage(updates, 0));
            gOutcome->hintDisks.push_back(DiskImage(updates, gPlan->cutKeepData));
        }
    }
    gOutcome->output += text;
    *done = moved;
    return moved < count ? 101 : 0;
}

void OsTimeOfDay(TimeOfDay* time) {
    *time = gPlan->time;
}
