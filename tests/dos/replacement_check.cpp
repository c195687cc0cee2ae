// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// Drives the replacement of VANTOREL.CFG step by step from inside DOS and
// checks after each step what stands under each name. DOS replaces no
// name: VANTOREL.NEW is written as the new record first, and only once it is
// complete do the names change: the earlier VANTOREL.OLD goes, the old file
// is renamed to VANTOREL.OLD, its data left where it is, and VANTOREL.NEW
// takes the name VANTOREL.CFG. Runs in a scratch directory that holds
// VANTOREL.CFG ("the old settings"), UPGRADE.CFG and VANTOREL.OLD ("an
// older backup"); prints one line per check and exits with the number of
// failed checks.
#include <stdint.h>

#include "check_report.h"
#include "platform/file.h"
#include "platform/os.h"
#include "platform/process.h"
#include "upgrade/config_replacement.h"
#include "upgrade/file_names.h"
#include "upgrade/upgrade_run.h"

namespace {

using dos_check::gFailures;

void Check(const char* what, bool holds) {
    dos_check::Begin(what, holds);
    dos_check::Put("\r\n");
}

constexpr char kOldBytes[] = "the old settings";
constexpr char kOlderBackup[] = "an older backup";
constexpr char kNewRecord[] = "the complete new record";

uint16_t LengthOf(const char* text) {
    uint16_t length = 0;
    while (text[length] != '\0') ++length;
    return length;
}

// True when the file `name` exists and holds exactly `text`.
bool Holds(const char* name, const char* text) {
    OsHandle file = {0};
    FirstLook first;
    if (OsOpenExisting(name, open_mode::kAccessRead | open_mode::kShareDenyNone, &file, &first))
        return false;
    static char bytes[64];
    uint16_t got = 0;
    OsResult failure = OsRead(file, bytes, sizeof bytes, &got);
    static_cast<void>(OsClose(file));
    uint16_t length = LengthOf(text);
    if (failure || got != length)
        return false;
    for (uint16_t i = 0; i < length; ++i) {
        if (bytes[i] != text[i])
            return false;
    }
    return true;
}

bool Exists(const char* name) {
    OsHandle file = {0};
    FirstLook first;
    if (OsOpenExisting(name, open_mode::kAccessRead | open_mode::kShareDenyNone, &file, &first))
        return false;
    static_cast<void>(OsClose(file));
    return true;
}

// Writes VANTOREL.CFG anew when `bytes` is given, takes its stamp as the
// run does and claims the files with it.
bool ClaimAfter(ConfigReplacement& replacement, const char* bytes) {
    File config;
    OsResult failure = bytes != nullptr
                           ? config.Create(kDosFileNames.config())
                           : config.OpenExisting(kDosFileNames.config(), kReadDenyWrite);
    if (!failure && bytes != nullptr)
        failure = config.Write(bytes, LengthOf(bytes));
    FileStamp stamp;
    if (!failure)
        failure = config.Stamp(&stamp);
    OsResult closed = config.Close();
    return !failure && !closed && !replacement.Claim(stamp, stamp, 0);
}

void CheckTheOrder() {
    const FileNames& names = kDosFileNames;
    ConfigReplacement replacement(names);
    Check("claim", ClaimAfter(replacement, nullptr));
    Check("keep the old file", !replacement.KeepOld(kNewRecord, LengthOf(kNewRecord)));
    Check("VANTOREL.OLD is still the earlier backup", Holds(names.old(), kOlderBackup));
    Check("VANTOREL.CFG is still the old file", Holds(names.config(), kOldBytes));
    Check("no name for a kept file on DOS", !Exists(names.kept()));
    Check("write the new record", !replacement.WriteNew(kNewRecord, LengthOf(kNewRecord)));
    Check("VANTOREL.NEW is the new record", Holds(names.fresh(), kNewRecord));
    Check("VANTOREL.CFG is still the old file then", Holds(names.config(), kOldBytes));
    Check("VANTOREL.OLD is the earlier backup until the commit", Holds(names.old(), kOlderBackup));
    Check("commit", !replacement.Commit());
    Check("VANTOREL.CFG is the new record", Holds(names.config(), kNewRecord));
    Check("VANTOREL.OLD is the old file", Holds(names.old(), kOldBytes));
    Check("VANTOREL.NEW is gone", !Exists(names.fresh()));
    Check("make durable", !replacement.MakeDurable());
    Check("release", !replacement.Release());
}

// A failure once the new record is written: no name had changed, and the
// new record goes again.
void CheckTheRollBack() {
    const FileNames& names = kDosFileNames;
    ConfigReplacement replacement(names);
    Check("claim again", ClaimAfter(replacement, kOldBytes));
    Check("keep the old file again", !replacement.KeepOld(kNewRecord, LengthOf(kNewRecord)));
    Check("write the new record again", !replacement.WriteNew(kNewRecord, LengthOf(kNewRecord)));
    replacement.Stop();
    Check("VANTOREL.CFG is the old file after the roll-back", Holds(names.config(), kOldBytes));
    Check("VANTOREL.NEW is gone after the roll-back", !Exists(names.fresh()));
    Check("the earlier backup stays after the roll-back", Holds(names.old(), kOldBytes));
}

}  // namespace

int main() {
    StartProcess();
    Check("the earlier backup is there", Holds(kDosFileNames.old(), kOlderBackup));
    CheckTheOrder();
    CheckTheRollBack();
    OsRestore();
    OsExit(static_cast<uint8_t>(gFailures));
}
