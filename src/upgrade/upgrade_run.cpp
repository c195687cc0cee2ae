// SPDX-License-Identifier: MIT
#include "upgrade/upgrade_run.h"

#include "platform/console.h"
#include "platform/os.h"
#include "platform/process.h"
#include "platform/record_file.h"
#include "protect/checksum.h"
#include "protect/keystream.h"
#include "records/field_map.h"
#include "records/record.h"
#include "upgrade/file_names.h"

namespace {

// The four files, as found in the current directory. The new record is
// written under the name `fresh` first and takes the configuration's name
// only once it is complete on the disk.
FoundFileNames gFound;
const FileNames& gNames = gFound.names;

constexpr char kBanner[] = "\n\nVantorel configfile updater from version 1.51 -> 3.00\n";
constexpr char kNotFound[] = "VANTOREL.CFG could not be found";
constexpr char kWrongLength[] = "a Vantorel 1.51 .CFG file is 16777 bytes long, yours : ";
constexpr char kCannotRead[] = "Could not read VANTOREL.CFG";
constexpr char kReadingOld[] = "Reading old CFG";
constexpr char kFingerprintMismatch[] = "Finger print mismatch, trying anyway";
constexpr char kDecrypting[] = "Decrypting old configfile";
constexpr char kReadingDefaults[] = "Reading defaults";
constexpr char kNoTemplate[] = "Run VANTOREL /UPG first";
constexpr char kConverting[] = "Converting";
constexpr char kRenaming[] = "Renaming VANTOREL.CFG -=> VANTOREL.OLD";
constexpr char kRenameFailed[] = "Error renaming old config";
constexpr char kSaving[] = "Saving new config file";
constexpr char kClosingHint[] = "When you have upgraded, delete UPGRADE.BAT and 151TO300.EXE\n";

// What --help and its DOS spellings print.
constexpr const char* kUsage[] = {
    "151TO300 " VANTOREL_VERSION " upgrades a Vantorel 1.51 configuration to the 3.00 format.",
    "Run it without options in the application's directory: it reads",
    "VANTOREL.CFG and UPGRADE.CFG, keeps the old file as VANTOREL.OLD and",
    "writes the new VANTOREL.CFG (by way of VANTOREL.NEW).",
    "  /?  -?  -h  --help   this text          --version   the version",
    "Manual: man 151to300, or README.TXT beside 151TO300.EXE.",
};
constexpr char kVersion[] = "151TO300 " VANTOREL_VERSION;

// Existing files are opened read-only, deny-write, not inherited.
constexpr uint8_t kReadDenyWrite =
    open_mode::kAccessRead | open_mode::kShareDenyWrite | open_mode::kNoInherit;
// The template is held this way while files change: no other run can open
// it meanwhile, so only one run at a time gets as far as changing files.
constexpr uint8_t kReadDenyAll =
    open_mode::kAccessRead | open_mode::kShareDenyAll | open_mode::kNoInherit;

// The number with which a run stops when VANTOREL.CFG is no longer the file
// it read: DOS "sharing violation", another process is at work on it.
constexpr uint16_t kChangedMeanwhile = dos_error::kSharingViolation;
// The status with which a run ends, having written nothing, when standard
// output is one of its files: that file is open for writing elsewhere (by
// the shell, for this program's output), which is what DOS and Windows
// report as a sharing violation when the run opens it to read.
constexpr uint16_t kOutputIsOneOfTheFiles = dos_error::kSharingViolation;

// Where each checked step reports from: the step's number, then a count
// within the step.
constexpr CodeLocation At(uint16_t step, uint16_t index) {
    return CodeLocation{step, index};
}

// The two records and the three files live for the whole process.
ConfigRecord151 gOldRecord;
ConfigRecord300 gNewRecord;
RecordFile gProbe;
RecordFile gOldReader;
RecordFile gTemplateFile;
RecordFile gGuard;
// VANTOREL.CFG as it was when the old record was read from it.
FileStamp gOldStamp;
// VANTOREL.CFG as it was when its length was found right. The file is
// opened again to be read; should another file have taken its name in
// between, the two stamps differ.
FileStamp gProbedStamp;

void Print(const char* message, CodeLocation where) {
    WriteText(message);
    EndLine();
    CheckIo(where);
}

bool SameStamp(const FileStamp& a, const FileStamp& b) {
    for (uint16_t i = 0; i < sizeof a.bytes; ++i) {
        if (a.bytes[i] != b.bytes[i])
            return false;
    }
    return true;
}

// Before the first file changes: keeps other runs out until this one ends,
// then makes sure that VANTOREL.CFG is still the file that was read,
// unchanged, and that the file read was the one whose length was checked
// (another run may have put its new record in place between the two
// opens). If another run upgraded or moved it meanwhile, this run stops
// with the runtime error report and changes nothing.
void ClaimFiles() {
    gGuard.Bind(gNames.templ);
    gGuard.OpenExisting(1, kReadDenyAll);
    CheckIo(At(0x10, 1));

    gProbe.Bind(gNames.config);
    gProbe.OpenExisting(1);
    CheckIo(At(0x10, 2));
    FileStamp now;
    gProbe.Stamp(&now);
    CheckIo(At(0x10, 3));
    gProbe.Close();
    CheckIo(At(0x10, 4));
    if (!SameStamp(now, gOldStamp) || !SameStamp(gOldStamp, gProbedStamp))
        RuntimeErrorStop(kChangedMeanwhile, At(0x10, 5));
    // A name to be replaced or created that more than one entry answers to:
    // nothing has changed yet, and nothing will.
    StoreIoResult(gFound.oldRefused);
    StoreIoResult(gFound.freshRefused);
    CheckIo(At(0x10, 6));
}

// Opens an existing file of the run, unless its name was refused; either
// way, a failure is pending afterwards.
void OpenUnlessRefused(RecordFile& file, const char* name, uint16_t refused, uint16_t size) {
    file.Bind(name);
    if (refused != 0)
        return StoreIoResult(refused);
    file.OpenExisting(size);
}

bool SameText(const char* a, const char* b) {
    for (; *a != '\0' && *a == *b; ++a, ++b) {
    }
    return *a == *b;
}

// Standard output appended to one of the four files would put the run's
// messages into the configuration or the template, or into a file that the
// run removes. Checked before anything is written.
bool OutputIsOneOfTheFiles() {
    return OsStdoutIsFile(kDosFileNames.config) || OsStdoutIsFile(kDosFileNames.templ) ||
           OsStdoutIsFile(kDosFileNames.old) || OsStdoutIsFile(kDosFileNames.fresh);
}

// --help and its DOS spellings print the usage, --version the version;
// both end the run at once, having opened no file. Every other argument is
// ignored, so that scripts that pass some keep working.
void AnswerOptions(int argumentCount, const char* const* arguments) {
    for (int i = 1; i < argumentCount; ++i) {
        const char* argument = arguments[i];
        if (SameText(argument, "--help") || SameText(argument, "-h") || SameText(argument, "-?") ||
            SameText(argument, "/?")) {
            for (const char* line : kUsage) Print(line, At(0x01, 1));
            EndRun(0);
        }
        if (SameText(argument, "--version")) {
            Print(kVersion, At(0x01, 2));
            EndRun(0);
        }
    }
}

// Puts the old file back under its own name, after the rename of the old
// configuration succeeded but the new one could not be put in its place.
void UndoRename() {
    gOldReader.RenameTo(gNames.config);
    TakeIoResult();
}

// CheckIo for the steps between the rename and the commit of the new file:
// before the process ends, the old file gets its name back.
void CheckIoUndoingRename(CodeLocation where) {
    if (PendingIoResult == 0)
        return;
    uint16_t failure = TakeIoResult();
    UndoRename();
    RuntimeErrorStop(failure, where);
}

// Writes the new record to VANTOREL.NEW, flushes it to the disk and renames
// it to VANTOREL.CFG. Returns 0, or the number of the first failure, in
// which case the new file is removed again.
uint16_t SaveNewConfig() {
    RecordFile& file = gTemplateFile;
    file.Bind(gNames.staleFresh);
    file.Erase();  // left by an interrupted run; a link is removed, not followed
    TakeIoResult();
    file.Bind(gNames.fresh);
    file.CreateNew(kRecord300Size);
    uint16_t failure = TakeIoResult();
    if (failure != 0)
        return failure;
    file.WriteRecord(gNewRecord.bytes);
    failure = TakeIoResult();
    if (failure == 0) {
        file.Commit();
        failure = TakeIoResult();
    }
    file.Close();
    uint16_t closeFailure = TakeIoResult();
    if (failure == 0)
        failure = closeFailure;
    if (failure == 0) {
        file.RenameTo(gNames.config);
        failure = TakeIoResult();
    }
    if (failure != 0) {
        file.Erase();
        TakeIoResult();
    }
    return failure;
}

}  // namespace

