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
//   any state --Stop--> stopped
//
// Every transition returns a ReplacementResult: success, or the failure
// with the check that found it (ReplacementCheck). A transition asked for
// in a state it is not for is a fault of the program, not of the files:
// the process stops at once, as an assertion does.
//
// - Claim: from here until Release or Stop, no other run can get as far as
//   changing files (the directory is held, where the system has a lock for
//   it, and UPGRADE.CFG is held deny-all), and interrupts wait (process.h
//   HoldInterrupts). VANTOREL.CFG is held open, deny-write, to the commit:
//   where the system can tell, a program that opens it for writing from
//   here on is seen. Claim then makes sure that VANTOREL.CFG is still the
//   file that the run measured and read, unchanged: another run or program
//   may have replaced it at any moment before; and that no name the change
//   replaces or creates was refused when the names were found. A failed
//   Claim changes nothing and holds nothing back: the state stays idle.
// - KeepOld: first makes sure that the names the commit replaces or
//   removes can be: the VANTOREL.OLD of an earlier upgrade, in any letter
//   case, and where names are replaced in one step, VANTOREL.CFG itself.
//   Then writes the old file's data to the disk. Where names can be
//   replaced in one step, it keeps the old file under VANTOREL.OL~ (it
//   becomes VANTOREL.OLD at the commit): a second name of the very file
//   held since the claim where the system gives one, and otherwise a copy
//   of it, written to the disk with the old file's access and times.
//   Elsewhere (DOS) the old file's data stays where it is, to be renamed at
//   the commit. VANTOREL.CFG stays in place either way. A failed KeepOld
//   changes nothing more: the state stays claimed.
// - WriteNew: writes the new record to VANTOREL.NEW (replacing one that an
//   interrupted run left), gives it the old file's access, writes it to the
//   disk and closes it (where names can change while a file is open, keeps
//   it open to the commit instead, so that the undo can tell it). On
//   failure, the state stays old kept, and Stop removes VANTOREL.NEW with
//   the rest of the change.
// - Commit: refuses when a program opened VANTOREL.CFG for writing since
//   the claim, or put another file under its name. Where names can be
//   replaced in one step, the kept file becomes VANTOREL.OLD, swapping names
//   with the earlier backup where the system can swap two names, and then
//   VANTOREL.NEW and VANTOREL.CFG swap names: what comes out from under
//   VANTOREL.CFG must be the file held since the claim, unwritten, or the
//   swap is taken back. Where no two names can be swapped, each name is
//   replaced, VANTOREL.CFG just after it was shown to be the held file.
//   Elsewhere (DOS) the earlier VANTOREL.OLD is removed, VANTOREL.CFG is
//   renamed to VANTOREL.OLD and VANTOREL.NEW takes its name. On failure the
//   state stays new written, with whatever the commit did still to be
//   undone.
// - MakeDurable: removes what the commit left under the temporary names
//   (the old file's name VANTOREL.NEW after a swap, the earlier backup),
//   then writes the directory to the disk, so that the change survives a
//   power cut. On failure the state stays committed: the files are
//   complete, the new record and VANTOREL.OLD.
// - Release, from durable: lets go of what Claim held and lets waiting
//   interrupts take effect.
// - Stop, after a failure in any state: undoes what the change did, from
//   old kept or new written: removes VANTOREL.NEW, swaps the earlier backup
//   back, and removes the kept file, or puts the old file back under
//   VANTOREL.CFG where the commit had renamed it. A second name of the old
//   file goes whenever VANTOREL.CFG is still that file; a copy only while
//   VANTOREL.CFG is the file that was read, unchanged: it may otherwise be
//   the only copy. Once committed there is nothing to undo: the upgrade
//   stands, and only what the commit left under the temporary names goes.
//   Then it lets go of what Claim held and lets waiting interrupts take
//   effect (a Ctrl-C that waited ends the process there, as Ctrl-C does).
//
// Where names can be replaced in one step, VANTOREL.CFG is at every moment
// either the old file or the complete new record with VANTOREL.OLD the old
// bytes. Where two names can be swapped, the earlier VANTOREL.OLD survives
// every commit that fails; only a kill or a power cut between the commit's
// directory updates may leave it under VANTOREL.OL~, or cost it where it
// was in another letter case. Elsewhere it is replaced when the kept file
// takes its name. On DOS, VANTOREL.CFG is missing only between the two
// renames of the commit, when VANTOREL.NEW is complete on the disk and the
// old file is VANTOREL.OLD.
//
// No transition takes the pending failure number or ends the process,
// but for a waiting interrupt at Release and Stop and a transition out of
// order; what the user is told is for the caller to say.
#pragma once

#include <stdint.h>

#include "platform/created_file.h"
#include "platform/file.h"
#include "platform/os.h"
#include "platform/process.h"
#include "upgrade/file_names.h"

// Every check of the unit, in the order a run meets them; the run says
// where each is reported (report_locations.h).
enum class ReplacementCheck : uint8_t {
    kHoldGuard,      // the directory or UPGRADE.CFG could not be held (another run has it)
    kOpenConfig,     // VANTOREL.CFG could not be opened again
    kStampConfig,    // nor its stamp be taken
    kConfigChanged,  // it is no longer the file that was measured and read
    kNameRefused,    // a name to replace or create that more than one entry answers to
    kKeepOld,        // the old file could not be kept
    kWriteRecord,    // VANTOREL.NEW created, written, flushed or closed
    kCopyAccess,     // the old file's access could not be given to it
    kCommit,         // the names could not change, or another program changed the old file
    kMakeDurable,    // a temporary name could not be removed, or the directory flushed
};

