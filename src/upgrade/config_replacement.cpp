// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
#include "upgrade/config_replacement.h"

#include "upgrade/same_text.h"

namespace {

// The template is held this way while files change: no other run can open
// it meanwhile.
constexpr uint8_t kReadDenyAll =
    open_mode::kAccessRead | open_mode::kShareDenyAll | open_mode::kNoInherit;
// The old file is held this way from the claim to the end: no one may
// write it meanwhile, and where the system can tell, a writer that takes
// no lock is seen.
constexpr uint8_t kHoldOld =
    open_mode::kAccessRead | open_mode::kShareDenyWrite | open_mode::kNoInherit;
// A file opened only for its stamp, denying no one: a writer waiting for
// the old file must not keep the run from telling it.
constexpr uint8_t kLookOnly =
    open_mode::kAccessRead | open_mode::kShareDenyNone | open_mode::kNoInherit;

// What another program's change to a name the run relies on is reported as.
constexpr uint16_t kChangedElsewhere = dos_error::kSharingViolation;

bool SameStamp(const FileStamp& a, const FileStamp& b) {
    for (uint16_t i = 0; i < sizeof a.bytes; ++i) {
        if (a.bytes[i] != b.bytes[i])
            return false;
    }
    return true;
}

// A failure of a name's removal that leaves what is wanted: no file there.
bool Gone(OsResult removed) {
    return !removed || removed.number == dos_error::kFileNotFound;
}

}  // namespace

ConfigReplacement::~ConfigReplacement() {
#if VANTOREL_CHECKED
    if (state_ >= State::kClaimed && state_ <= State::kDurable)
        OsAbort();
#endif
}

void ConfigReplacement::Expect(State state) const {
    if (state_ != state)
        OsAbort();
}

OsResult ConfigReplacement::StampConfig(FileStamp* now) {
    File probe;
    if (OsResult failure = probe.OpenExisting(names_.config(), kLookOnly))
        return failure;
    OsResult failure = probe.Stamp(now);
    probe.Drop();
    return failure;
}

bool ConfigReplacement::ConfigIsAsRead() {
    FileStamp now;
    return !StampConfig(&now) && SameStamp(now, asRead_);
}

void ConfigReplacement::LetGo() {
    held_.Drop();  // read only: a failure here changes nothing
    guard_.Drop();
    if (directoryHeld_) {
        OsReleaseDirectory(directory_);
        directoryHeld_ = false;
    }
}

ReplacementResult ConfigReplacement::Claim(const FileStamp& measured, const FileStamp& asRead,
                                           uint16_t namesRefused) {
    Expect(State::kIdle);
    // Replaced between the two opens: what was read is not what was measured.
    if (!SameStamp(measured, asRead))
        return {kChangedElsewhere, ReplacementCheck::kConfigChanged};
    asRead_ = asRead;
    // The run has read the file since it was measured, which may have moved
    // its last access time: a copy of it gets the time from before.
    accessedBefore_ = measured.accessed;
    // The directory is what two runs share whatever else replaces their
    // files; the template's lock is the guard where the system has no
    // other.
    if (OsResult failure = OsHoldDirectory(&directory_))
        return {failure, ReplacementCheck::kHoldGuard};
    directoryHeld_ = true;
    ReplacementResult result{guard_.OpenExisting(names_.templ(), kReadDenyAll),
                             ReplacementCheck::kHoldGuard};
    if (!result)
        result = {held_.OpenExisting(names_.config(), kHoldOld), ReplacementCheck::kOpenConfig};
    // Opened by its name after the template is held, the old file is then
    // what VANTOREL.CFG stands for: its stamp tells whether it is still the
    // file that was read, unchanged.
    FileStamp now;
    if (!result)
        result = {held_.Stamp(&now), ReplacementCheck::kStampConfig};
    if (!result && (!SameStamp(now, asRead_) || held_.WritersSeen()))
        result = {kChangedElsewhere, ReplacementCheck::kConfigChanged};
    // A name to be replaced or created that more than one entry answers to:
    // nothing has changed yet, and nothing will.
    if (!result && namesRefused != 0)
        result = {namesRefused, ReplacementCheck::kNameRefused};
    if (result) {
        LetGo();
        return result;
    }
    // An interrupt that came while the files were being claimed ends the
    // run here, having changed nothing; from here until the new file is in
    // place or the old one is back, an interrupt waits, so that it never
    // leaves the files half changed.
    PollInterrupt();
    HoldInterrupts();
    state_ = State::kClaimed;
    return {};
}

