// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// The replacement of VANTOREL.CFG by the new record, as one unit that no
// failure, kill or power cut leaves half done.
//
// The states and their transitions:
//
//   idle --Claim--> claimed --KeepOld--> old kept --WriteNew--> new written
//                                                                    |
//                      released <--Release-- durable <--MakeDurable-- committed <--Commit--+
//
//   old kept, new written --RollBack--> rolled back
//
// - Claim: from here until Release, no other run can get as far as
//   changing files (UPGRADE.CFG is held deny-all), and interrupts wait
//   (process.h HoldInterrupts). It then makes sure that VANTOREL.CFG is
//   still the file that the run measured and read, unchanged: another run
//   may have replaced it at any moment before. A failed Claim changes
//   nothing and holds nothing back: the state stays idle.
// - DropStaleOld, in the claimed state: removes the VANTOREL.OLD of an
//   earlier upgrade. A missing one is no failure; one that cannot be
//   removed makes KeepOld fail.
// - KeepOld: the old file gets the name VANTOREL.OLD. Where the system has
//   hard links it is a second name of the same file, and VANTOREL.CFG stays
//   in place throughout; elsewhere the file is renamed. A failed KeepOld
//   changes nothing: the state stays claimed.
// - WriteNew: writes the new record to VANTOREL.NEW (replacing one that an
//   interrupted run left), gives it the old file's access, writes it to the
//   disk and closes it. On failure, the state stays old kept and
//   VANTOREL.NEW is removed again.
// - Commit: VANTOREL.NEW takes the name VANTOREL.CFG, in one step over the
//   old name where the old file was kept by a second name. On failure the
//   state stays new written.
// - MakeDurable: writes the directory to the disk, so that the change
//   survives a power cut. On failure the state stays committed: the files
//   are complete, the new record and VANTOREL.OLD.
// - RollBack, from old kept or new written: removes VANTOREL.NEW and
//   undoes KeepOld, so that VANTOREL.CFG is the old file under its own name
//   again and VANTOREL.OLD is gone, and lets go of UPGRADE.CFG. A second
//   name stays when VANTOREL.CFG cannot be shown to be the old file still:
//   it may be the only copy. In any other state RollBack does nothing. Interrupts still wait
//   afterwards: the process is about to end with its report.
// - Release, from durable: lets go of UPGRADE.CFG and lets waiting
//   interrupts take effect.
//
// Where hard links work, VANTOREL.CFG is at every moment either the old
// file or the complete new record. Where they do not, it is missing from
// KeepOld to Commit, with the old file as VANTOREL.OLD.
//
// Every transition reports through its result, never by ending the
// process; what the user is told is for the caller to say.
#pragma once

#include <stdint.h>

#include "platform/os.h"
#include "platform/record_file.h"
#include "upgrade/file_names.h"

// How the run opens every existing file: read only, deny write, not
// inherited.
constexpr uint8_t kReadDenyWrite =
    open_mode::kAccessRead | open_mode::kShareDenyWrite | open_mode::kNoInherit;

struct ReplacementFailure {
    uint16_t number = 0;  // a DOS error number (os.h); 0 for success
    uint16_t check = 0;   // which check of the transition found it, from 1

    constexpr explicit operator bool() const { return number != 0; }
};

class ConfigReplacement {
  public:
    // The checks of Claim, in the order they are made.
    enum ClaimCheck : uint16_t {
        kOpenGuard = 1,   // UPGRADE.CFG could not be held (another run has it)
        kOpenConfig = 2,  // VANTOREL.CFG could not be opened
        kStampConfig = 3,
        kCloseConfig = 4,
        kConfigChanged = 5,  // it is no longer the file that was read
    };
    // The checks of WriteNew.
    enum WriteCheck : uint16_t {
        kWriteRecord = 1,  // created, written, flushed or closed
        kCopyAccess = 2,   // the old file's access could not be given to it
    };

    explicit ConfigReplacement(const FileNames& names) : names_(names) {}
    ConfigReplacement(const ConfigReplacement&) = delete;
    ConfigReplacement& operator=(const ConfigReplacement&) = delete;

    // measured: the stamp of VANTOREL.CFG where its length was checked;
    // asRead: where its record was read. Both must be the same file,
    // unchanged, and so must VANTOREL.CFG be now.
    ReplacementFailure Claim(const FileStamp& measured, const FileStamp& asRead);
    void DropStaleOld();
    uint16_t KeepOld();
    ReplacementFailure WriteNew(const void* record, uint16_t size);
    uint16_t Commit();
    uint16_t MakeDurable();
    void RollBack();
    void Release();

  private:
    enum class State : uint8_t {
        kIdle,
        kClaimed,
        kOldKept,
        kNewWritten,
        kCommitted,
        kDurable,
        kRolledBack,
        kReleased,
    };

    // The stamp of VANTOREL.CFG as it stands now, looked at through a
    // handle of its own; the failure and the check that found it otherwise.
    ReplacementFailure StampConfig(FileStamp* now);
    // 0 when VANTOREL.CFG is still the file that was read, unchanged;
    // otherwise the failure and the check that found it.
    ReplacementFailure CheckConfigAsRead();
    // Takes the stamp of the old file as it stands once kept by a second
    // name, for the roll-back to tell it by.
    void RestampKeptOld();
    // Removes VANTOREL.NEW, when this unit created it.
    void RemoveFresh();

    const FileNames& names_;
    State state_ = State::kIdle;
    bool linked_ = false;  // the old file was kept by a second name
    bool freshCreated_ = false;
    FileStamp asRead_ = {};
    // One object per file and purpose.
    RecordFile guard_;     // UPGRADE.CFG, held while files change
    RecordFile probe_;     // VANTOREL.CFG, looked at for its stamp
    RecordFile staleOld_;  // the VANTOREL.OLD of an earlier upgrade
    RecordFile old_;       // the old file, under the name it is kept as
    RecordFile source_;    // the old file, open for its access
    RecordFile fresh_;     // VANTOREL.NEW
};