struct [[nodiscard]] ReplacementResult {
    uint16_t number = 0;  // a DOS error number (os.h); 0 for success
    ReplacementCheck check = ReplacementCheck::kHoldGuard;  // what found it
    unsigned native = 0;  // the system's own error, for diagnostics (os.h OsResult)

    constexpr ReplacementResult() = default;
    constexpr ReplacementResult(OsResult failure, ReplacementCheck foundBy)
        : number(failure.number), check(foundBy), native(failure.native) {}
    constexpr explicit operator bool() const { return number != 0; }
};

class ConfigReplacement {
  public:
    // The unit keeps its own copy of the names.
    explicit ConfigReplacement(const FileNames& names) : names_(names) {}
    ConfigReplacement(const ConfigReplacement&) = delete;
    ConfigReplacement& operator=(const ConfigReplacement&) = delete;
    // A change claimed and neither released nor stopped is a fault of the
    // program (an early exit between them); checked builds stop there.
    ~ConfigReplacement();

    // measured: the stamp of VANTOREL.CFG where its length was checked;
    // asRead: where its record was read. Both must be the same file,
    // unchanged, and so must VANTOREL.CFG be now. namesRefused: 0, or the
    // DOS error number with which a name that the change replaces or
    // creates was refused (FileNames).
    ReplacementResult Claim(const FileStamp& measured, const FileStamp& asRead,
                            uint16_t namesRefused);
    ReplacementResult KeepOld();
    ReplacementResult WriteNew(const void* record, uint16_t size);
    ReplacementResult Commit();
    ReplacementResult MakeDurable();
    ReplacementResult Release();
    void Stop();

  private:
    // In the order the change goes through them.
    enum class State : uint8_t {
        kIdle,
        kClaimed,
        kOldKept,
        kNewWritten,
        kCommitted,
        kDurable,
        kReleased,
        kStopped,
    };

    // Stops the process unless the unit is in `state`: the transition was
    // asked for out of order.
    void Expect(State state) const;
    // The stamp of VANTOREL.CFG as it stands now, looked at through a
    // handle of its own that denies no one.
    OsResult StampConfig(FileStamp* now);
    // True when VANTOREL.CFG is still the file that was read, unchanged.
    bool ConfigIsAsRead();
    // Takes the stamp of the held old file as it stands now, for the undo
    // to tell it by.
    void RestampHeld();
    // Keeps the old file under `name` by a copy of the file held since the
    // claim: created, written, given the old file's access and times,
    // written to the disk and closed. On failure the copy is removed again.
    OsResult CopyOld(const char* name);
    // The commit's steps, without their check: the kept file becomes
    // VANTOREL.OLD, then the new record VANTOREL.CFG.
    OsResult ChangeNames();
    OsResult TakeBackup();
    OsResult PutNewInPlace();
    // 0 when `name` stands for the old file held since the claim and no
    // program has opened that for writing meanwhile; otherwise 32, or the
    // failure of the look.
    OsResult HeldStandsUnder(const char* name) const;
    // What the commit left under the temporary names, removed.
    OsResult RemoveLeftovers();
    // True when the kept file may go in an undo: it is not the only copy of
    // the old file.
    bool KeptIsSpare();
    // Puts the old file back alone, from old kept or new written.
    void Undo();
    // Lets go of the directory, the template and the old file.
    void LetGo();

    // How far the commit has taken the earlier backup's name...
    enum class Backup : uint8_t {
        kUntouched,   // as found: the earlier backup, or none
        kSwapped,     // the kept file is VANTOREL.OLD, the earlier backup VANTOREL.OL~
        kTaken,       // the kept file is VANTOREL.OLD, a name that was free
        kReplaced,    // the kept file has replaced the earlier backup, which is gone
        kAlreadyOld,  // VANTOREL.OLD was a name of the old file already; the kept name is spare
    };
    // ... and VANTOREL.CFG's.
    enum class Config : uint8_t {
        kInPlace,   // the old file
        kMoved,     // DOS: the old file renamed to VANTOREL.OLD, VANTOREL.CFG free
        kSwapped,   // the new record, the old file's name VANTOREL.NEW
        kReplaced,  // the new record, VANTOREL.NEW gone
        kStuck,     // swapped, and not to be swapped back: another program's file
                    // stands under VANTOREL.NEW or VANTOREL.CFG
    };

    // What holds in which state. names_: always. guard_, and directory_
    // where directoryHeld_: open from claimed to durable. held_: open from
    // claimed to durable, but where open files keep their names (DOS,
    // Windows) only until the commit changes names. asRead_ and
    // accessedBefore_: from claimed on. keptAs_ and linked_: from old kept
    // on where names are replaced (null on DOS). fresh_: the unit's from
    // the start of WriteNew until the commit gives it its place; open
    // until then where names can change while a file is open (POSIX). backup_
    // and config_: kUntouched and kInPlace until the commit, whose progress
    // they are; the undo and RemoveLeftovers read and advance them.
    const FileNames names_;
    State state_ = State::kIdle;
    Backup backup_ = Backup::kUntouched;
    Config config_ = Config::kInPlace;
    bool linked_ = false;  // the old file was kept by a second name
    bool directoryHeld_ = false;
    OsHandle directory_ = {0};
    FileStamp asRead_ = {};
    uint64_t accessedBefore_ = 0;   // the old file's last access time before the run read it
    const char* keptAs_ = nullptr;  // the name the old file is kept under
    // One object per file and purpose.
    File guard_;         // UPGRADE.CFG, held while files change
    File held_;          // VANTOREL.CFG, the old file, held from the claim to the release
    CreatedFile fresh_;  // VANTOREL.NEW, the unit's until it takes its place
};