// The held handle has not been read from: the copy starts at the file's
// first byte.
OsResult ConfigReplacement::CopyOld(const char* name) {
    CreatedFile copy;
    OsResult failure = copy.Create(name);
    if (failure)
        return failure;
    failure = copy.file().CopyContentFrom(held_);
    if (!failure)
        failure = copy.file().CopyAccessFrom(held_);
    if (!failure)
        failure = copy.file().CopyTimesFrom(held_, accessedBefore_);
    if (!failure)
        failure = copy.Finish();
    // What is left of a copy goes, the old file standing; a complete one is
    // the kept file, which the undo tells by its name.
    if (failure)
        copy.Discard();
    else
        copy.Keep();
    return failure;
}

// Like a rename onto a taken name, keeping the old file fails when a name
// that the commit changes could not be; nothing has changed then.
ReplacementResult ConfigReplacement::KeepOld() {
    Expect(State::kClaimed);
    // Both names that the commit replaces or removes, checked before
    // anything changes: a commit that failed at the second would have cost
    // the earlier backup already.
    // Where names are not replaced (DOS), VANTOREL.CFG is renamed, which
    // even a read-only file allows.
    OsResult failure = OsMayReplace(names_.staleOld());
    if (!failure && OsReplacesNames())
        failure = OsMayReplace(names_.config());
    // The old bytes reach the disk before any name depends on them: a
    // file saved a moment ago may still be only in memory. Where the system
    // cannot write them through a read-only handle, a copy is kept, which
    // is written to the disk through its own. Where no copy is made (DOS,
    // whose layer answers a DOS without commit itself), that is a failure.
    bool copy = false;
    if (!failure) {
        failure = held_.Commit();
        if (failure.number == dos_error::kInvalidFunction && OsReplacesNames()) {
            failure = {};
            copy = true;
        }
    }
    // Where no name is replaced in one step (DOS), the old file keeps its
    // data where it is: the commit renames it to VANTOREL.OLD.
    if (!failure && OsReplacesNames()) {
        // Left by an interrupted run; never the only copy of the old bytes.
        static_cast<void>(OsDelete(names_.staleKept()));
        keptAs_ = names_.kept();
        if (!copy) {
            // The second name is made to the file held since the claim,
            // whatever VANTOREL.CFG stands for by now.
            failure = held_.LinkAs(keptAs_);
            if (!failure) {
                linked_ = true;
                failure = held_.IsNamed(keptAs_);
                // VANTOREL.OL~ is this program's own name, as when an
                // interrupted run left it.
                if (failure)
                    static_cast<void>(OsDelete(keptAs_));
            } else if (failure.number == dos_error::kInvalidFunction) {
                copy = true;  // no second name to be had
                failure = {};
            }
        }
        // A copy, complete on the disk.
        if (!failure && copy)
            failure = CopyOld(keptAs_);
    }
    // A taken name, as a rename onto it reports it.
    if (failure.number == dos_error::kFileExists)
        failure.number = dos_error::kAccessDenied;
    if (failure)
        return {failure, ReplacementCheck::kKeepOld};
    state_ = State::kOldKept;
    return {};
}

void ConfigReplacement::RestampHeld() {
    FileStamp now;
    asRead_ = held_.Stamp(&now) ? FileStamp{} : now;
}

ReplacementResult ConfigReplacement::WriteNew(const void* record, uint16_t size) {
    Expect(State::kOldKept);
    // Left by an interrupted run; a link is removed, not followed.
    static_cast<void>(OsDelete(names_.staleFresh()));
    if (OsResult failure = fresh_.Create(names_.fresh()))
        return {failure, ReplacementCheck::kWriteRecord};
    // On failure the file stays the unit's, for Stop to discard.
    ReplacementResult result{fresh_.file().Write(record, size), ReplacementCheck::kWriteRecord};
    if (!result)
        result = {fresh_.file().CopyAccessFrom(held_), ReplacementCheck::kCopyAccess};
    // Where names can change while a file is open, VANTOREL.NEW stays open
    // to the commit: should the commit be taken back, the undo removes the
    // name only while it still stands for the new record, never a file that
    // another program put in its place.
    if (!result)
        result = {OsMovesOpenFiles() ? fresh_.Flush() : fresh_.Finish(),
                  ReplacementCheck::kWriteRecord};
    if (result)
        return result;
    state_ = State::kNewWritten;
    return {};
}

