// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// The names of the four files of an installation, as the run uses them.
//
// Each field is a name in the current directory. Where the system keeps
// names in the letter case they were given (POSIX), the run looks each
// name up without regard to case and these fields hold the names as they
// stand in the directory; names it creates take the case of the
// VANTOREL.CFG it found. Elsewhere they are the names below, unchanged.
#pragma once

#include <stdint.h>

struct FileNames {
    const char* config;      // VANTOREL.CFG: read, and replaced by the new record
    const char* templ;       // UPGRADE.CFG: only read
    const char* old;         // VANTOREL.OLD as it is created
    const char* staleOld;    // a VANTOREL.OLD already there, removed first
    const char* fresh;       // VANTOREL.NEW as it is created
    const char* staleFresh;  // a VANTOREL.NEW left by an interrupted run, removed first
    // VANTOREL.OL~, the old file kept under a name of its own until the new
    // record is on the disk, where a name can be replaced in one step; and
    // one left by an interrupted run, removed first.
    const char* kept;
    const char* staleKept;
};

// The names as DOS spells them.
constexpr FileNames kDosFileNames = {
    "VANTOREL.CFG", "UPGRADE.CFG",  "VANTOREL.OLD", "VANTOREL.OLD",
    "VANTOREL.NEW", "VANTOREL.NEW", "VANTOREL.OL~", "VANTOREL.OL~",
};

// Every name of the run is a DOS name of at most 8 + 1 + 3 characters; a
// match without regard to case has the same length.
constexpr uint16_t kNameCapacity = 13;

// The names found in the current directory, held here, and which of them
// the run may not use.
struct FoundFileNames {
    char config[kNameCapacity];
    char templ[kNameCapacity];
    char old[kNameCapacity];
    char staleOld[kNameCapacity];
    char fresh[kNameCapacity];
    char staleFresh[kNameCapacity];
    char kept[kNameCapacity];
    char staleKept[kNameCapacity];
    // 0 when the run may use the name; otherwise the DOS error number with
    // which the step that first uses it fails, changing nothing: a sharing
    // violation when more than one entry answers to the name, since the run
    // cannot tell which of them is meant.
    uint16_t configRefused;
    uint16_t templRefused;
    uint16_t oldRefused;    // more than one VANTOREL.OLD
    uint16_t freshRefused;  // more than one VANTOREL.NEW
    uint16_t keptRefused;   // more than one VANTOREL.OL~
    // Standard output is one of the files (found in the same look).
    bool outputIsOneOfThem;
    // The DOS error number of the failure to list the directory, or 0: 0
    // too where names have no case and where the directory may not be read,
    // the names then being the DOS ones. After a failure they are the DOS
    // ones as well, but an entry in another case could stand unseen under
    // any of them: the run uses none.
    uint16_t listingFailed;

    // The first refusal of a name that the change replaces or creates, in
    // the order VANTOREL.OLD, VANTOREL.NEW, VANTOREL.OL~; 0 when none.
    uint16_t ChangeRefused() const {
        if (oldRefused != 0)
            return oldRefused;
        return freshRefused != 0 ? freshRefused : keptRefused;
    }

    // The names, for as long as this value lives.
    FileNames Names() const {
        return FileNames{config, templ, old, staleOld, fresh, staleFresh, kept, staleKept};
    }
};

// Looks the names up in the current directory, all in one look (OsFindNames,
// os.h): VANTOREL.CFG and UPGRADE.CFG as found; VANTOREL.OLD and
// VANTOREL.NEW as they are created, in the letter case of the VANTOREL.CFG
// found, letter by letter (vantorel.cfg gives vantorel.old), and so
// VANTOREL.OL~; and as they stand already, in any case, for their removal.
// The same look tells whether standard output is one of the files, also
// when the directory could not be listed.
void FindFileNames(FoundFileNames* found);
