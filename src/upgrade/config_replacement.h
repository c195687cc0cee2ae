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
// with the check of the run that found it (report_locations.h). A transition asked for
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
//   changes nothing more: the state stays claimed. Before any of it, the
//   leftovers of an interrupted run (below).
// - WriteNew: writes the new record to VANTOREL.NEW, gives it the old
//   file's access, writes it to the disk and closes it (where names can
//   change while a file is open, keeps it open to the end instead, so that
//   the undo and the end can tell it). On
//   failure, the state stays old kept, and Stop removes VANTOREL.NEW with
//   the rest of the change.
// - Commit: refuses when a program opened VANTOREL.CFG for writing since
//   the claim, or put another file under its name, then changes the names
//   by the plan chosen at the claim (below). On failure the state stays new
//   written, with whatever the commit did still to be undone.
// - MakeDurable: removes what the commit left under the temporary names,
//   each only while it is shown to stand for the file the run expects
//   there; then shows through the handles it holds that VANTOREL.CFG is
//   the new record and VANTOREL.OLD the old file, and only then writes the
//   directory to the disk, so that the change survives a power cut. Should
//   the old file have lost every name meanwhile, it is given one back
//   (VANTOREL.OL~) from the handle, and the commit is reported as failed;
//   the state stays committed, and nothing more is removed. On a failure of
//   the flush the files are complete, the new record and VANTOREL.OLD.
// - Release, from durable: lets go of what Claim held and lets waiting
//   interrupts take effect.
// - Stop, after a failure in any state: undoes what the change did, by the
//   plan's own undo: removes VANTOREL.NEW, puts the earlier backup back,
//   and removes the kept file (KeptFile says when it may go), or puts the
//   old file back under VANTOREL.CFG where the commit had renamed it. Once
//   committed there is nothing to undo: the upgrade stands, and only what
//   the commit left under the temporary names goes. Then it lets go of
//   what Claim held and lets waiting interrupts take effect (a Ctrl-C that
//   waited ends the process there, as Ctrl-C does).
//
// KeepOld first puts right what an interrupted run left, and refuses what
// it did not leave: VANTOREL.OL~ that is a second name of the old file, or
// a copy of it whole or cut short, goes; VANTOREL.OL~ that holds the
// earlier backup while VANTOREL.OLD is a second name of the old file (a run
// stopped between its two swaps) is put back under VANTOREL.OLD;
// VANTOREL.NEW that is a name of VANTOREL.OLD's file, or what this run
// could have written there (at most a record's length, with this record's
// header bytes but for the seed and the checksum), goes. Anything else
// under those names is someone else's: the run stops there, having changed
// nothing, as for an earlier backup that cannot be replaced.
//
// The commit plans, one per system, chosen once at the claim:
//
//   kSwap (names are replaced and swapped in one step; Linux):
//     1. VANTOREL.OL~ <-> VANTOREL.OLD (a rename where there is no earlier
//        backup); VANTOREL.OLD must then be the held old file.
//        Undo: the two names swapped back.
//     2. VANTOREL.NEW <-> VANTOREL.CFG; VANTOREL.CFG must then be the new
//        record, VANTOREL.NEW the held old file, unwritten, and
//        VANTOREL.OLD still the old file.
//        Undo: swapped back, only while VANTOREL.CFG still stands for the
//        new record; otherwise every name stays as it is.
//     3. MakeDurable removes VANTOREL.NEW (a name of the old file) and
//        VANTOREL.OL~ (the earlier backup, told by its own handle).
//     A file system that answers the first swap it is asked for with "no
//     such step" turns the plan into kReplace before anything changed.
//   kReplace (names are replaced in one step, not swapped; Linux on NFS
//   or FUSE, Windows):
//     1. VANTOREL.OL~ replaces VANTOREL.OLD (the earlier backup goes).
//        Undo: the kept file removed while spare; the backup is gone.
//     2. VANTOREL.CFG shown to be the held old file, then VANTOREL.NEW
//        replaces it. Undo: none needed; the step is the last.
//   kRenameDos (names are only made, removed and renamed onto free ones):
//     1. the earlier VANTOREL.OLD removed;
//     2. VANTOREL.CFG renamed to VANTOREL.OLD. Undo: renamed back.
//     3. VANTOREL.NEW renamed to VANTOREL.CFG.
//
// Where names can be replaced in one step, VANTOREL.CFG is at every moment
// either the old file or the complete new record with VANTOREL.OLD the old
// bytes. Where two names can be swapped, the earlier VANTOREL.OLD survives
// every commit that fails; only a kill or a power cut between the two swaps
// may leave it under VANTOREL.OL~ (the next run puts it back), or cost it
// where it was in another letter case. On DOS, VANTOREL.CFG is missing
// only between the two renames of the commit, when VANTOREL.NEW is
// complete on the disk and the old file is VANTOREL.OLD.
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
#include "upgrade/report_locations.h"