// The old file stays in place under VANTOREL.CFG until the new record takes
// its name, and VANTOREL.OLD names the old file from then on. The earlier
// backup is swapped out of the way rather than replaced where the system
// can swap names, so that the undo of a failed commit finds it again.
OsResult ConfigReplacement::TakeBackup() {
    // A rename between two names of one file changes nothing: where
    // VANTOREL.OLD is already a name of the old file, the kept name is
    // spare.
    if (!held_.IsNamed(names_.staleOld())) {
        backup_ = Backup::kAlreadyOld;
        return {};
    }
    const bool otherCase = !SameText(names_.staleOld(), names_.old());
    if (!otherCase) {
        OsResult swapped = OsExchange(names_.kept(), names_.old());
        if (!swapped) {
            backup_ = Backup::kSwapped;
            keptAs_ = names_.old();
            return {};
        }
        if (swapped.number == dos_error::kInvalidFunction) {
            // No swap to be had: the kept file replaces the earlier backup.
            if (OsResult failure = OsReplace(names_.kept(), names_.old()))
                return failure;
            backup_ = Backup::kReplaced;
            keptAs_ = names_.old();
            return {};
        }
        if (swapped.number != dos_error::kFileNotFound)
            return swapped;
    }
    // No earlier backup, or one in another letter case, which stays until
    // the new record is in place.
    OsResult moved = OsRename(names_.kept(), names_.old());
    Backup taken = Backup::kTaken;
    if (moved && otherCase && moved.number == dos_error::kAccessDenied) {
        // A file system without letter case takes the new name for the
        // earlier backup's: that one goes first, and is gone.
        OsResult removed = OsDelete(names_.staleOld());
        if (!Gone(removed))
            return removed;
        moved = OsRename(names_.kept(), names_.old());
        taken = Backup::kReplaced;
    }
    if (moved)
        return moved;
    backup_ = taken;
    keptAs_ = names_.old();
    return {};
}

// Where names can be swapped, what comes out from under VANTOREL.CFG is
// shown to be the old file the run holds, unwritten by anyone: only then
// does the swap stand. Elsewhere the name was checked just before.
OsResult ConfigReplacement::HeldStandsUnder(const char* name) const {
    OsResult check = held_.IsNamed(name);
    if (!check && held_.WritersSeen())
        check = kChangedElsewhere;
    return check;
}

OsResult ConfigReplacement::PutNewInPlace() {
    // A writer seen since the earlier backup moved stops the commit before
    // the new record takes the name. Its open is of the old file and waits
    // for the run; but a second open of VANTOREL.CFG while the names are
    // swapped would find the new record, which the swap back then leaves
    // under VANTOREL.NEW for the undo to remove.
    if (held_.IsOpen() && held_.WritersSeen())
        return kChangedElsewhere;
    OsResult swapped = OsExchange(names_.fresh(), names_.config());
    if (!swapped) {
        const OsResult check = HeldStandsUnder(names_.fresh());
        if (!check) {
            config_ = Config::kSwapped;
            fresh_.Keep();
            return {};
        }
        // Swapped back, the names are as they were; but only while
        // VANTOREL.CFG still stands for the new record. A program that saved
        // over it since the swap keeps its save under the name: swapped
        // back, the save would stand under VANTOREL.NEW, which the next run
        // removes as its own. The old file then stays under VANTOREL.NEW,
        // and the undo keeps its kept name too.
        if (fresh_.file().IsNamed(names_.config()).number == kChangedElsewhere) {
            fresh_.Keep();
            return check;
        }
        // Should the swap back fail, what came out goes back under
        // VANTOREL.CFG by a rename over the new record, while that name
        // still stands for this run's own: another program may have saved
        // over it since the swap, and the rename would cost that save.
        // Otherwise, or should the rename fail too, each name stays as it
        // is now, and nothing of either is removed.
        const bool back = !OsExchange(names_.config(), names_.fresh());
        if (!back) {
            if (fresh_.file().IsNamed(names_.config()) ||
                OsReplace(names_.fresh(), names_.config()))
                config_ = Config::kStuck;
            fresh_.Keep();
        } else if (check.number != kChangedElsewhere && !linked_) {
            // The old file itself was only moved and moved back, which
            // changes its stamp: a copy of it is still to be told spare.
            RestampHeld();
        }
        return check;
    }
    if (swapped.number != dos_error::kInvalidFunction)
        return swapped;
    if (held_.IsOpen()) {
        if (OsResult check = HeldStandsUnder(names_.config()))
            return check;
    }
    if (OsResult failure = OsReplace(names_.fresh(), names_.config()))
        return failure;
    config_ = Config::kReplaced;
    fresh_.Keep();
    return {};
}

