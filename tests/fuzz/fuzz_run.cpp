// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// libFuzzer target: the whole upgrade run over a directory held in memory,
// with arbitrary files under the four names (missing, a directory, any
// length and contents) and arbitrary failures and an interrupt at chosen
// calls. After every run the promise must hold: VANTOREL.CFG is the old
// file and the run says that it did not complete, or it is the complete new
// record, VANTOREL.OLD holds the old file and the status is 0; UPGRADE.CFG
// is unchanged and the run leaves no VANTOREL.NEW of its own.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "file_names.h"
#include "memory_os.h"
#include "promise.h"

namespace {

using namespace memory_os;

using file_names::kConfig;
using file_names::kKept;
using file_names::kNew;
using file_names::kOld;
using file_names::kTemplate;

constexpr uint16_t kFailures[] = {2, 3, 4, 5, 32, 100, 101, 150, 152, 162, kShort};

[[noreturn]] void Broken(const char* what, const Outcome& outcome) {
    std::fprintf(stderr, "promise broken: %s (status %d)\noutput: %s\ncalls:\n", what,
                 outcome.status, outcome.output.c_str());
    for (const Call& call : outcome.calls)
        std::fprintf(stderr, "  %s %s %u\n", call.service.c_str(), call.name.c_str(),
                     call.injected);
    std::abort();
}

const File* Get(const Directory& directory, const char* name) {
    auto found = directory.find(name);
    return found == directory.end() ? nullptr : found->second.get();
}

bool Same(const File* a, const File* b) {
    if (a == nullptr || b == nullptr)
        return a == b;
    return *a == *b;
}

bool HoldsBytes(const File* file, const std::vector<uint8_t>& bytes) {
    return file != nullptr && !file->directory && file->length == bytes.size() &&
           file->bytes == bytes;
}

bool IsCompleteNewRecord(const File* file) {
    return file != nullptr && !file->directory && file->length == file->bytes.size() &&
           promise::IsCompleteNewRecord(file->bytes.data(), file->bytes.size());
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
    return shape;
}

void Fill(FuzzedDataProvider& in, const Shape& shape) {
    if (shape.file == nullptr || shape.file->directory)
        return;
    File& file = *shape.file;
    uint64_t stored = std::min<uint64_t>(file.length, 65536);
    file.bytes = in.ConsumeBytes<uint8_t>(shape.given);
    for (size_t i = file.bytes.size(); i < stored; ++i)
        file.bytes.push_back(static_cast<uint8_t>(i * 7 + 3));
    if (shape.fingerprint && stored >= 14) {
        file.bytes[10] = 3;
        file.bytes[11] = 'Q';
        file.bytes[12] = 'X';
        file.bytes[13] = 'J';
    }
}

uint16_t Failure(FuzzedDataProvider& in) {
    return kFailures[in.ConsumeIntegralInRange<size_t>(0, std::size(kFailures) - 1)];
}

Plan MakePlan(FuzzedDataProvider& in) {
    Plan plan;
    plan.stdoutIsDevice = in.ConsumeBool();
    plan.noLinks = in.ConsumeBool();
    // As on DOS: no second names, and no name replaced in one step.
    plan.noReplace = plan.noLinks && in.ConsumeBool();
    plan.noLinks = plan.noLinks || plan.noReplace;
    // As on NFS, or a FUSE mount: names replaced, but never swapped.
    plan.noExchange = !plan.noReplace && in.ConsumeBool();
    plan.time = TimeOfDay{
        in.ConsumeIntegralInRange<uint8_t>(0, 23), in.ConsumeIntegralInRange<uint8_t>(0, 59),
        in.ConsumeIntegralInRange<uint8_t>(0, 59), in.ConsumeIntegralInRange<uint8_t>(0, 99)};
    int failures = in.ConsumeIntegralInRange<int>(0, 3);
    for (int i = 0; i < failures; ++i)
        plan.failAt[in.ConsumeIntegralInRange<long>(1, 90)] = Failure(in);
    if (in.ConsumeIntegralInRange<int>(0, 3) == 0) {
        plan.failFrom = in.ConsumeIntegralInRange<long>(1, 90);
        plan.failFromWith = Failure(in);
    }
    if (in.ConsumeIntegralInRange<int>(0, 3) == 0)
        plan.interruptAt = in.ConsumeIntegralInRange<long>(1, 90);
    return plan;
}

// The new record took the name VANTOREL.CFG, and afterwards the directory
// could not be written to the disk or a console write failed: the upgrade
// is complete, but the run could not say so.
bool CompleteButUnsaid(const Outcome& outcome) {
    bool inPlace = false;
    for (const Call& call : outcome.calls) {
        if ((call.service == "rename" || call.service == "replace" || call.service == "exchange") &&
            call.name == std::string(kNew) + ">" + kConfig && call.injected == 0)
            inPlace = true;
        // A failed swap back, or the check that the swap took out the old
        // file, undoes the swap.
        if (call.service == "exchange" && call.name == std::string(kConfig) + ">" + kNew &&
            call.injected == 0)
            inPlace = false;
        if (inPlace &&
            (call.service == "stdout" || call.service == "flushdir" || call.service == "delete" ||
             call.service == "exchange") &&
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

// The earlier VANTOREL.OLD was replaced by the kept old file at the commit.
bool BackupReplaced(const Outcome& outcome) {
    for (const Call& call : outcome.calls) {
        if (call.service == "replace" && call.name == std::string(kKept) + ">" + kOld &&
            call.injected == 0)
            return true;
    }
    return false;
}

// `replaceWorks`: a name can be replaced in one step, so the old file stays
// VANTOREL.CFG throughout and may never go missing, and an earlier
// VANTOREL.OLD stays until the commit.
void Check(const Directory& before, const Directory& after, const Outcome& outcome,
           const File* reference, bool interrupted, bool replaceWorks) {
    if (outcome.status < 0)
        Broken("the run did not end", outcome);
    if (!Same(Get(before, kTemplate), Get(after, kTemplate)))
        Broken("UPGRADE.CFG changed", outcome);
    const File* original = Get(before, kConfig);
    for (const auto& entry : after) {
        if (before.count(entry.first) != 0 || entry.first == kConfig || entry.first == kOld ||
            entry.first == kNew)
            continue;
        // A kept old file (or a part of its copy) whose removal was failed,
        // or one kept because the old name could not be shown to hold the
        // old file still.
        if (entry.first == kKept && outcome.status != 0 &&
            (outcome.Injected("delete", kKept) ||
             (original != nullptr && HoldsBytes(entry.second.get(), original->bytes))))
            continue;
        // The earlier backup, swapped out of VANTOREL.OLD by a commit whose
        // swap back was failed, or that was left complete when the swap of
        // the new record could not be taken back.
        if (entry.first == kKept && outcome.status != 0 &&
            (outcome.Injected("exchange", std::string(kOld) + ">" + kKept) ||
             outcome.Injected("exchange", std::string(kConfig) + ">" + kNew)))
            continue;
        Broken("a file was left behind", outcome);
    }
    if (Get(after, kNew) != nullptr && !Same(Get(before, kNew), Get(after, kNew)) &&
        !outcome.Injected("delete", kNew) &&
        !outcome.Injected("exchange", std::string(kConfig) + ">" + kNew))
        Broken("VANTOREL.NEW was left behind", outcome);

    const File* configBefore = Get(before, kConfig);
    const File* configAfter = Get(after, kConfig);
    const File* oldAfter = Get(after, kOld);
    bool console = outcome.ConsoleFailed();
    int status = outcome.status;

    if (Same(configBefore, configAfter)) {
        if (status == 0) {
            if (!console && !OwnStop(outcome.output, configBefore))
                Broken("status 0 without a stop message", outcome);
            if (!Same(Get(before, kOld), oldAfter))
                Broken("a stop with status 0 changed files", outcome);
        } else if (!console && status != 255 && !promise::ReportMatches(outcome.output, status)) {
            Broken("non-zero status without its report", outcome);
        }
        if (replaceWorks && !BackupReplaced(outcome) &&
            !outcome.Injected("exchange", std::string(kOld) + ">" + kKept) &&
            Get(before, kOld) != nullptr && !Same(Get(before, kOld), oldAfter))
            Broken("a run that did not complete lost the earlier VANTOREL.OLD", outcome);
        return;
    }
    if (reference != nullptr && IsCompleteNewRecord(configAfter) && *configAfter == *reference) {
        if (configBefore == nullptr || !HoldsBytes(oldAfter, configBefore->bytes))
            Broken("the new record is in place but VANTOREL.OLD is not the old file", outcome);
        if (status != 0 && !CompleteButUnsaid(outcome) && !(status == 255 && interrupted))
            Broken("complete upgrade with a non-zero status", outcome);
        return;
    }
    if (!replaceWorks && outcome.Injected("rename", std::string(kOld) + ">" + kConfig) &&
        configAfter == nullptr && configBefore != nullptr &&
        HoldsBytes(oldAfter, configBefore->bytes) && status != 0)
        return;  // the restoring rename itself was failed
    Broken("VANTOREL.CFG is neither the old file nor the complete new record", outcome);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    Plan plan = MakePlan(in);
    Shape shapes[] = {MakeShape(in, 16777, true), MakeShape(in, 21482, false),
                      MakeShape(in, 40, false), MakeShape(in, 100, false)};
    const char* const names[] = {kConfig, kTemplate, kOld, kNew};
    if (in.ConsumeIntegralInRange<int>(0, 3) != 0)
        shapes[3].file = nullptr;  // seldom a VANTOREL.NEW
    Directory before;
    for (int i = 0; i < 4; ++i) {
        Fill(in, shapes[i]);
        if (shapes[i].file != nullptr)
            before[names[i]] = shapes[i].file;
    }

    // The same inputs without failures give the reference new record.
    Plan clean;
    clean.stdoutIsDevice = plan.stdoutIsDevice;
    clean.noLinks = plan.noLinks;
    clean.noReplace = plan.noReplace;
    clean.noExchange = plan.noExchange;
    clean.time = plan.time;
    Directory cleanDirectory = Copy(before);
    Outcome cleanOutcome = RunProgram(cleanDirectory, clean);
    const File* reference = cleanOutcome.status == 0 ? Get(cleanDirectory, kConfig) : nullptr;
    Check(before, cleanDirectory, cleanOutcome, reference, false, !plan.noReplace);

    Directory after = Copy(before);
    Outcome outcome = RunProgram(after, plan);
    Check(before, after, outcome, reference, plan.interruptAt != 0, !plan.noReplace);
    return 0;
}