void UpgradeRun(int argumentCount, const char* const* arguments) {
    // Nothing is written before this, so that not a byte of the output, not
    // even the usage, lands in one of the files.
    if (OutputIsOneOfTheFiles())
        EndRun(kOutputIsOneOfTheFiles);
    AnswerOptions(argumentCount, arguments);
    FindFileNames(&gFound);

    // 1. Existing files are opened read-only, deny-write, not inherited.
    FileOpenMode = kReadDenyWrite;

    // 2. The banner. It is not checked: a failure to show it is dropped
    // here, so that the next step reports only its own.
    WriteText(kBanner);
    EndLine();
    TakeIoResult();

    // 3. Both records start zeroed, as all static storage does: the loader
    // clears it, and on DOS the start-up.

    // 4. Probe: the old file must exist ...
    OpenUnlessRefused(gProbe, gNames.config, gFound.configRefused, 1);
    if (TakeIoResult() != 0) {
        Print(kNotFound, At(0x04, 1));
        EndRun(0);
    }

    // 5. ... and be exactly one 1.51 record long.
    uint64_t length = gProbe.RecordCount();
    CheckIo(At(0x05, 1));
    if (length != kRecord151Size) {
        WriteText(kWrongLength);
        WriteNumber(static_cast<int64_t>(length));
        EndLine();
        CheckIo(At(0x05, 2));
        EndRun(0);
    }

    // 6.
    gProbe.Stamp(&gProbedStamp);
    gProbe.Close();
    CheckIo(At(0x06, 1));

    // 7. Old reader.
    gOldReader.Bind(gNames.config);
    gOldReader.OpenExisting(kRecord151Size);
    if (TakeIoResult() != 0) {
        Print(kCannotRead, At(0x07, 1));
        EndRun(0);
    }

    // 8.
    Print(kReadingOld, At(0x08, 1));

    // 9. A failure here shows at the next message.
    gOldReader.ReadRecord(gOldRecord.bytes);
    gOldReader.Stamp(&gOldStamp);
    gOldReader.Close();

    // 10.
    if (!FingerprintMatches(gOldRecord))
        Print(kFingerprintMismatch, At(0x0A, 1));

    // 11.
    if (ScrambleFlag(gOldRecord) != 0) {
        Print(kDecrypting, At(0x0B, 1));
        UnscrambleRecord151(gOldRecord);
    }

    // 12.
    Print(kReadingDefaults, At(0x0C, 1));

    // 13. Template file.
    OpenUnlessRefused(gTemplateFile, gNames.templ, gFound.templRefused, kRecord300Size);
    if (TakeIoResult() != 0) {
        Print(kNoTemplate, At(0x0D, 1));
        EndRun(0);
    }

    // 14.
    gTemplateFile.ReadRecord(gNewRecord.bytes);
    CheckIo(At(0x0E, 1));
    gTemplateFile.Close();
    CheckIo(At(0x0E, 2));

    // 15, 16.
    Print(kConverting, At(0x0F, 1));
    CarryOverHeader(gOldRecord, gNewRecord);
    ApplyFieldMap(gOldRecord, gNewRecord);
    ClaimFiles();

    // From here until the new file is in place or the old one is back, an
    // interrupt waits, so that VANTOREL.CFG is never missing afterwards.
    HoldInterrupts();

    // 17. A missing VANTOREL.OLD is no failure.
    gProbe.Bind(gNames.staleOld);
    gProbe.Erase();
    TakeIoResult();

    // 18.
    Print(kRenaming, At(0x12, 1));

    // 19. Without the rename nothing is written: the old file must survive.
    gOldReader.RenameTo(gNames.old);
    if (uint16_t failure = TakeIoResult()) {
        Print(kRenameFailed, At(0x13, 1));
        EndRun(static_cast<uint8_t>(failure));
    }

    // 20.
    WriteText(kSaving);
    EndLine();
    CheckIoUndoingRename(At(0x14, 1));

    // 21, 22. The checksum covers the bytes exactly as they are written.
    if (ScrambleFlag(gNewRecord) != 0) {
        TimeOfDay now;
        OsTimeOfDay(&now);
        ScrambleRecord300(gNewRecord,
                          NewSeedFromTime(now.hours, now.minutes, now.seconds, now.hundredths));
    }
    StoreRecordChecksum(gNewRecord);

    // 23.
    if (uint16_t failure = SaveNewConfig()) {
        UndoRename();
        RuntimeErrorStop(failure, At(0x17, 1));
    }
    gGuard.Close();  // read only: a failure here changes nothing
    TakeIoResult();
    ReleaseInterrupts();

    // 24, 25.
    Print(kClosingHint, At(0x18, 1));
    EndRun(0);
}
