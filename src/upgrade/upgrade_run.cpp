// SPDX-FileCopyrightText: 2026 the 151TO300 authors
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
#include "upgrade/config_replacement.h"
#include "upgrade/file_names.h"
#include "upgrade/report_locations.h"
#include "upgrade/same_text.h"
#include "version.h"

namespace {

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
    "First run VANTOREL /UPG, which writes UPGRADE.CFG (the 3.00 defaults); then",
    "run this program without options in the application's directory. It reads",
    "VANTOREL.CFG and UPGRADE.CFG and keeps the old file as VANTOREL.OLD. Only",
    "its closing line, \"When you have upgraded, ...\", means the upgrade is done.",
    "  /?  -?  -h  --help   this text          --version   the version",
    VANTOREL_MANUAL_LINE,
};
// What --version prints, in the GNU form: name and version, copyright, licence.
constexpr char kNameAndVersion[] = "151TO300 " VANTOREL_VERSION;
constexpr const char* kVersion[] = {kNameAndVersion, VANTOREL_COPYRIGHT, VANTOREL_LICENCE_LINE};

// The status with which a run ends, having written nothing, when standard
// output is one of its files: that file is open for writing elsewhere (by
// the shell, for this program's output), which is what DOS and Windows
// report as a sharing violation when the run opens it to read.
constexpr uint16_t kOutputIsOneOfTheFiles = dos_error::kSharingViolation;

// Where the runtime error report places a failure that a check of the run
// found.
constexpr CodeLocation At(RunCheck check) {
    return LocationOf(check);
}

// A failure while files change: the number, and the check that found it.
struct ChangeFailure {
    uint16_t number = 0;
    RunCheck check = RunCheck::kHoldGuard;

    constexpr ChangeFailure() = default;
    constexpr ChangeFailure(uint16_t failed, RunCheck foundBy) : number(failed), check(foundBy) {}
    constexpr ChangeFailure(ReplacementResult unit) : number(unit.number), check(unit.check) {}
    constexpr explicit operator bool() const { return number != 0; }
};

// The two records live for the whole process; they are too large for the
// DOS stack.
ConfigRecord151 gOldRecord;
ConfigRecord300 gNewRecord;

// The run's output goes to the console only while no failure is pending,
// and a failed delivery becomes pending in turn: a message after a failure
// is never shown, and the next check reports the earlier failure.
template <typename Write>
void Show(Write write) {
    if (PendingIoResult == 0)
        StoreIoResult(write().number);
}

void ShowLine(const char* message) {
    Show([message] { return WriteText(message); });
    Show([] { return EndLine(); });
}

void Print(const char* message, CodeLocation where) {
    ShowLine(message);
    CheckIo(where);
}

// --help and its DOS spellings print the usage, --version the version;
// both end the run at once, having opened no file. Every other argument is
// ignored, so that scripts that pass some keep working.
void AnswerOptions(int argumentCount, const char* const* arguments) {
    for (int i = 1; i < argumentCount; ++i) {
        const char* argument = arguments[i];
        if (SameText(argument, "--help") || SameText(argument, "-h") || SameText(argument, "-?") ||
            SameText(argument, "/?")) {
            for (const char* line : kUsage) Print(line, At(RunCheck::kUsage));
            EndRun(0);
        }
        if (SameText(argument, "--version")) {
            for (const char* line : kVersion) Print(line, At(RunCheck::kVersion));
            EndRun(0);
        }
    }
}

// Opens an existing file of the run, unless its name was refused; either
// way, a failure is pending afterwards.
void OpenUnlessRefused(RecordFile& file, const char* name, uint16_t refused, uint16_t size) {
    file.Bind(name);
    if (refused != 0)
        return StoreIoResult(refused);
    file.OpenExisting(size, kReadDenyWrite);
}

// Gives a record that is to be scrambled its seed from the clock and its
// scrambled body, then the checksum over the bytes exactly as they are
// written. Done before the first file changes, because reading the clock
// may wait on the system (the local time zone comes from a file).
void SealNewRecord(ConfigRecord300& record) {
    if (ScrambleFlag(record) != 0) {
        TimeOfDay now;
        OsTimeOfDay(&now);
        ScrambleRecord300(record,
                          NewSeedFromTime(now.hours, now.minutes, now.seconds, now.hundredths));
    }
    StoreRecordChecksum(record);
}

// From the claim on, a failed claim among them, every failure ends the
// run here: the replacement puts back what it changed and lets go of what
// it held, and the run then says what went wrong where it was found.
[[noreturn]] void StopTheChange(ConfigReplacement& replacement, ChangeFailure failure) {
    replacement.Stop();
    if (failure.check == RunCheck::kKeepOld) {
        // Nothing has changed: the old file is still VANTOREL.CFG.
        Print(kRenameFailed, At(RunCheck::kKeepOld));
        EndRun(static_cast<uint8_t>(failure.number));
    }
    RuntimeErrorStop(failure.number, At(failure.check));
}

// A message while files change: its failure is the change's to stop.
ChangeFailure Announce(const char* message, RunCheck check) {
    ShowLine(message);
    return ChangeFailure{TakeIoResult(), check};
}

}  // namespace

