// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// The names of the four files of an installation, as the run uses them.
//
// Each is a name in the current directory. Where the system keeps names in
// the letter case they were given (POSIX), the run looks each name up
// without regard to case and holds the names as they stand in the
// directory; names it creates take the case of the VANTOREL.CFG it found.
// Elsewhere they are the DOS names below, unchanged.
#pragma once

#include <stdint.h>

// Every name of the run is a DOS name of at most 8 + 1 + 3 characters; a
// match without regard to case has the same length.
constexpr uint16_t kNameCapacity = 13;

// The files of the run, in the order their names are looked up.
enum class FileRole : uint8_t {
    kConfig,    // VANTOREL.CFG: read, and replaced by the new record
    kTemplate,  // UPGRADE.CFG: only read
    kOld,       // VANTOREL.OLD: the old file after the upgrade
    kFresh,     // VANTOREL.NEW: the new record until it takes its name
    // VANTOREL.OL~: the old file kept under a name of its own until the new
    // record is on the disk, where a name can be replaced in one step.
    kKept,
};
constexpr uint8_t kFileRoleCount = static_cast<uint8_t>(FileRole::kKept) + 1;

// One file's name, held here.
struct FileName {
    // As it stands in the directory; where none stands there, as the run
    // would create it. For a file the run creates, this is the one left by
    // an earlier run, which the change removes or replaces.
    char found[kNameCapacity];
    // As the run creates it; the same as found for a file the run only reads.
    char created[kNameCapacity];
    // 0 when the run may use the name; otherwise the DOS error number with
    // which the step that first uses it fails, changing nothing: a sharing
    // violation when more than one entry answers to the name, since the run
    // cannot tell which of them is meant.
    uint16_t refused;
};

// The names of the run's files, each held by value, and what the look that
// found them saw.
struct FileNames {
    FileName rows[kFileRoleCount];
    // Standard output is one of the files (found in the same look).
    bool outputIsOneOfThem;
    // The DOS error number of the failure to list the directory, or 0: 0
    // too where names have no case and where the directory may not be read,
    // the names then being the DOS ones. After a failure they are the DOS
    // ones as well, but an entry in another case could stand unseen under
    // any of them: the run uses none.
    uint16_t listingFailed;

    const FileName& operator[](FileRole role) const { return rows[static_cast<uint8_t>(role)]; }
    FileName& operator[](FileRole role) { return rows[static_cast<uint8_t>(role)]; }

    const char* config() const { return (*this)[FileRole::kConfig].found; }
    const char* templ() const { return (*this)[FileRole::kTemplate].found; }
    const char* old() const { return (*this)[FileRole::kOld].created; }
    const char* staleOld() const { return (*this)[FileRole::kOld].found; }
    const char* fresh() const { return (*this)[FileRole::kFresh].created; }
    const char* staleFresh() const { return (*this)[FileRole::kFresh].found; }
    const char* kept() const { return (*this)[FileRole::kKept].created; }
    const char* staleKept() const { return (*this)[FileRole::kKept].found; }

    // The first refusal of a name that the change replaces or creates, in
    // the order VANTOREL.OLD, VANTOREL.NEW, VANTOREL.OL~; 0 when none.
    uint16_t ChangeRefused() const {
        for (uint8_t i = static_cast<uint8_t>(FileRole::kOld); i < kFileRoleCount; ++i) {
            if (rows[i].refused != 0)
                return rows[i].refused;
        }
        return 0;
    }
};

// The names as DOS spells them, in the order of FileRole.
constexpr const char* kDosNames[kFileRoleCount] = {"VANTOREL.CFG", "UPGRADE.CFG", "VANTOREL.OLD",
                                                   "VANTOREL.NEW", "VANTOREL.OL~"};

// Each name as DOS spells it, found and created alike, none refused.
constexpr FileNames DosFileNames() {
    FileNames names = {};
    for (uint8_t i = 0; i < kFileRoleCount; ++i) {
        for (uint16_t at = 0; at < kNameCapacity && kDosNames[i][at] != '\0'; ++at) {
            names.rows[i].found[at] = kDosNames[i][at];
            names.rows[i].created[at] = kDosNames[i][at];
        }
    }
    return names;
}
constexpr FileNames kDosFileNames = DosFileNames();

// Looks the names up in the current directory, all in one look (OsFindNames,
// os.h): VANTOREL.CFG and UPGRADE.CFG as found; VANTOREL.OLD and
// VANTOREL.NEW as they are created, in the letter case of the VANTOREL.CFG
// found, letter by letter (vantorel.cfg gives vantorel.old), and so
// VANTOREL.OL~; and as they stand already, in any case, for their removal.
// The same look tells whether standard output is one of the files, also
// when the directory could not be listed.
void FindFileNames(FileNames* found);
