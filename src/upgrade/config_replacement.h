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
//   claimed, old kept, new written --RollBack--> rolled back
//
// - Claim: from here until Release, no other run can get as far as
//   changing files (the directory is held, where the system has a lock for
//   it, and UPGRADE.CFG is held deny-all), and interrupts wait (process.h
//   HoldInterrupts). VANTOREL.CFG is held open, deny-write, to the commit:
//   where the system can tell, a program that opens it for writing from
//   here on is seen. Claim then makes sure that VANTOREL.CFG is still the
//   file that the run measured and read, unchanged: another run or program
//   may have replaced it at any moment before. A failed Claim changes
//   nothing and holds nothing back: the state stays idle.
// - DropStaleOld, in the claimed state, where no name can be replaced in
//   one step (DOS): removes the VANTOREL.OLD of an earlier upgrade, as DOS
//   has always done it. A missing one is no failure; one that cannot be
//   removed makes KeepOld fail. Elsewhere it does nothing: the earlier
//   backup stays until the commit replaces it.
// - KeepOld: writes the old file's data to the disk, then keeps it under a
//   name of its own: VANTOREL.OL~ where names can be replaced in one step
//   (it becomes VANTOREL.OLD at the commit), VANTOREL.OLD itself elsewhere.
//   The kept file is a second name of the old file where the system gives
//   one, and otherwise a copy, written to the disk with the old file's
//   access and times; VANTOREL.CFG stays in place either way. An earlier
//   VANTOREL.OLD, in any letter case, that could not be replaced makes
//   KeepOld fail. A failed KeepOld changes nothing: the state stays claimed.
// - WriteNew: writes the new record to VANTOREL.NEW (replacing one that an
//   interrupted run left), gives it the old file's access, writes it to the
//   disk and closes it. On failure, the state stays old kept and
//   VANTOREL.NEW is removed again.
// - Commit: refuses when a program opened VANTOREL.CFG for writing since
//   the claim. Then, where names can be replaced in one step, the kept file
//   replaces the earlier VANTOREL.OLD, and VANTOREL.NEW replaces
//   VANTOREL.CFG. Elsewhere VANTOREL.CFG is removed (its copy is
//   VANTOREL.OLD) and VANTOREL.NEW takes its name. On failure the state
//   stays new written, with whatever the commit did still to be undone.
// - MakeDurable: writes the directory to the disk, so that the change
//   survives a power cut. On failure the state stays committed: the files
//   are complete, the new record and VANTOREL.OLD.
// - RollBack, from old kept or new written: removes VANTOREL.NEW and the
//   kept file, or puts the old file back under VANTOREL.CFG where the
//   commit had removed it, and lets go of what Claim held. The kept file
//   stays when VANTOREL.CFG cannot be shown to be the old file still: it
//   may be the only copy. From claimed it only lets go; in any other state
//   it does nothing.
//   Interrupts still wait afterwards: the process is about to end with its
//   report.
// - Release, from durable: lets go of what Claim held and lets waiting
//   interrupts take effect.
//
// Where names can be replaced in one step, VANTOREL.CFG is at every moment
// either the old file or the complete new record, and the earlier
// VANTOREL.OLD stays until the commit. Elsewhere (DOS) it is missing only
// between the two directory updates of the commit, when both VANTOREL.OLD
// and VANTOREL.NEW are complete on the disk.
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
    // The checks of Claim, in the order they are made. kCloseConfig is the
    // close after a later look at VANTOREL.CFG's stamp (StampConfig), which
    // Claim no longer makes; the number stays that look's.
    enum ClaimCheck : uint16_t {
        kOpenGuard = 1,   // the directory or UPGRADE.CFG could not be held (another run has it)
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
    // handle of its own that denies no one; the failure and the check that
    // found it otherwise.
    ReplacementFailure StampConfig(FileStamp* now);
    // 0 when VANTOREL.CFG is still the file that was read, unchanged;
    // otherwise the failure and the check that found it.
    ReplacementFailure CheckConfigAsRead();
    // Takes the stamp of the old file as it stands once kept by a second
    // name, for the roll-back to tell it by.
    void RestampKeptOld();
    // Removes VANTOREL.NEW, when this unit created it.
    void RemoveFresh();

    // Keeps the old file under `name` by a copy: created, written, given
    // the old file's access and times, written to the disk and closed. On
    // failure the copy is removed again and the failure is pending.
    void CopyOld(const char* name);
    // Lets go of the directory, the template and the old file.
    void LetGo();

    const FileNames& names_;
    State state_ = State::kIdle;
    bool linked_ = false;      // the old file was kept by a second name
    bool keptMoved_ = false;   // the kept file has become VANTOREL.OLD
    bool configGone_ = false;  // VANTOREL.CFG removed, its copy VANTOREL.OLD
    bool freshCreated_ = false;
    bool directoryHeld_ = false;
    OsHandle directory_ = {0};
    FileStamp asRead_ = {};
    // One object per file and purpose.
    RecordFile guard_;     // UPGRADE.CFG, held while files change
    RecordFile held_;      // VANTOREL.CFG, the old file, held from the claim to the commit
    RecordFile probe_;     // VANTOREL.CFG, looked at for its stamp
    RecordFile staleOld_;  // the VANTOREL.OLD of an earlier upgrade
    RecordFile old_;       // the old file, under the name it is kept as
    RecordFile source_;    // the old file, open to be copied
    RecordFile fresh_;     // VANTOREL.NEW
};