void UpgradeRun(int argumentCount, const char* const* arguments) {
    // The files, as found in the current directory. The new record is
    // written under the name `fresh` first and takes the configuration's
    // name only once it is complete on the disk.
    FileNames names;
    FindFileNames(&names);
    // Standard output appended to one of the files would put the run's
    // messages into the configuration or the template, or into a file that
    // the run removes. Nothing is written before this, so that not a byte of
    // the output, not even the usage, lands in one of them.
    if (names.outputIsOneOfThem)
        EndRun(kOutputIsOneOfTheFiles);
    AnswerOptions(argumentCount, arguments);
    // A directory that could not be listed, for any reason but that it may
    // not be read, could hold the files under names in another case that
    // the run did not see: it would make a second VANTOREL.OLD beside an
    // earlier one. The run stops before it opens a file, once the answers
    // that open none are given.
    if (names.listingFailed != 0)
        RuntimeErrorStop(names.listingFailed, At(RunCheck::kFindNames));

    // The banner is not checked: a failure to show it is dropped here, so
    // that the next step reports only its own.
    ShowLine(kBanner);
    TakeIoResult();

    // Both records start zeroed, as all static storage does: the loader
    // clears it, and on DOS the start-up.

    // The old file must exist and be exactly one 1.51 record long.
    RecordFile probe;
    OpenUnlessRefused(probe, names.config(), names[FileRole::kConfig].refused, 1);
    if (TakeIoResult() != 0) {
        Print(kNotFound, At(RunCheck::kNotFound));
        EndRun(0);
    }
    uint64_t length = probe.RecordCount();
    CheckIo(At(RunCheck::kLength));
    if (length != kRecord151Size) {
        Show([] { return WriteText(kWrongLength); });
        Show([length] { return WriteNumber(static_cast<int64_t>(length)); });
        Show([] { return EndLine(); });
        CheckIo(At(RunCheck::kWrongLength));
        EndRun(0);
    }
    FileStamp measured;
    probe.Stamp(&measured);
    CheckIo(At(RunCheck::kStampMeasured));
    probe.Close();
    CheckIo(At(RunCheck::kCloseProbe));

    RecordFile oldReader;
    oldReader.Bind(names.config());
    oldReader.OpenExisting(kRecord151Size, kReadDenyWrite);
    if (TakeIoResult() != 0) {
        Print(kCannotRead, At(RunCheck::kCannotRead));
        EndRun(0);
    }
    Print(kReadingOld, At(RunCheck::kAnnounceReading));
    // A failure of these shows at the next message. The stamp is what
    // tells, before the first change, that the file is still this one.
    oldReader.ReadRecord(gOldRecord.bytes);
    FileStamp asRead;
    oldReader.Stamp(&asRead);
    oldReader.Close();

    if (!FingerprintMatches(gOldRecord))
        Print(kFingerprintMismatch, At(RunCheck::kFingerprint));
    if (ScrambleFlag(gOldRecord) != 0) {
        Print(kDecrypting, At(RunCheck::kAnnounceDecrypt));
        UnscrambleRecord151(gOldRecord);
    }

    Print(kReadingDefaults, At(RunCheck::kAnnounceDefaults));
    RecordFile templateFile;
    OpenUnlessRefused(templateFile, names.templ(), names[FileRole::kTemplate].refused,
                      kRecord300Size);
    if (TakeIoResult() != 0) {
        Print(kNoTemplate, At(RunCheck::kNoTemplate));
        EndRun(0);
    }
    templateFile.ReadRecord(gNewRecord.bytes);
    CheckIo(At(RunCheck::kReadTemplate));
    templateFile.Close();
    CheckIo(At(RunCheck::kCloseTemplate));

    Print(kConverting, At(RunCheck::kConvert));
    CarryOverHeader(gOldRecord, gNewRecord);
    ApplyFieldMap(gOldRecord, gNewRecord);
    SealNewRecord(gNewRecord);

    // The files change from here on, as the replacement's states say, and
    // every step of it is taken only when the one before succeeded.
    ConfigReplacement replacement(names);
    ChangeFailure failure = replacement.Claim(measured, asRead, names.ChangeRefused());
    if (!failure)
        failure = Announce(kRenaming, RunCheck::kAnnounceRename);
    if (!failure)
        failure = replacement.KeepOld(gNewRecord.bytes, kRecord300Size);
    if (!failure)
        failure = Announce(kSaving, RunCheck::kAnnounceSaving);
    if (!failure)
        failure = replacement.WriteNew(gNewRecord.bytes, kRecord300Size);
    if (!failure)
        failure = replacement.Commit();
    // The upgrade is complete on the disk before the closing hint says so.
    // Should the directory not reach it, the files are complete all the
    // same, but the run must not claim what a power cut could undo.
    if (!failure)
        failure = replacement.MakeDurable();
    if (!failure)
        failure = replacement.Release();
    if (failure)
        StopTheChange(replacement, failure);

    Print(kClosingHint, At(RunCheck::kCloseWithHint));
    EndRun(0);
}
