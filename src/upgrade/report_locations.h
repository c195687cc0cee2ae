// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// Every check of the run that can stop it with the runtime error report,
// and where that report places a failure found by each: "Runtime error NNN
// at SSSS:OOOO.", SSSS the step of the run, OOOO the check within the step.
//
// The checks are listed in the order the run meets them. A location is
// what a user reports and what the manual page explains, so each keeps its
// value from release to release: a check that goes leaves its location
// unused, and a new one takes a free location (the gaps are told below).
// A message's check is the console's delivery of it, which also shows a
// failure left pending before.
#pragma once

#include <stdint.h>

#include "platform/process.h"

enum class RunCheck : uint8_t {
    kUsage,             // printing the usage text
    kVersion,           // printing the version text
    kFindNames,         // listing the directory for the names
    kNotFound,          // the "could not be found" message
    kLength,            // the length of VANTOREL.CFG
    kWrongLength,       // the wrong-length message
    kStampMeasured,     // the stamp of the file measured
    kCloseProbe,        // the close after the length
    kCannotRead,        // the "Could not read" message
    kAnnounceReading,   // "Reading old CFG"
    kFingerprint,       // the mismatch message
    kAnnounceDecrypt,   // "Decrypting old configfile"
    kAnnounceDefaults,  // "Reading defaults"
    kNoTemplate,        // the "Run VANTOREL /UPG first" message
    kReadTemplate,      // the read of UPGRADE.CFG
    kCloseTemplate,     // its close
    kConvert,           // "Converting"
    // The change (config_replacement.h), with the run's
    // two messages in between.
    kHoldGuard,       // the directory or UPGRADE.CFG could not be held (another run has it)
    kOpenConfig,      // VANTOREL.CFG could not be opened again
    kStampConfig,     // nor its stamp be taken
    kConfigChanged,   // it is no longer the file that was measured and read
    kNameRefused,     // a name to replace or create that more than one entry answers to
    kAnnounceRename,  // "Renaming VANTOREL.CFG -=> VANTOREL.OLD"
    kKeepOld,         // printing "Error renaming old config" when the old file could not be kept
    kAnnounceSaving,  // "Saving new config file"
    kWriteRecord,     // VANTOREL.NEW created, written, flushed or closed
    kCopyAccess,      // the old file's access could not be given to it
    kCommit,          // the names could not change, or another program changed the old file
    kMakeDurable,     // a temporary name could not be removed, or the directory flushed
    kCloseWithHint,   // the closing hint
};

// A location's parts each fit in a byte: the table stays small in the DOS
// program's one segment.
struct RunCheckRow {
    RunCheck check;
    uint8_t step;
    uint8_t offset;
};

// Free locations: 0003, 0009, 0011, 0015 and 0016 have never been given to
// a check; 0010:0004 was the close after a second look at VANTOREL.CFG's
// stamp, which the claim no longer takes. The flush of the directory came
// in before the closing hint as 0019; the hint kept its 0018.
constexpr RunCheckRow kRunChecks[] = {
    {RunCheck::kUsage, 0x01, 1},
    {RunCheck::kVersion, 0x01, 2},
    {RunCheck::kFindNames, 0x02, 1},
    {RunCheck::kNotFound, 0x04, 1},
    {RunCheck::kLength, 0x05, 1},
    {RunCheck::kWrongLength, 0x05, 2},
    {RunCheck::kStampMeasured, 0x05, 3},
    {RunCheck::kCloseProbe, 0x06, 1},
    {RunCheck::kCannotRead, 0x07, 1},
    {RunCheck::kAnnounceReading, 0x08, 1},
    {RunCheck::kFingerprint, 0x0A, 1},
    {RunCheck::kAnnounceDecrypt, 0x0B, 1},
    {RunCheck::kAnnounceDefaults, 0x0C, 1},
    {RunCheck::kNoTemplate, 0x0D, 1},
    {RunCheck::kReadTemplate, 0x0E, 1},
    {RunCheck::kCloseTemplate, 0x0E, 2},
    {RunCheck::kConvert, 0x0F, 1},
    {RunCheck::kHoldGuard, 0x10, 1},
    {RunCheck::kOpenConfig, 0x10, 2},
    {RunCheck::kStampConfig, 0x10, 3},
    {RunCheck::kConfigChanged, 0x10, 5},
    {RunCheck::kNameRefused, 0x10, 6},
    {RunCheck::kAnnounceRename, 0x12, 1},
    {RunCheck::kKeepOld, 0x13, 1},
    {RunCheck::kAnnounceSaving, 0x14, 1},
    {RunCheck::kWriteRecord, 0x17, 1},
    {RunCheck::kCopyAccess, 0x17, 2},
    {RunCheck::kCommit, 0x17, 3},
    {RunCheck::kMakeDurable, 0x19, 1},
    {RunCheck::kCloseWithHint, 0x18, 1},
};

constexpr uint16_t kRunCheckCount = sizeof kRunChecks / sizeof kRunChecks[0];

// Each row stands at its check's place, so that the table is looked up by
// position; and no two checks share a location.
constexpr bool RowsInPlace() {
    for (uint16_t i = 0; i < kRunCheckCount; ++i) {
        if (static_cast<uint16_t>(kRunChecks[i].check) != i)
            return false;
        for (uint16_t j = 0; j < i; ++j) {
            if (kRunChecks[j].step == kRunChecks[i].step &&
                kRunChecks[j].offset == kRunChecks[i].offset)
                return false;
        }
    }
    return true;
}
static_assert(RowsInPlace(), "a row out of its check's place, or a location given twice");
static_assert(kRunCheckCount == static_cast<uint16_t>(RunCheck::kCloseWithHint) + 1,
              "one row for each check");

constexpr CodeLocation LocationOf(RunCheck check) {
    const RunCheckRow& row = kRunChecks[static_cast<uint8_t>(check)];
    return CodeLocation{row.step, row.offset};
}