// A transition's result: success, or the failure with the check of the run
// that found it (report_locations.h), which is where the run reports it.
struct [[nodiscard]] ReplacementResult {
    uint16_t number = 0;                    // a DOS error number (os.h); 0 for success
    RunCheck check = RunCheck::kHoldGuard;  // what found it
    unsigned native = 0;  // the system's own error, for diagnostics (os.h OsResult)

    constexpr ReplacementResult() = default;
    constexpr ReplacementResult(OsResult failure, RunCheck foundBy)
        : number(failure.number), check(foundBy), native(failure.native) {}
    constexpr explicit operator bool() const { return number != 0; }
};

// How the commit changes the names, decided once at the claim from what
// the system answers (the plans are told above).
enum class CommitPlan : uint8_t { kSwap, kReplace, kRenameDos };

// How the old file is kept until the commit gives it the name VANTOREL.OLD.
enum class KeptBy : uint8_t {
    kNone,  // not kept under a name of the run's (DOS, or not yet)
    kLink,  // a second name of the very file held since the claim
    kCopy,  // a copy of it, complete on the disk
};

// The old file kept under a name of the run's own, as VANTOREL.NEW is the
// run's CreatedFile: it owns its one removal, which it makes only while the
// kept file is spare, that is, while another name stands for the old bytes.
//
//   none --Link/Copy--> kept --MovedTo--> kept under another name
//   kept --RemoveIfSpare--> none
//   kept --Forget--> none (the name is no longer the run's to remove)
class KeptFile {
  public:
    KeptFile() = default;
    KeptFile(const KeptFile&) = delete;
    KeptFile& operator=(const KeptFile&) = delete;
    // A copy still held open here is a fault of the program; checked builds
    // stop there.
    ~KeptFile();

    KeptBy by() const { return by_; }
    const char* name() const { return name_; }
    // A second name `name` of the open file `held`: 1 (invalid function)
    // where none is to be had, so that a copy is kept instead.
    OsResult Link(const File& held, const char* name);
    // A copy of everything `held` holds from its position on, with its
    // access and times (`accessed`: the last access time before the run
    // read it), complete on the disk; on failure nothing is left. Where
    // names can change while a file is open the copy stays open, so that
    // its removal can tell it.
    OsResult Copy(File& held, const char* name, uint64_t accessed);
    // A second name of `held` that stands already (an interrupted run made
    // it), taken as the kept file.
    void Adopt(const char* name) {
        by_ = KeptBy::kLink;
        name_ = name;
    }
    // The kept file now stands under `name` (the commit renamed it).
    void MovedTo(const char* name) { name_ = name; }
    // A copy told by its stamp takes it again under its name, just after
    // the run's own rename of it.
    void Restamp();
    // 0 when `name` stands for the kept file: the held old file itself for
    // a link, the run's copy for a copy where it is still open (where it is
    // not, nothing can be told, and the answer is 0); 32 otherwise, or the
    // failure of the look.
    OsResult CheckStandsUnder(const File& held, const char* name) const;
    // The kept file is now someone else's name, or the upgrade's backup.
    void Forget();
    // Removes the kept name while it is spare: VANTOREL.CFG (`config`) still
    // stands for the old file held as `held`, and the kept name for that
    // very file (a link) or for the run's own copy of it while the old file
    // is as it was read (`asRead`). Where the old file is no longer held
    // (DOS and Windows drop it for the commit), VANTOREL.CFG must be that
    // file, unchanged, by its stamp. True when the name went.
    bool RemoveIfSpare(const File& held, const char* config, const FileStamp& asRead);

  private:
    KeptBy by_ = KeptBy::kNone;
    const char* name_ = nullptr;
    CreatedFile copy_;      // the copy, open while names can change under an open file
    FileStamp stamp_ = {};  // the copy's, where it cannot stay open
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
    // record: the new record that WriteNew will write, by which a
    // VANTOREL.NEW that an interrupted run left is told from another's.
    ReplacementResult KeepOld(const void* record, uint16_t size);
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
    // True when VANTOREL.CFG is still the file that was read, unchanged.
    bool ConfigIsAsRead();
    // Takes the stamp of the held old file as it stands now, for the undo
    // to tell it by.
    void RestampHeld();

