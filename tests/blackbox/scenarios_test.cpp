// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// The upgrade program from outside: each scenario prepares a fresh scratch
// directory, runs the program there through every runner, and checks its
// standard output byte for byte, its exit status and every file it leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "conditions.h"
#include "dosbox_session.h"
#include "file_names.h"
#include "fixtures.h"
#include "program_runner.h"

namespace blackbox {
namespace {

using file_names::kConfig;
using file_names::kNew;
using file_names::kOld;
using file_names::kTemplate;

// The program's lines, as the user sees them (line ends added below).
constexpr char kBanner[] = "\n\nVantorel configfile updater from version 1.51 -> 3.00\n";
constexpr char kNotFound[] = "VANTOREL.CFG could not be found";
constexpr char kLength[] = "a Vantorel 1.51 .CFG file is 16777 bytes long, yours : ";
constexpr char kReadingOld[] = "Reading old CFG";
constexpr char kMismatch[] = "Finger print mismatch, trying anyway";
constexpr char kDecrypting[] = "Decrypting old configfile";
constexpr char kReadingDefaults[] = "Reading defaults";
constexpr char kNoTemplate[] = "Run VANTOREL /UPG first";
constexpr char kConverting[] = "Converting";
constexpr char kRenaming[] = "Renaming VANTOREL.CFG -=> VANTOREL.OLD";
constexpr char kRenameFailed[] = "Error renaming old config";
constexpr char kSaving[] = "Saving new config file";
constexpr char kClosingHint[] = "When you have upgraded, delete UPGRADE.BAT and 151TO300.EXE\n";
// Stands in a scenario's lines for the help text's last line, which is the
// runner's system's (ProgramRunner::ManualLine).
constexpr char kManualLinePlaceholder[] = "<the system's manual line>";
const std::vector<std::string> kUsage = {
    "151TO300 " VANTOREL_VERSION " upgrades a Vantorel 1.51 configuration to the 3.00 format.",
    "First run VANTOREL /UPG, which writes UPGRADE.CFG (the 3.00 defaults); then",
    "run this program without options in the application's directory. It reads",
    "VANTOREL.CFG and UPGRADE.CFG and keeps the old file as VANTOREL.OLD. Only",
    "its closing line, \"When you have upgraded, ...\", means the upgrade is done.",
    "  /?  -?  -h  --help   this text          --version   the version",
    kManualLinePlaceholder,
};

// The time of day of every run whose clock can be set, and the seed that
// a scrambled record then gets.
constexpr char kTimeOfDay[] = "13:47:22.91";
constexpr uint8_t kSeedAtTimeOfDay[4] = {0x0B, 0x44, 0x00, 0x00};

// 4 GiB + 16,777: a count of 32 bits would wrap to the proper length.
constexpr uint64_t kHugeLength = (uint64_t{1} << 32) + kOldSize;

// What the run leaves in the directory.
enum class Files {
    kUnchanged,  // every entry exactly as before the run
    kUpgraded,   // new VANTOREL.CFG, the old bytes as VANTOREL.OLD, the rest as before
};

struct Scenario {
    const char* name;
    void (*arrange)(ScratchDirectory&);
    std::vector<Need> needs = {};
    OutputTarget output = OutputTarget::kPipe;
    // The lines after the banner, without their CR LF.
    std::vector<std::string> lines = {};
    // The number of the runtime error report that follows them, or 0, and
    // where the report places it ("SSSS:OOOO", as the manual's table has it).
    int runtimeError = 0;
    const char* location = nullptr;
    int exitStatus = 0;
    Files files = Files::kUnchanged;
    unsigned long long fileSizeLimit = 0;
    std::vector<std::string> arguments = {};
    // For OutputTarget::kAppend: the file in the directory that standard
    // output is appended to.
    const char* appendTo = nullptr;
    bool failFirstWrite = false;
    // False when the output does not begin with the banner.
    bool banner = true;
    // For Files::kUpgraded: the names under which the run finds the two
    // inputs and leaves the old file.
    const char* config = kConfig;
    const char* templ = kTemplate;
    const char* old = kOld;
};

// Arrangements: what a scenario puts into the scratch directory before the
// run. Each is a function of its own, or steps taken in turn, and the table
// below names them.
template <void (*... kSteps)(ScratchDirectory&)>
void Steps(ScratchDirectory& dir) {
    (kSteps(dir), ...);
}

// Other names that the run may find, and takes for its own.
constexpr char kLowerConfig[] = "vantorel.cfg";
constexpr char kLowerOld[] = "vantorel.old";
constexpr char kLowerNew[] = "vantorel.new";
constexpr char kMixedTemplate[] = "Upgrade.cfg";
constexpr char kMixedNew[] = "VANTOREL.new";

void PlainConfig(ScratchDirectory& dir) {
    dir.Write(kConfig, OldRecord({}));
}
void PlainTemplate(ScratchDirectory& dir) {
    dir.Write(kTemplate, TemplateRecord());
}
void PlainInputs(ScratchDirectory& dir) {
    PlainConfig(dir);
    PlainTemplate(dir);
}
void ScrambledInputs(ScratchDirectory& dir) {
    OldRecordHeader header;
    header.scrambleFlag = 0x80;
    dir.Write(kConfig, OldRecord(header));
    PlainTemplate(dir);
}

// A name taken by an empty file, a directory, a FIFO, or a file whose
// writer holds a lock on it.
template <const char* kName>
void EmptyFile(ScratchDirectory& dir) {
    dir.Write(kName, {});
}
template <const char* kName>
void Directory(ScratchDirectory& dir) {
    dir.MakeDirectory(kName);
}
template <const char* kName>
void Fifo(ScratchDirectory& dir) {
    dir.MakeFifo(kName);
}
template <const char* kName>
void WriteLocked(ScratchDirectory& dir) {
    dir.HoldForeignWriteLock(kName);
}
// `size` bytes of `fill` under a name: left over, stale, or in the way.
template <const char* kName, size_t kSize, uint8_t kFill>
void Filler(ScratchDirectory& dir) {
    dir.Write(kName, Bytes(kSize, kFill));
}
// The template's record, or a longer or shorter template, under a name.
template <const char* kName, size_t kSize = kNewSize>
void TemplateFile(ScratchDirectory& dir) {
    dir.Write(kName, TemplateRecord(kSize));
}

void ConfigOneByteShort(ScratchDirectory& dir) {
    Bytes old = OldRecord({});
    old.pop_back();
    dir.Write(kConfig, old);
}
void ConfigHugeSparse(ScratchDirectory& dir) {
    dir.MakeSparse(kConfig, kHugeLength, OldRecord({}));
}
// An old record whose fingerprint is not the one 1.51 writes.
void ConfigWithOtherFingerprint(ScratchDirectory& dir) {
    OldRecordHeader header;
    header.fingerprint[3] = 'j';
    dir.Write(kConfig, OldRecord(header));
}
void ScrambledConfigWithOtherFingerprint(ScratchDirectory& dir) {
    OldRecordHeader header;
    header.scrambleFlag = 0x01;  // any non-zero flag, carried as it is
    header.fingerprint[0] = 2;
    dir.Write(kConfig, OldRecord(header));
}
void ConfigInLowerCaseToo(ScratchDirectory& dir) {
    dir.Write(kLowerConfig, OldRecord({}));
}
void OldDirectoryInUse(ScratchDirectory& dir) {
    dir.MakeDirectory(kOld);
    dir.Write(std::string(kOld) + "/KEEP.TXT", Bytes(10, 'k'));
}
void NewLinkedToAFile(ScratchDirectory& dir) {
    dir.Write("TARGET.DAT", Bytes(50, 't'));
    dir.MakeSymlink(kNew, "TARGET.DAT");
}
// Room for both inputs and one more page, not for the new file.
void PlainInputsOnAFullDisk(ScratchDirectory& dir) {
    if (dir.MountSmallVolume(12 * 4096))
        PlainInputs(dir);
}
// Entries for the directory and both inputs, none for a second name of the
// old file nor for a copy of it.
void PlainInputsWithNoEntryToSpare(ScratchDirectory& dir) {
    if (dir.MountSmallVolume(64 * 4096, 3))
        PlainInputs(dir);
}

const std::vector<std::string> kUpToDefaults = {kReadingOld, kReadingDefaults};
const std::vector<std::string> kUpToRename = {kReadingOld, kReadingDefaults, kConverting,
                                              kRenaming};
const std::vector<std::string> kUpToSaving = {kReadingOld, kReadingDefaults, kConverting, kRenaming,
                                              kSaving};
const std::vector<std::string> kCompletePlain = {kReadingOld, kReadingDefaults, kConverting,
                                                 kRenaming,   kSaving,          kClosingHint};
const std::vector<std::string> kCompleteScrambled = {
    kReadingOld, kDecrypting, kReadingDefaults, kConverting, kRenaming, kSaving, kClosingHint};

std::string LengthLine(uint64_t length) {
    return kLength + std::to_string(length);
}

// An installation whose two files carry the given names.
void InstallAs(ScratchDirectory& dir, const char* config, const char* templ, bool scrambled) {
    OldRecordHeader header;
    header.scrambleFlag = scrambled ? 0x80 : 0;
    dir.Write(config, OldRecord(header));
    dir.Write(templ, TemplateRecord());
}

// A request for the usage or the version, which prints it and changes
// nothing.
Scenario AskFor(const char* name, const char* argument, std::vector<std::string> lines) {
    return {.name = name,
            .arrange = PlainInputs,
            .lines = std::move(lines),
            .arguments = {argument},
            .banner = false};
}

// Standard output appended to a file of the installation: nothing is
// written, nothing changes, and the status says so.
Scenario AppendTo(const char* name, void (*arrange)(ScratchDirectory&), const char* file,
                  std::vector<std::string> arguments = {}) {
    return {.name = name,
            .arrange = arrange,
            .needs = {Need::kAppendOutput},
            .output = OutputTarget::kAppend,
            .exitStatus = 32,
            .arguments = std::move(arguments),
            .appendTo = file};
}

void LowerCaseInputs(ScratchDirectory& dir) {
    InstallAs(dir, kLowerConfig, "upgrade.cfg", true);
}
void MixedCaseInstallation(ScratchDirectory& dir) {
    InstallAs(dir, "Vantorel.Cfg", "Upgrade.Cfg", false);
    // Left by a run cut short as it wrote the record: its first bytes.
    Filler<kLowerNew, 4, 0x99>(dir);
}
void LowerCaseInputsOnFatVolume(ScratchDirectory& dir) {
    if (dir.MountFatVolume())
        LowerCaseInputs(dir);
}

const Scenario kScenarios[] = {
    // The old configuration: present, one 1.51 record long, a regular file
    // that nobody is writing.
    {.name = "NoConfig", .arrange = PlainTemplate, .lines = {kNotFound}},
    {.name = "ConfigEmpty",
     .arrange = Steps<EmptyFile<kConfig>, PlainTemplate>,
     .lines = {LengthLine(0)}},
    {.name = "ConfigOneByteShort",
     .arrange = Steps<ConfigOneByteShort, PlainTemplate>,
     .lines = {LengthLine(kOldSize - 1)}},
    {.name = "ConfigAlreadyUpgraded",
     .arrange = Steps<TemplateFile<kConfig>, PlainTemplate>,
     .lines = {LengthLine(kNewSize)}},
    {.name = "ConfigHugeSparse",
     .arrange = Steps<ConfigHugeSparse, PlainTemplate>,
     .needs = {Need::kHugeFile},
     .lines = {LengthLine(kHugeLength)}},
    {.name = "ConfigIsDirectory",
     .arrange = Steps<Directory<kConfig>, PlainTemplate>,
     .lines = {kNotFound}},
    {.name = "ConfigIsFifo",
     .arrange = Steps<Fifo<kConfig>, PlainTemplate>,
     .needs = {Need::kFifo},
     .lines = {kNotFound}},
    {.name = "ConfigWriteLocked",
     .arrange = Steps<PlainInputs, WriteLocked<kConfig>>,
     .needs = {Need::kForeignWriteLock},
     .lines = {kNotFound}},

    // The template: present, at least one 3.00 record long, a regular file
    // that nobody is writing.
    {.name = "TemplateMissing",
     .arrange = PlainConfig,
     .lines = {kReadingOld, kReadingDefaults, kNoTemplate}},
    {.name = "TemplateIsDirectory",
     .arrange = Steps<PlainConfig, Directory<kTemplate>>,
     .lines = {kReadingOld, kReadingDefaults, kNoTemplate}},
    {.name = "TemplateIsFifo",
     .arrange = Steps<PlainConfig, Fifo<kTemplate>>,
     .needs = {Need::kFifo},
     .lines = {kReadingOld, kReadingDefaults, kNoTemplate}},
    {.name = "TemplateWriteLocked",
     .arrange = Steps<PlainInputs, WriteLocked<kTemplate>>,
     .needs = {Need::kForeignWriteLock},
     .lines = {kReadingOld, kReadingDefaults, kNoTemplate}},
    {.name = "TemplateEmpty",
     .arrange = Steps<PlainConfig, EmptyFile<kTemplate>>,
     .lines = kUpToDefaults,
     .runtimeError = 100,
     .location = "000E:0001",
     .exitStatus = 100},
    {.name = "TemplateOneByteShort",
     .arrange = Steps<PlainConfig, TemplateFile<kTemplate, kNewSize - 1>>,
     .lines = kUpToDefaults,
     .runtimeError = 100,
     .location = "000E:0001",
     .exitStatus = 100},
    {.name = "TemplateLonger",
     .arrange = Steps<PlainConfig, TemplateFile<kTemplate, kNewSize + 3000>>,
     .lines = kCompletePlain,
     .files = Files::kUpgraded},

    // Complete runs.
    {.name = "CompletePlain",
     .arrange = PlainInputs,
     .lines = kCompletePlain,
     .files = Files::kUpgraded},
    {.name = "CompleteScrambled",
     .arrange = ScrambledInputs,
     .lines = kCompleteScrambled,
     .files = Files::kUpgraded},
    {.name = "FingerprintMismatch",
     .arrange = Steps<ConfigWithOtherFingerprint, PlainTemplate>,
     .lines = {kReadingOld, kMismatch, kReadingDefaults, kConverting, kRenaming, kSaving,
               kClosingHint},
     .files = Files::kUpgraded},

    {.name = "FingerprintMismatchScrambled",
     .arrange = Steps<ScrambledConfigWithOtherFingerprint, PlainTemplate>,
     .lines = {kReadingOld, kMismatch, kDecrypting, kReadingDefaults, kConverting, kRenaming,
               kSaving, kClosingHint},
     .files = Files::kUpgraded},

    // What stands under the names the run writes.
    {.name = "OldExists",
     .arrange = Steps<PlainInputs, Filler<kOld, 100, 0x77>>,
     .lines = kCompletePlain,
     .files = Files::kUpgraded},
    {.name = "OldIsFifo",
     .arrange = Steps<PlainInputs, Fifo<kOld>>,
     .needs = {Need::kFifo},
     .lines = kCompletePlain,
     .files = Files::kUpgraded},
    {.name = "OldIsEmptyDirectory",
     .arrange = Steps<PlainInputs, Directory<kOld>>,
     .lines = {kReadingOld, kReadingDefaults, kConverting, kRenaming, kRenameFailed},
     .exitStatus = 5},
    {.name = "OldIsDirectoryInUse",
     .arrange = Steps<PlainInputs, OldDirectoryInUse>,
     .lines = {kReadingOld, kReadingDefaults, kConverting, kRenaming, kRenameFailed},
     .exitStatus = 5},
    // A record cut short within its checksum, as a power cut leaves it, is
    // the program's own; more than a record's length is not.
    {.name = "NewLeftOver",
     .arrange = Steps<PlainInputs, Filler<kNew, 4, 0x99>>,
     .lines = kCompletePlain,
     .files = Files::kUpgraded},
    {.name = "NewOfAnotherProgram",
     .arrange = Steps<PlainInputs, Filler<kNew, 30000, 0x99>>,
     .lines = {kReadingOld, kReadingDefaults, kConverting, kRenaming, kRenameFailed},
     .exitStatus = 5},
    {.name = "NewIsLink",
     .arrange = Steps<PlainInputs, NewLinkedToAFile>,
     .needs = {Need::kSymlink},
     .lines = kCompletePlain,
     .files = Files::kUpgraded},

    {.name = "NewIsDirectory",
     .arrange = Steps<PlainInputs, Directory<kNew>>,
     .lines = kUpToSaving,
     .runtimeError = 80,
     .location = "0017:0001",
     .exitStatus = 80},

    // The new file cannot be written in full.
    {.name = "DiskFull",
     .arrange = PlainInputsOnAFullDisk,
     .needs = {Need::kFullDisk, Need::kSecondNameKept},
     .lines = kUpToSaving,
     .runtimeError = 101,
     .location = "0017:0001",
     .exitStatus = 101},
    // Entries for the directory and both inputs, none for a second name of
    // the old file nor for a copy of it: the old file cannot be kept, and
    // nothing changes.
    {.name = "NoRoomForNewFile",
     .arrange = PlainInputsWithNoEntryToSpare,
     .needs = {Need::kFullDisk},
     .lines = {kReadingOld, kReadingDefaults, kConverting, kRenaming, kRenameFailed},
     .exitStatus = 101},
    {.name = "FileSizeLimited",
     .arrange = PlainInputs,
     .needs = {Need::kFileSizeLimit},
     .lines = kUpToSaving,
     .runtimeError = 101,
     .location = "0017:0001",
     .exitStatus = 101,
     .fileSizeLimit = 4096},

    // Where standard output goes.
    {.name = "OutputToFile",
     .arrange = PlainInputs,
     .needs = {Need::kFileOutput},
     .output = OutputTarget::kFile,
     .lines = kCompletePlain,
     .files = Files::kUpgraded},
    {.name = "OutputToFileRuntimeError",
     .arrange = Steps<PlainConfig, EmptyFile<kTemplate>>,
     .needs = {Need::kFileOutput},
     .output = OutputTarget::kFile,
     .lines = kUpToDefaults,
     .runtimeError = 100,
     .location = "000E:0001",
     .exitStatus = 100},
    {.name = "OutputToFullDevice",
     .arrange = PlainInputs,
     .needs = {Need::kFullDevice},
     .output = OutputTarget::kFullDevice,
     .runtimeError = 101,
     .location = "0008:0001",
     .exitStatus = 101},
    {.name = "OutputToClosedPipe",
     .arrange = PlainInputs,
     .needs = {Need::kClosedPipe},
     .output = OutputTarget::kClosedPipe,
     .runtimeError = 101,
     .location = "0008:0001",
     .exitStatus = 101},
    {.name = "OutputToTerminal",
     .arrange = PlainInputs,
     .needs = {Need::kTerminal},
     .output = OutputTarget::kTerminal,
     .lines = kCompletePlain,
     .files = Files::kUpgraded},
    // The banner is not a checked message: its failure is dropped, and the
    // run goes on as if it had been shown.
    {.name = "FirstWriteFailsOnTerminal",
     .arrange = PlainInputs,
     .needs = {Need::kTerminal, Need::kFailingFirstWrite},
     .output = OutputTarget::kTerminal,
     .lines = kCompletePlain,
     .files = Files::kUpgraded,
     .failFirstWrite = true,
     .banner = false},
    AppendTo("OutputAppendedToConfig", PlainInputs, kConfig),
    AppendTo("OutputAppendedToTemplate", PlainInputs, kTemplate),
    AppendTo("OutputAppendedToStaleOld", Steps<PlainInputs, Filler<kOld, 100, 0x77>>, kOld),
    AppendTo("OutputAppendedToLowerCaseConfig", LowerCaseInputs, kLowerConfig),
    AppendTo("HelpAppendedToConfig", PlainInputs, kConfig, {"--help"}),

    // What is asked for on the command line.
    AskFor("HelpLong", "--help", kUsage),
    AskFor("HelpShort", "-h", kUsage),
    AskFor("HelpQuestion", "-?", kUsage),
    AskFor("HelpDos", "/?", kUsage),
    AskFor("Version", "--version",
           {"151TO300 " VANTOREL_VERSION, "Copyright (c) 2026 the 151TO300 authors",
            "MIT License: you are free to change and redistribute it. There is NO WARRANTY."}),
    {.name = "OtherArgumentsIgnored",
     .arrange = PlainInputs,
     .lines = kCompletePlain,
     .files = Files::kUpgraded,
     .arguments = {"/Y", "extra"}},

    // Names in another letter case, as DOS emulators and unzip tools leave
    // them: DOS takes them for its own names.
    {.name = "LowerCaseInstallation",
     .arrange = LowerCaseInputs,
     .lines = kCompleteScrambled,
     .files = Files::kUpgraded,
     .config = kLowerConfig,
     .templ = "upgrade.cfg",
     .old = kLowerOld},
    {.name = "MixedCaseInstallation",
     .arrange = MixedCaseInstallation,
     .lines = kCompletePlain,
     .files = Files::kUpgraded,
     .config = "Vantorel.Cfg",
     .templ = "Upgrade.Cfg",
     .old = "Vantorel.Old"},
    {.name = "StaleLowerCaseOld",
     .arrange = Steps<PlainInputs, Filler<kLowerOld, 100, 0x77>>,
     .lines = kCompletePlain,
     .files = Files::kUpgraded},
    {.name = "LowerCaseOnFatVolume",
     .arrange = LowerCaseInputsOnFatVolume,
     .needs = {Need::kCaseBlindVolume},
     .lines = kCompleteScrambled,
     .files = Files::kUpgraded,
     .config = kLowerConfig,
     .templ = "upgrade.cfg",
     .old = kLowerOld},
    // More than one entry under a name: the run cannot tell which one is
    // meant, and uses none.
    {.name = "ConfigInTwoCases",
     .arrange = Steps<PlainInputs, ConfigInLowerCaseToo>,
     .needs = {Need::kCaseVariants},
     .lines = {kNotFound}},
    {.name = "TemplateInTwoCases",
     .arrange = Steps<PlainInputs, TemplateFile<kMixedTemplate>>,
     .needs = {Need::kCaseVariants},
     .lines = {kReadingOld, kReadingDefaults, kNoTemplate}},
    {.name = "OldInTwoCases",
     .arrange = Steps<PlainInputs, Filler<kOld, 100, 0x77>, Filler<kLowerOld, 100, 0x78>>,
     .needs = {Need::kCaseVariants},
     .lines = {kReadingOld, kReadingDefaults, kConverting},
     .runtimeError = 32,
     .location = "0010:0006",
     .exitStatus = 32},
    {.name = "NewInTwoCases",
     .arrange = Steps<PlainInputs, Filler<kLowerNew, 100, 0x77>, Filler<kMixedNew, 100, 0x78>>,
     .needs = {Need::kCaseVariants},
     .lines = {kReadingOld, kReadingDefaults, kConverting},
     .runtimeError = 32,
     .location = "0010:0006",
     .exitStatus = 32},
};

std::string Printable(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || c >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// "Runtime error NNN at SSSS:OOOO.\r\n" with the given three digits and
// any location of uppercase hexadecimal digits.
bool IsReport(const std::string& text, const std::string& code) {
    const std::string head = "Runtime error " + code + " at ";
    const std::string shape = head + "HHHH:HHHH.\r\n";
    if (text.size() != shape.size())
        return false;
    for (size_t i = 0; i < shape.size(); ++i) {
        const char c = text[i];
        const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
        const bool placeholder = i >= head.size() && shape[i] == 'H';
        if (placeholder ? !hex : c != shape[i])
            return false;
    }
    return true;
}

bool Captured(OutputTarget target) {
    return target == OutputTarget::kPipe || target == OutputTarget::kFile ||
           target == OutputTarget::kTerminal;
}

void ExpectOutput(const Scenario& scenario, const std::string& output,
                  const std::string& manualLine) {
    std::string expected = scenario.banner ? std::string(kBanner) + "\r\n" : "";
    for (const std::string& line : scenario.lines)
        expected += (line == kManualLinePlaceholder ? manualLine : line) + "\r\n";
    std::string rest =
        output.substr(0, expected.size()) == expected ? output.substr(expected.size()) : output;
    ASSERT_EQ(Printable(output.substr(0, expected.size())), Printable(expected));
    if (scenario.runtimeError == 0) {
        EXPECT_EQ(Printable(rest), "") << "nothing follows the last line";
        return;
    }
    char code[4];
    std::snprintf(code, sizeof code, "%03d", scenario.runtimeError);
    EXPECT_TRUE(IsReport(rest, code)) << "after the lines: \"" << Printable(rest) << "\"";
    ASSERT_NE(scenario.location, nullptr) << "a report's row names its location";
    EXPECT_EQ(Printable(rest), Printable("Runtime error " + std::string(code) + " at " +
                                         scenario.location + ".\r\n"));
}

// The new VANTOREL.CFG, judged from the two inputs it was made of.
void ExpectNewRecord(const Bytes& written, const Bytes& oldFile, const Bytes& templateFile,
                     bool clockWasSet) {
    ASSERT_EQ(written.size(), kNewSize);
    const Bytes templ(templateFile.begin(), templateFile.begin() + kNewSize);
    auto range = [](const Bytes& bytes, size_t from, size_t to) {
        return Bytes(bytes.begin() + static_cast<ptrdiff_t>(from),
                     bytes.begin() + static_cast<ptrdiff_t>(to));
    };

    EXPECT_EQ(LoadU32(written, 0), RecordChecksumOf(written)) << "checksum over bytes 4 to 21481";
    EXPECT_EQ(written[4], oldFile[4]) << "scramble flag carried over";
    EXPECT_EQ(written[5], oldFile[5]) << "header byte 5 carried over";
    EXPECT_EQ(range(written, 10, 14), range(templ, 10, 14)) << "fingerprint stays the template's";

    Bytes plain = written;
    if (oldFile[4] == 0) {
        EXPECT_EQ(range(written, 6, 10), range(templ, 6, 10))
            << "a plain record keeps the template's seed";
    } else {
        const uint32_t seed = LoadU32(written, 6);
        if (clockWasSet) {
            EXPECT_EQ(range(written, 6, 10), Bytes(kSeedAtTimeOfDay, kSeedAtTimeOfDay + 4))
                << "seed drawn at " << kTimeOfDay;
        } else {
            EXPECT_LT(seed, 40000u) << "seed drawn from the clock";
        }
        ApplyKeystream(plain, seed);
    }
    const uint8_t stamp[6] = {5, '3', '.', '0', '0', ' '};
    EXPECT_EQ(range(plain, 14, 20), Bytes(stamp, stamp + 6)) << "version stamp";
    // Bytes that no field copy writes keep the template's values.
    EXPECT_EQ(plain[228], templ[228]);
    EXPECT_EQ(range(plain, 21000, kNewSize), range(templ, 21000, kNewSize));
}

std::string Upper(std::string name) {
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

// The picture with every name in upper case, for a system whose names have
// no case. Entries that would fall together are not expected there.
DirectoryPicture WithoutCase(const DirectoryPicture& picture) {
    DirectoryPicture folded;
    for (const auto& [name, entry] : picture) folded[Upper(name)] = entry;
    return folded;
}

void ExpectFiles(const Scenario& scenario, const DirectoryPicture& before,
                 const DirectoryPicture& afterRun, bool clockWasSet, bool namesHaveNoCase,
                 bool setsFileTimes) {
    const bool onFatVolume = std::find(scenario.needs.begin(), scenario.needs.end(),
                                       Need::kCaseBlindVolume) != scenario.needs.end();
    const bool oldMayBeCopy = namesHaveNoCase || onFatVolume;
    DirectoryPicture expected = before;
    if (scenario.files == Files::kUpgraded) {
        // The old file itself, renamed, replaces every VANTOREL.OLD, in any
        // case; VANTOREL.CFG is judged on its own; VANTOREL.NEW is gone.
        for (auto it = expected.begin(); it != expected.end();) {
            const std::string name = Upper(it->first);
            bool replaced =
                name == kOld || name.rfind(std::string(kOld) + "/", 0) == 0 || name == kNew;
            it = replaced ? expected.erase(it) : std::next(it);
        }
        expected[scenario.old] = before.at(scenario.config);
        // Where the system gives no second name (DOS, FAT), VANTOREL.OLD is
        // a copy: the same bytes, another file, and the old file's last
        // write time, as the arrangement set it (kWrittenAt), where the
        // system sets it. DOSBox only pretends to, and fusefat, which mounts
        // the FAT volume, gives a file that it renames the time of the
        // rename (the copy is made as VANTOREL.OL~ and renamed at the
        // commit): there the copy's time is not the program's to keep, and
        // not judged.
        if (oldMayBeCopy) {
            auto kept = std::find_if(afterRun.begin(), afterRun.end(),
                                     [&](const auto& item) { return Upper(item.first) == kOld; });
            if (kept != afterRun.end() && kept->second.inode != before.at(scenario.config).inode) {
                FileEntry& copy = expected[scenario.old];
                copy.inode = kept->second.inode;
                if (!setsFileTimes || onFatVolume)
                    copy.modifiedNs = kept->second.modifiedNs;
            }
        }
        // Where names have no case, the system may give the new file a
        // case of its own.
        auto found =
            namesHaveNoCase
                ? std::find_if(afterRun.begin(), afterRun.end(),
                               [&](const auto& item) { return Upper(item.first) == kConfig; })
                : afterRun.find(scenario.config);
        ASSERT_TRUE(found != afterRun.end()) << "no " << scenario.config << " after the run";
        const FileEntry& written = found->second;
        ASSERT_EQ(written.kind, FileEntry::Kind::kFile);
        ASSERT_TRUE(before.at(scenario.templ).hasContent);
        ExpectNewRecord(written.content, before.at(scenario.config).content,
                        before.at(scenario.templ).content, clockWasSet);
        expected[scenario.config] = written;
    }
    const DirectoryPicture after = namesHaveNoCase ? WithoutCase(afterRun) : afterRun;
    if (namesHaveNoCase)
        expected = WithoutCase(expected);
    for (const auto& [name, entry] : expected) {
        auto found = after.find(name);
        if (found == after.end()) {
            ADD_FAILURE() << name << " is missing; it was to be a " << Describe(entry);
            continue;
        }
        EXPECT_TRUE(found->second == entry)
            << name << " changed: " << Describe(entry) << " became " << Describe(found->second);
    }
    for (const auto& [name, entry] : after) {
        if (!expected.count(name))
            ADD_FAILURE() << name << " was left behind: " << Describe(entry);
    }
}

class Scenarios : public testing::TestWithParam<std::tuple<const ProgramRunner*, const Scenario*>> {
};

// The judgement of one run, from the scenario's own expectations.
void ExpectRun(const Scenario& scenario, const ProgramRunner& runner, const RunRequest& request,
               const RunResult& result, const DirectoryPicture& before,
               const DirectoryPicture& after, bool clockWasSet) {
    const bool namesHaveNoCase = runner.NamesHaveNoCase();
    ASSERT_TRUE(result.started) << result.problem;
    ASSERT_FALSE(result.timedOut) << "the program did not end within " << request.timeout.count()
                                  << " ms";
    ASSERT_TRUE(result.exited) << "ended by signal " << result.signal;
    EXPECT_EQ(result.exitStatus, scenario.exitStatus);
    if (Captured(scenario.output))
        ExpectOutput(scenario, result.output, runner.ManualLine());
    ExpectFiles(scenario, before, after, clockWasSet, namesHaveNoCase, runner.SetsFileTimes());
}

// A new record as plain bytes: unscrambled from its own seed, with the
// checksum and the seed, which depend on the clock, cleared.
Bytes ComparableContent(const std::string& name, const FileEntry& entry) {
    Bytes bytes = entry.content;
    if (name == kConfig && bytes.size() == kNewSize && bytes[4] != 0) {
        ApplyKeystream(bytes, LoadU32(bytes, 6));
        std::fill(bytes.begin(), bytes.begin() + 4, 0);
        std::fill(bytes.begin() + 6, bytes.begin() + 10, 0);
    }
    return bytes;
}

// Another system's build against the reference build on the same scenario:
// the same status, the same bytes on standard output, and the same entries
// with the same contents (a scrambled new record compared in plain form).
void ExpectSameAsReference(const Scenario& scenario, const ProgramRunner& runner,
                           const RunResult& reference, const RunResult& result,
                           const DirectoryPicture& referenceAfterRun,
                           const DirectoryPicture& afterRun) {
    const bool namesHaveNoCase = runner.NamesHaveNoCase();
    const DirectoryPicture referenceAfter =
        namesHaveNoCase ? WithoutCase(referenceAfterRun) : referenceAfterRun;
    const DirectoryPicture after = namesHaveNoCase ? WithoutCase(afterRun) : afterRun;
    ASSERT_TRUE(reference.started && reference.exited) << reference.problem;
    EXPECT_EQ(result.exitStatus, reference.exitStatus) << "exit status differs from the reference";
    if (Captured(scenario.output)) {
        // The help text's last line is the system's own; every other byte
        // is the reference's.
        std::string expected = reference.output;
        const std::string linuxLine = std::string(ProgramRunner::kLinuxManualLine) + "\r\n";
        if (auto at = expected.find(linuxLine); at != std::string::npos)
            expected.replace(at, linuxLine.size(), runner.ManualLine() + "\r\n");
        EXPECT_EQ(Printable(result.output), Printable(expected))
            << "output differs from the reference";
    }
    for (const auto& [name, entry] : referenceAfter) {
        auto found = after.find(name);
        if (found == after.end()) {
            ADD_FAILURE() << name << " is missing; the reference left a " << Describe(entry);
            continue;
        }
        EXPECT_EQ(found->second.kind, entry.kind) << name;
        EXPECT_EQ(found->second.linkTarget, entry.linkTarget) << name;
        EXPECT_TRUE(ComparableContent(name, found->second) == ComparableContent(name, entry))
            << name << " differs from the reference: " << Describe(found->second) << " against "
            << Describe(entry);
    }
    for (const auto& [name, entry] : after) {
        if (!referenceAfter.count(name))
            ADD_FAILURE() << name << " was left, unlike by the reference: " << Describe(entry);
    }
}

RunRequest RequestFor(const Scenario& scenario, const std::filesystem::path& directory) {
    RunRequest request;
    request.directory = directory;
    request.output = scenario.output;
    request.fileSizeLimit = scenario.fileSizeLimit;
    request.arguments = scenario.arguments;
    if (scenario.appendTo != nullptr)
        request.appendTo = scenario.appendTo;
    request.failFirstWrite = scenario.failFirstWrite;
    return request;
}

// What a batching runner's tests judge: its run of the scenario and the
// reference build's run of the same scenario in a twin directory.
struct BatchedRun {
    std::unique_ptr<ScratchDirectory> dir, referenceDir;
    std::string refused;  // why the scenario could not be set up here, or ""
    DirectoryPicture before, after, referenceAfter;
    RunRequest request, referenceRequest;
    RunResult result, reference;
};

// A batching runner runs the whole table once per process, on first use:
// every scenario that it supports is arranged first, then all run in one
// RunAll, and each test judges its own afterwards.
const BatchedRun& BatchedRunOf(const ProgramRunner* runner, const Scenario* scenario) {
    static std::map<const ProgramRunner*, std::map<const Scenario*, BatchedRun>> all;
    std::map<const Scenario*, BatchedRun>& runs = all[runner];
    if (runs.empty()) {
        std::vector<RunRequest> requests, referenceRequests;
        for (const Scenario& each : kScenarios) {
            bool supported = true;
            for (Need need : each.needs) supported = supported && !runner->Unsupported(need);
            if (!supported)
                continue;
            BatchedRun& run = runs[&each];
            run.dir = std::make_unique<ScratchDirectory>();
            run.referenceDir = std::make_unique<ScratchDirectory>();
            each.arrange(*run.dir);
            each.arrange(*run.referenceDir);
            run.refused =
                !run.dir->refused().empty() ? run.dir->refused() : run.referenceDir->refused();
            if (!run.refused.empty())
                continue;
            run.before = PictureOf(run.dir->path());
            run.request = RequestFor(each, run.dir->path());
            run.referenceRequest = RequestFor(each, run.referenceDir->path());
            requests.push_back(run.request);
            referenceRequests.push_back(run.referenceRequest);
        }
        const std::vector<RunResult> results = runner->RunAll(requests);
        const std::vector<RunResult> references = ReferenceRunner().RunAll(referenceRequests);
        size_t i = 0;
        for (auto& [each, run] : runs) {
            (void)each;
            if (!run.refused.empty())
                continue;
            run.result = results.at(i);
            run.reference = references.at(i);
            run.after = PictureOf(run.dir->path());
            run.referenceAfter = PictureOf(run.referenceDir->path());
            ++i;
        }
    }
    return runs.at(scenario);
}

TEST_P(Scenarios, Run) {
    const auto [runner, scenario] = GetParam();
    for (Need need : scenario->needs) {
        if (auto why = runner->Unsupported(need))
            GTEST_SKIP() << runner->Name() << ": " << *why;
    }
    if (runner->RunsInBatches()) {
        if (auto why = runner->Unavailable())
            SKIP_OR_FAIL_UNDER_CI(runner->Name() + ": " + *why);
        const BatchedRun& run = BatchedRunOf(runner, scenario);
        if (!run.refused.empty())
            SKIP_OR_FAIL_UNDER_CI(run.refused);
        ExpectRun(*scenario, *runner, run.request, run.result, run.before, run.after, false);
        ExpectSameAsReference(*scenario, *runner, run.reference, run.result, run.referenceAfter,
                              run.after);
        return;
    }
    ScratchDirectory dir;
    scenario->arrange(dir);
    if (HasFatalFailure())
        return;
    if (!dir.refused().empty())
        SKIP_OR_FAIL_UNDER_CI(dir.refused());
    const DirectoryPicture before = PictureOf(dir.path());

    RunRequest request = RequestFor(*scenario, dir.path());
    const bool clockWasSet = !runner->Unsupported(Need::kSettableClock);
    if (clockWasSet)
        request.timeOfDay = kTimeOfDay;
    const RunResult result = runner->Run(request);
    ExpectRun(*scenario, *runner, request, result, before, PictureOf(dir.path()), clockWasSet);
}

// Test logs name the runner and the scenario, not their addresses.
void PrintTo(const Scenario* scenario, std::ostream* out) {
    *out << scenario->name;
}

}  // namespace

void PrintTo(const ProgramRunner* runner, std::ostream* out) {
    *out << runner->Name();
}

namespace {

std::string ScenarioName(const testing::TestParamInfo<Scenarios::ParamType>& info) {
    return std::get<0>(info.param)->Name() + "_" + std::get<1>(info.param)->name;
}

// Every scenario for every runner, except where a runner that starts the
// program once per scenario can never set the scenario up: such a test
// could only ever be skipped. A batching runner keeps every scenario, each
// skipped with its reason inside the one run of its table.
std::vector<Scenarios::ParamType> AllCases() {
    std::vector<Scenarios::ParamType> all;
    for (const ProgramRunner* runner : AllRunners()) {
        for (const Scenario& scenario : kScenarios) {
            bool applies = true;
            if (!runner->RunsInBatches())
                for (Need need : scenario.needs) applies = applies && !runner->Unsupported(need);
            if (applies)
                all.emplace_back(runner, &scenario);
        }
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P(Table, Scenarios, testing::ValuesIn(AllCases()), ScenarioName);

}  // namespace
}  // namespace blackbox