OsResult ConfigReplacement::ChangeNames() {
    // A program that opened the old file for writing since the claim would
    // write into VANTOREL.OLD once the names change; one that put another
    // file under VANTOREL.CFG would lose it.
    if (OsResult check = HeldStandsUnder(names_.config()))
        return check;
    // DOS and Windows refuse to rename or remove a file that the run holds.
    if (!OsMovesOpenFiles())
        held_.Drop();
    if (!OsReplacesNames()) {
        if (config_ == Config::kInPlace) {
            OsResult removed = OsDelete(names_.staleOld());
            if (!Gone(removed))
                return removed;
            if (OsResult failure = OsRename(names_.config(), names_.old()))
                return failure;
            config_ = Config::kMoved;
        }
        if (OsResult failure = OsRename(names_.fresh(), names_.config()))
            return failure;
        config_ = Config::kReplaced;
        fresh_.Keep();
        return {};
    }
    if (backup_ == Backup::kUntouched) {
        if (OsResult failure = TakeBackup())
            return failure;
    }
    return PutNewInPlace();
}

ReplacementResult ConfigReplacement::Commit() {
    Expect(State::kNewWritten);
    if (OsResult failure = ChangeNames())
        return {failure, ReplacementCheck::kCommit};
    state_ = State::kCommitted;
    return {};
}

// What the commit left under the temporary names goes before the directory
// is written: the old file's name VANTOREL.NEW after a swap, and the
// earlier backup, swapped to VANTOREL.OL~ or still in another letter case.
// Each name that went is marked gone, so that a second call removes only
// what the first could not. Only a removal that succeeds counts: a name
// that another program took away meanwhile is not this run's to vouch for.
OsResult ConfigReplacement::RemoveLeftovers() {
    OsResult first;
    if (config_ == Config::kSwapped) {
        first = OsDelete(names_.fresh());
        if (!first)
            config_ = Config::kReplaced;
    }
    const bool otherCase = !SameText(names_.staleOld(), names_.old());
    const bool keptLeft = backup_ == Backup::kSwapped || backup_ == Backup::kAlreadyOld;
    if (keptLeft || (backup_ == Backup::kTaken && otherCase)) {
        OsResult removed = OsDelete(keptLeft ? names_.kept() : names_.staleOld());
        if (!removed)
            backup_ = Backup::kReplaced;
        if (!first)
            first = removed;
    }
    return first;
}

ReplacementResult ConfigReplacement::MakeDurable() {
    Expect(State::kCommitted);
    OsResult failure = RemoveLeftovers();
    if (!failure)
        failure = OsFlushDirectory(names_.config());
    if (failure)
        return {failure, ReplacementCheck::kMakeDurable};
    state_ = State::kDurable;
    return {};
}

ReplacementResult ConfigReplacement::Release() {
    Expect(State::kDurable);
    LetGo();
    state_ = State::kReleased;
    ReleaseInterrupts();
    return {};
}

// A second name of the old file goes whenever VANTOREL.CFG is still that
// file, whatever its bytes now; a copy only while VANTOREL.CFG is the file
// that was read, unchanged, since the copy may otherwise be the only one of
// the bytes that were read.
bool ConfigReplacement::KeptIsSpare() {
    if (!held_.IsOpen())
        return ConfigIsAsRead();
    if (held_.IsNamed(names_.config()))
        return false;
    if (linked_)
        return !held_.IsNamed(keptAs_);
    FileStamp now;
    return !held_.Stamp(&now) && SameStamp(now, asRead_);
}

void ConfigReplacement::Undo() {
    if (config_ == Config::kStuck)
        return;  // every name holds a whole file; the run cannot tell whose
    if (config_ == Config::kMoved) {
        // DOS: the commit had moved the old file to VANTOREL.OLD. Should it
        // not get its name back, the new record stays too: VANTOREL.CFG is
        // then missing, and both files are whole under their names.
        if (OsRename(names_.old(), names_.config()))
            return;
        config_ = Config::kInPlace;
    }
    fresh_.Discard();
    if (keptAs_ == nullptr)
        return;  // nothing was kept (DOS)
    if (backup_ == Backup::kSwapped) {
        if (OsExchange(names_.old(), names_.kept()))
            return;  // both stay, the old file and the earlier backup
        backup_ = Backup::kUntouched;
        keptAs_ = names_.kept();
    }
    if (KeptIsSpare())
        static_cast<void>(OsDelete(keptAs_));
}

void ConfigReplacement::Stop() {
    if (state_ == State::kOldKept || state_ == State::kNewWritten)
        Undo();
    // The upgrade stands; what the commit left under the temporary names
    // goes all the same, where it can.
    if (state_ == State::kCommitted)
        static_cast<void>(RemoveLeftovers());
    LetGo();
    // From the claim to the release, interrupts wait.
    const bool interruptsHeld = state_ >= State::kClaimed && state_ <= State::kDurable;
    state_ = State::kStopped;
    if (interruptsHeld)
        ReleaseInterrupts();
}