    // What an interrupted run left under VANTOREL.OL~ and VANTOREL.NEW, put
    // right; 5 for a file that it did not leave, or the failure of a look.
    OsResult PutLeftoversRight(const void* record, uint16_t size);
    OsResult SettleStaleKept();
    OsResult SettleStaleFresh(const void* record, uint16_t size);
    // True when the open file `file` holds a beginning of the old file as
    // it was read (VANTOREL.CFG, unchanged): a copy of it, maybe cut short.
    bool HoldsStartOfOld(File& file);

    // The commit's plans, each its acts in order; a plan that meets a
    // system without its step hands on to the next plan that has it.
    OsResult CommitBySwaps();
    OsResult CommitByReplacing();
    OsResult CommitByRenames();
    // The kept file becomes VANTOREL.OLD, the new record VANTOREL.CFG.
    OsResult SwapInBackup();
    OsResult SwapInRecord();
    OsResult TakeSwapBack(OsResult why);
    OsResult ReplaceBackup();
    // 0 while VANTOREL.OLD stands for the earlier backup that the run found
    // when it kept the old file, or for none where there was none; 32 when
    // another file came, or the one found went; or the failure of the look.
    OsResult EarlierStillThere();
    // Takes the earlier backup's identity, as VANTOREL.OLD stands now.
    void LookAtEarlier();
    OsResult ReplaceConfig();
    // 0 when `name` stands for the old file held since the claim and no
    // program has opened that for writing meanwhile; otherwise 32, or the
    // failure of the look.
    OsResult HeldStandsUnder(const char* name) const;
    // What the commit left under the temporary names, removed, each only
    // while it stands for what the run expects there.
    OsResult RemoveLeftovers();
    // The old file's name VANTOREL.NEW after a swap, while it is one.
    OsResult RemoveSwappedOutName();
    // 0 when the handles show VANTOREL.CFG the new record and VANTOREL.OLD
    // the old file; otherwise 32, the old file having been given a name
    // back if it had lost every one.
    OsResult ProveEnd();
    // Gives the old file held since the claim a name again (VANTOREL.OLD
    // where it is free, else VANTOREL.OL~, else VANTOREL.NEW): a second name
    // from the handle, or a copy from it.
    void GiveNameBack();
    // The plans' undo: puts the old file back alone, from old kept or new
    // written.
    void Undo();
    void UndoSwaps();
    void UndoRenames();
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
        kStuck,     // not to be undone: another program's file stands under one
                    // of the names, and every name stays as it is
    };

    // What holds in which state. names_: always. guard_, and directory_
    // where directoryHeld_: open from claimed to durable. held_: open from
    // claimed to durable, but where open files keep their names (DOS,
    // Windows) only until the commit changes names. earlier_: the earlier
    // backup, open where names move under open files, from old kept on, so
    // that its name is removed only while it stands for it. asRead_ and
    // accessedBefore_: from claimed on. kept_: from old kept on where names
    // are replaced. fresh_: the unit's from the start of WriteNew until the
    // commit gives it its place; open to the end where names can change
    // while a file is open (POSIX). backup_ and config_: kUntouched and
    // kInPlace until the commit, whose progress they are; the undo and
    // RemoveLeftovers read and advance them.
    const FileNames names_;
    State state_ = State::kIdle;
    CommitPlan plan_ = CommitPlan::kSwap;
    Backup backup_ = Backup::kUntouched;
    Config config_ = Config::kInPlace;
    bool directoryHeld_ = false;
    bool earlierUnseen_ = false;   // an earlier backup stood, but could not be looked at
    bool earlierStood_ = false;    // one stood when the old file was kept
    FileStamp earlierStamp_ = {};  // its stamp, where it is not held open
    FileStamp freshStamp_ = {};    // the new record's, where it is not held open
    OsHandle directory_ = {0};
    FileStamp asRead_ = {};
    uint64_t accessedBefore_ = 0;  // the old file's last access time before the run read it
    // One object per file and purpose.
    File guard_;         // UPGRADE.CFG, held while files change
    File held_;          // VANTOREL.CFG, the old file, held from the claim to the release
    File earlier_;       // the earlier VANTOREL.OLD, for its identity
    KeptFile kept_;      // VANTOREL.OL~, the old file kept until it is VANTOREL.OLD
    CreatedFile fresh_;  // VANTOREL.NEW, the unit's until it takes its place
};
