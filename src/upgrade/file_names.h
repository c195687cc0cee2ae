// SPDX-License-Identifier: MIT
// The names of the four files of an installation, as the run uses them.
//
// Each field is a name in the current directory. Where the system keeps
// names in the letter case they were given (POSIX), the run looks each
// name up without regard to case and these fields hold the names as they
// stand in the directory; names it creates take the case of the
// VANTOREL.CFG it found. Elsewhere they are the names below, unchanged.
#pragma once

struct FileNames {
    const char* config;      // VANTOREL.CFG: read, and replaced by the new record
    const char* templ;       // UPGRADE.CFG: only read
    const char* old;         // VANTOREL.OLD as it is created
    const char* staleOld;    // a VANTOREL.OLD already there, removed first
    const char* fresh;       // VANTOREL.NEW as it is created
    const char* staleFresh;  // a VANTOREL.NEW left by an interrupted run, removed first
};

// The names as DOS spells them.
constexpr FileNames kDosFileNames = {
    "VANTOREL.CFG", "UPGRADE.CFG", "VANTOREL.OLD", "VANTOREL.OLD", "VANTOREL.NEW", "VANTOREL.NEW",
};
