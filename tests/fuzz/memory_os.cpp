// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
#include "memory_os.h"

#include <setjmp.h>

#include <algorithm>
#include <cstring>
#include <span>

#include "platform/process.h"
#include "upgrade/upgrade_run.h"

namespace memory_os {

namespace {

struct OpenFile {
    std::shared_ptr<File> file;
    uint64_t position = 0;
    bool writes = false;
};

Directory* gDirectory = nullptr;
const Plan* gPlan = nullptr;
Outcome* gOutcome = nullptr;
std::map<uintptr_t, OpenFile> gHandles;
uintptr_t gNextHandle = 5;
long gCount = 0;
bool gInterrupted = false;
jmp_buf gEnd;

// Counts one call and returns the failure planned for it, or 0.
uint16_t Next(const char* service, const std::string& name) {
    long index = ++gCount;
    if (gPlan->interruptAt != 0 && index >= gPlan->interruptAt)
        gInterrupted = true;
    uint16_t failure = 0;
    auto planned = gPlan->failAt.find(index);
    if (planned != gPlan->failAt.end())
        failure = planned->second;
    if (gPlan->failFrom != 0 && index >= gPlan->failFrom)
        failure = gPlan->failFromWith;
    gOutcome->calls.push_back(Call{service, name, failure});
    return failure;
}

// A failure of a call that cannot be cut short.
uint16_t Whole(uint16_t failure) {
    return failure == kShort ? 162 : failure;
}

OpenFile* Find(OsHandle handle) {
    auto found = gHandles.find(handle.value);
    return found == gHandles.end() ? nullptr : &found->second;
}

OsHandle Add(std::shared_ptr<File> file, bool writes) {
    uintptr_t value = gNextHandle++;
    gHandles[value] = OpenFile{std::move(file), 0, writes};
    return OsHandle{value};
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

bool Outcome::ConsoleFailed() const {
    for (const Call& call : calls)
        if (call.service == "stdout" && call.injected != 0)
            return true;
    return false;
}

Directory Copy(const Directory& directory) {
    Directory copy;
    for (const auto& [name, file] : directory) copy[name] = std::make_shared<File>(*file);
    return copy;
}

Outcome RunProgram(Directory& directory, const Plan& plan) {
    Outcome outcome;
    gDirectory = &directory;
    gPlan = &plan;
    gOutcome = &outcome;
    gHandles.clear();
    gCount = 0;
    gInterrupted = false;
    if (setjmp(gEnd) == 0) {
        StartProcess();
        UpgradeRun();
    }
    gHandles.clear();
    return outcome;
}

}  // namespace memory_os

using namespace memory_os;

void OsStart() {}
void OsRestore() {}

void OsExit(uint8_t status) {
    gOutcome->status = status;
    longjmp(gEnd, 1);
}

// A fault of the program is what the fuzzer is to find.
void OsAbort() {
    abort();
}

bool OsInterruptRequested() {
    return gInterrupted;
}

OsResult OsOpenExisting(const char* name, uint8_t openMode, OsHandle* handle) {
    if (uint16_t failure = Next("open", name))
        return Whole(failure);
    auto found = gDirectory->find(name);
    if (found == gDirectory->end())
        return 2;
    if (found->second->directory)
        return 5;
    *handle = Add(found->second, (openMode & open_mode::kAccessMask) != open_mode::kAccessRead);
    return 0;
}

static uint16_t Create(const char* name, bool mustBeNew, OsHandle* handle) {
    if (uint16_t failure = Next("create", name))
        return Whole(failure);
    auto found = gDirectory->find(name);
    if (found != gDirectory->end()) {
        if (mustBeNew)
            return 80;
        if (found->second->directory)
            return 5;
        found->second->bytes.clear();
        found->second->length = 0;
        ++found->second->changes;
        *handle = Add(found->second, true);
        return 0;
    }
    auto file = std::make_shared<File>();
    (*gDirectory)[name] = file;
    *handle = Add(file, true);
    return 0;
}

OsResult OsCreate(const char* name, OsHandle* handle) {
    return Create(name, false, handle);
}
OsResult OsCreateNew(const char* name, OsHandle* handle) {
    return Create(name, true, handle);
}

OsResult OsRead(OsHandle handle, void* buffer, uint16_t count, uint16_t* done) {
    *done = 0;
    uint16_t failure = Next("read", "");
    OpenFile* open = Find(handle);
    if (open == nullptr)
        return 6;
    if (failure != 0 && failure != kShort)
        return failure;
    uint64_t left = open->file->length > open->position ? open->file->length - open->position : 0;
    uint16_t wanted = failure == kShort ? static_cast<uint16_t>(count / 2) : count;
    uint16_t moved = static_cast<uint16_t>(std::min<uint64_t>(wanted, left));
    auto* bytes = static_cast<uint8_t*>(buffer);
    for (uint16_t i = 0; i < moved; ++i) bytes[i] = ByteAt(*open->file, open->position + i);
    open->position += moved;
    *done = moved;
    return 0;
}

OsResult OsWrite(OsHandle handle, const void* buffer, uint16_t count, uint16_t* done) {
    *done = 0;
    uint16_t failure = Next("write", "");
    OpenFile* open = Find(handle);
    if (open == nullptr)
        return 6;
    if (!open->writes)
        return 5;
    if (failure != 0 && failure != kShort)
        return failure;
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

// The file object itself tells the file, its length and count of changes
// its state.
OsResult OsFileStamp(OsHandle handle, FileStamp* stamp) {
    OpenFile* open = nullptr;
    if (uint16_t failure = Query("stamp", handle, &open))
        return failure;
    const uint64_t parts[3] = {reinterpret_cast<uintptr_t>(open->file.get()), open->file->length,
                               open->file->changes};
    std::memcpy(stamp->bytes, parts, sizeof parts);
    return 0;
}

OsResult OsCommit(OsHandle handle) {
    OpenFile* open = nullptr;
    return Query("commit", handle, &open);
}

OsResult OsClose(OsHandle handle) {
    uint16_t failure = Next("close", "");
    if (gHandles.erase(handle.value) == 0)
        return 6;
    return Whole(failure);  // the handle is released either way
}

OsResult OsDelete(const char* name) {
    if (uint16_t failure = Next("delete", name))
        return Whole(failure);
    auto found = gDirectory->find(name);
    if (found == gDirectory->end())
        return 2;
    if (found->second->directory)
        return 5;
    gDirectory->erase(found);
    return 0;
}

// A rename, a replacing rename or a second name of from under to.
static uint16_t Rename(const char* service, const char* from, const char* to, bool replaces,
                       bool keepsFrom) {
    if (uint16_t failure = Next(service, std::string(from) + ">" + to))
        return Whole(failure);
    auto found = gDirectory->find(from);
    if (found == gDirectory->end())
        return 2;
    auto target = gDirectory->find(to);
    if (target != gDirectory->end() && (!replaces || target->second->directory))
        return 5;
    if (found->second->directory)
        return 5;
    std::shared_ptr<File> file = found->second;
    if (!keepsFrom)
        gDirectory->erase(found);
    (*gDirectory)[to] = file;
    return 0;
}

// The directory in memory keeps names as given, as POSIX does: the same
// lookup without regard to ASCII case, in a listing that never fails.
// Standard output is never a file of the directory here.
OsResult OsFindNames(NameLookup* lookups, uint16_t count, bool* outputIsOneOfThem) {
    auto upper = [](std::string text) {
        for (char& c : text) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        return text;
    };
    for (NameLookup& lookup : std::span(lookups, count)) {
        std::string chosen = lookup.dosName;
        unsigned matches = 0;
        for (const auto& [name, file] : *gDirectory) {
            (void)file;
            if (upper(name) == upper(lookup.dosName) && ++matches == 1)
                chosen = name;
        }
        if (chosen.size() + 1 > lookup.capacity) {
            lookup.result = 3;
            continue;
        }
        std::memcpy(lookup.found, chosen.c_str(), chosen.size() + 1);
        lookup.result = matches == 0 ? 2 : matches == 1 ? 0 : 32;
    }
    *outputIsOneOfThem = false;
    return 0;
}

OsResult OsRename(const char* from, const char* to) {
    return Rename("rename", from, to, false, false);
}

bool OsReplacesNames() {
    return !gPlan->noReplace;
}

OsResult OsReplace(const char* from, const char* to) {
    if (gPlan->noReplace)
        return 1;
    return Rename("replace", from, to, true, false);
}

OsResult OsMayReplace(const char* name) {
    uint16_t failure = Next("mayreplace", name);
    if (failure != 0)
        return Whole(failure);
    auto found = gDirectory->find(name);
    return found != gDirectory->end() && found->second->directory ? 5 : 0;
}

OsResult OsHoldDirectory(OsHandle* handle) {
    handle->value = 0;
    return Whole(Next("holddir", ""));
}

void OsReleaseDirectory(OsHandle) {}

bool OsWritersSeen(OsHandle) {
    return Next("writers", "") != 0;
}

OsResult OsCopyTimes(OsHandle from, OsHandle to, uint64_t) {
    uint16_t failure = Next("times", "");
    if (Find(from) == nullptr || Find(to) == nullptr)
        return 6;
    return Whole(failure);
}

OsResult OsLink(OsHandle from, const char* to) {
    uint16_t failure = Next("link", std::string(">") + to);
    if (gPlan->noLinks)
        return 1;  // invalid function: no second names here
    if (failure != 0)
        return Whole(failure);
    OpenFile* open = Find(from);
    if (open == nullptr)
        return 6;
    if (gDirectory->count(to) != 0)
        return 5;
    (*gDirectory)[to] = open->file;
    return 0;
}

OsResult OsNameIs(const char* name, OsHandle handle) {
    if (uint16_t failure = Next("nameis", name))
        return Whole(failure);
    OpenFile* open = Find(handle);
    if (open == nullptr)
        return 6;
    auto found = gDirectory->find(name);
    return found != gDirectory->end() && found->second == open->file ? 0 : 32;
}

OsResult OsExchange(const char* a, const char* b) {
    uint16_t failure = Next("exchange", std::string(a) + ">" + b);
    if (gPlan->noReplace || gPlan->noExchange)
        return 1;
    if (failure != 0)
        return Whole(failure);
    auto first = gDirectory->find(a);
    auto second = gDirectory->find(b);
    if (first == gDirectory->end() || second == gDirectory->end())
        return 2;
    std::swap(first->second, second->second);
    return 0;
}

bool OsMovesOpenFiles() {
    return !gPlan->noReplace;
}

OsResult OsFlushDirectory(const char*) {
    return Whole(Next("flushdir", ""));
}

OsResult OsCopyAccess(OsHandle from, OsHandle to) {
    uint16_t failure = Next("access", "");
    if (Find(from) == nullptr || Find(to) == nullptr)
        return 6;
    return Whole(failure);
}

void OsHoldEnding() {}
void OsReleaseEnding() {}

bool OsStdoutIsDevice() {
    return gPlan->stdoutIsDevice;
}

OsResult OsWriteStdout(const void* buffer, uint16_t count, uint16_t* done) {
    *done = 0;
    uint16_t failure = Next("stdout", "");
    if (failure != 0 && failure != kShort)
        return failure;
    uint16_t moved = failure == kShort ? static_cast<uint16_t>(count / 2) : count;
    gOutcome->output.append(static_cast<const char*>(buffer), moved);
    *done = moved;
    return moved < count ? 101 : 0;
}

void OsTimeOfDay(TimeOfDay* time) {
    *time = gPlan->time;
}
