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

// The stamp of the file under `name`, looked at through a handle of its
// own that denies no one.
OsResult StampUnder(const char* name, FileStamp* stamp) {
    File probe;
    if (OsResult failure = probe.OpenExisting(name, kLookOnly))
        return failure;
    OsResult failure = probe.Stamp(stamp);
    probe.Drop();
    return failure;
}

// 0 when the file under `name` is the one stamped `expected`, unchanged; 32
// when another file or none stands there; otherwise the failure of the look.
// Where the run holds no handle to tell a file by (DOS, Windows), this is
// how it tells it.
OsResult Stamped(const char* name, const FileStamp& expected) {
    FileStamp now;
    OsResult look = StampUnder(name, &now);
    if (look.number == dos_error::kFileNotFound)
        return kChangedElsewhere;
    if (look)
        return look;
    return SameStamp(now, expected) ? OsResult{} : OsResult{kChangedElsewhere};
}

// What a leftover that is not the run's own is refused with: the number a
// rename onto a taken name gives.
constexpr uint16_t kTakenName = dos_error::kAccessDenied;

// The header bytes that every record made from the same two files has in
// common: all but the checksum (0 to 3) and the seed (6 to 9).
bool SharedHeaderByte(uint16_t at) {
    return at == 4 || at == 5 || at >= 10;
}
constexpr uint16_t kHeaderSize = 14;

// The same name, letter for letter.
bool SameName(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// Opens what an interrupted run may have left under `name`, for a look at
// it: `look` stays closed where nothing stands there, and where what stands
// there is not a file that can be read (a link, which holds no bytes of its
// own and is removed, never followed; a directory, which the removal leaves
// for the later step that needs the name to fail on). Otherwise the failure
// of the open.
OsResult OpenLeftover(const char* name, File* look) {
    OsResult opened = look->OpenExisting(name, kLookOnly);
    if (opened.number == dos_error::kAccessDenied)
        static_cast<void>(OsDelete(name));
    if (opened.number == dos_error::kFileNotFound || opened.number == dos_error::kAccessDenied)
        return {};
    return opened;
}

}  // namespace

KeptFile::~KeptFile() {
#if VANTOREL_CHECKED
    if (copy_.file().IsOpen())
        OsAbort();
#endif
}

OsResult KeptFile::Link(const File& held, const char* name) {
    OsResult failure = held.LinkAs(name);
    if (failure)
        return failure;
    by_ = KeptBy::kLink;
    name_ = name;
    // The name must stand for the held file now: should another program
    // have put a file of its own there at once, that file is its, and stays
    // (the removal that undoes the keep tells it by the same look).
    return held.CheckStandsUnder(name);
}

OsResult KeptFile::Copy(File& held, const char* name, uint64_t accessed) {
    OsResult failure = copy_.Create(name);
    if (failure)
        return failure;
    failure = copy_.file().CopyContentFrom(held);
    if (!failure)
        failure = copy_.file().CopyAccessFrom(held);
    if (!failure)
        failure = copy_.file().CopyTimesFrom(held, accessed);
    // Where the copy cannot stay open, its stamp is what tells it later.
    if (!failure && !OsMovesOpenFiles())
        failure = copy_.file().Stamp(&stamp_);
    if (!failure)
        failure = OsMovesOpenFiles() ? copy_.Flush() : copy_.Finish();
    // What is left of a copy goes, the old file standing; a complete one is
    // the kept file.
    if (failure) {
        copy_.Discard();
        return failure;
    }
    copy_.KeepOpen();
    by_ = KeptBy::kCopy;
    name_ = name;
    return {};
}

void KeptFile::Restamp() {
    if (by_ == KeptBy::kCopy && !copy_.file().IsOpen())
        static_cast<void>(StampUnder(name_, &stamp_));
}

void KeptFile::Forget() {
    copy_.file().Drop();
    by_ = KeptBy::kNone;
}

OsResult KeptFile::CheckStandsUnder(const File& held, const char* name) const {
    if (by_ == KeptBy::kLink)
        return held.CheckStandsUnder(name);
    if (by_ == KeptBy::kCopy && copy_.file().IsOpen())
        return copy_.file().CheckStandsUnder(name);
    if (by_ == KeptBy::kCopy)
        return Stamped(name, stamp_);
    return {};
}

bool KeptFile::RemoveIfSpare(const File& held, const char* config, const FileStamp& asRead) {
    bool spare = false;
    if (by_ == KeptBy::kNone) {
        return false;
    } else if (!held.IsOpen()) {
        // The old file was let go for the commit: VANTOREL.CFG must be that
        // file, unchanged, by its stamp, and the kept name still the run's
        // copy by its own.
        spare = !Stamped(config, asRead) && !CheckStandsUnder(held, name_);
    } else if (held.StandsUnder(config) && !CheckStandsUnder(held, name_)) {
        // A copy goes only while the old file is as it was read.
        FileStamp now;
        spare = by_ == KeptBy::kLink || (!held.Stamp(&now) && SameStamp(now, asRead));
    }
    copy_.file().Drop();
    if (!spare || !Gone(OsDelete(name_)))
        return false;
    by_ = KeptBy::kNone;
    return true;
}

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

bool ConfigReplacement::ConfigIsAsRead() {
    return !Stamped(names_.config(), asRead_);
}

void ConfigReplacement::LetGo() {
    // What the run still holds only to tell files by goes too.
    fresh_.file().Drop();
    if (OsReplacesNames())
        kept_.Forget();
    held_.Drop();  // read only: a failure here changes nothing
    earlier_.Drop();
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
        return {kChangedElsewhere, RunCheck::kConfigChanged};
    asRead_ = asRead;
    // The run has read the file since it was measured, which may have moved
    // its last access time: a copy of it gets the time from before.
    accessedBefore_ = measured.accessed;
    // The directory is what two runs share whatever else replaces their
    // files; the template's lock is the guard where the system has no
    // other.
    if (OsResult failure = OsHoldDirectory(&directory_))
        return {failure, RunCheck::kHoldGuard};
    directoryHeld_ = true;
    ReplacementResult result{guard_.OpenExisting(names_.templ(), kReadDenyAll),
                             RunCheck::kHoldGuard};
    if (!result)
        result = {held_.OpenExisting(names_.config(), kHoldOld), RunCheck::kOpenConfig};
    // Opened by its name after the template is held, the old file is then
    // what VANTOREL.CFG stands for: its stamp tells whether it is still the
    // file that was read, unchanged.
    FileStamp now;
    if (!result)
        result = {held_.Stamp(&now), RunCheck::kStampConfig};
    if (!result && (!SameStamp(now, asRead_) || held_.WritersSeen()))
        result = {kChangedElsewhere, RunCheck::kConfigChanged};
    // A name to be replaced or created that more than one entry answers to:
    // nothing has changed yet, and nothing will.
    if (!result && namesRefused != 0)
        result = {namesRefused, RunCheck::kNameRefused};
    if (result) {
        LetGo();
        return result;
    }
    // The plan: names only renamed onto free ones (DOS); replaced, where an
    // open file keeps its name and the handles cannot follow the names
    // (Windows); swapped, where the system has the step (found at the first
    // swap).
    plan_ = !OsReplacesNames()    ? CommitPlan::kRenameDos
            : !OsMovesOpenFiles() ? CommitPlan::kReplace
                                  : CommitPlan::kSwap;
    // The earlier backup, as it stands before anything changes: held for
    // its identity where names move under open files, and otherwise told by
    // its stamp. What another program puts under VANTOREL.OLD from here on
    // is not it, and is never removed or replaced as it.
    LookAtEarlier();
    // An interrupt that came while the files were being claimed ends the
    // run here, having changed nothing; from here until the new file is in
    // place or the old one is back, an interrupt waits, so that it never
    // leaves the files half changed.
    PollInterrupt();
    HoldInterrupts();
    state_ = State::kClaimed;
    return {};
}

void ConfigReplacement::LookAtEarlier() {
    earlier_.Drop();
    OsResult looked = plan_ == CommitPlan::kSwap
                          ? earlier_.OpenExisting(names_.staleOld(), kLookOnly)
                          : StampUnder(names_.staleOld(), &earlierStamp_);
    earlierStood_ = !looked;
    earlierUnseen_ = looked && looked.number != dos_error::kFileNotFound;
}

// Reads `file` from its start beside VANTOREL.CFG, opened again by its name
// and shown by its stamp to be the file that was read, unchanged.
bool ConfigReplacement::HoldsStartOfOld(File& file) {
    File old;
    FileStamp now;
    uint64_t oldLength = 0;
    uint64_t length = 0;
    bool same = !old.OpenExisting(names_.config(), kLookOnly) && !old.Stamp(&now) &&
                SameStamp(now, asRead_) && !old.Length(&oldLength) && !file.Length(&length) &&
                length <= oldLength;
    uint8_t a[128];
    uint8_t b[128];
    while (same && length > 0) {
        const uint16_t count = length < sizeof a ? static_cast<uint16_t>(length) : sizeof a;
        same = !file.Read(a, count) && !old.Read(b, count);
        for (uint16_t i = 0; same && i < count; ++i) same = a[i] == b[i];
        length -= count;
    }
    // Still the file that was read, unwritten meanwhile: the copy may
    // otherwise be the only one of the bytes that were read.
    same = same && !old.Stamp(&now) && SameStamp(now, asRead_) && !held_.WritersSeen();
    old.Drop();
    return same;
}

// VANTOREL.OL~ is the run's own while it is a name or a copy of the old
// file, or the earlier backup that a run stopped between its swaps left
// there, VANTOREL.OLD being a second name of the old file then.
OsResult ConfigReplacement::SettleStaleKept() {
    const char* stale = names_.staleKept();
    File look;
    if (OsResult failure = OpenLeftover(stale, &look))
        return failure;
    if (!look.IsOpen())
        return {};
    bool ours = held_.StandsUnder(stale) || HoldsStartOfOld(look);
    bool earlier =
        !ours && SameText(names_.staleOld(), names_.old()) && held_.StandsUnder(names_.staleOld());
    look.Drop();
    if (earlier) {
        // Swapped back, the old file's second name is the run's own again.
        OsResult back = OsExchange(stale, names_.staleOld());
        if (back.number == dos_error::kInvalidFunction)
            back = OsReplace(stale, names_.staleOld());
        if (back)
            return back;
        // The earlier backup is the one under VANTOREL.OLD again.
        LookAtEarlier();
        ours = held_.StandsUnder(stale);
    }
    if (!ours)
        return earlier ? OsResult{} : OsResult{kTakenName};
    // A second name of the old file under the very name it is kept by is
    // the kept file already.
    if (SameName(stale, names_.kept()) && held_.StandsUnder(stale)) {
        kept_.Adopt(stale);
        return {};
    }
    // One whose removal fails stays, and the keep that needs its name
    // fails in its turn, as for any name taken.
    static_cast<void>(OsDelete(names_.staleKept()));
    return {};
}

// VANTOREL.NEW is the run's own while it is a name of VANTOREL.OLD's file
// (a swap's leftover), or what this run could have written there: at most
// the record's length, and this record's shared header bytes as far as it
// reaches them.
OsResult ConfigReplacement::SettleStaleFresh(const void* record, uint16_t size) {
    const char* stale = names_.staleFresh();
    File look;
    if (OsResult failure = OpenLeftover(stale, &look))
        return failure;
    if (!look.IsOpen())
        return {};
    uint64_t length = 0;
    bool ours = !look.Length(&length) && length <= size;
    if (ours && OsMovesOpenFiles() && look.StandsUnder(names_.staleOld())) {
        // A second name of VANTOREL.OLD's file: what a swap left.
    } else if (ours) {
        uint8_t header[kHeaderSize];
        const uint16_t count = length < kHeaderSize ? static_cast<uint16_t>(length) : kHeaderSize;
        const uint8_t* mine = static_cast<const uint8_t*>(record);
        ours = !look.Read(header, count);
        for (uint16_t i = 0; ours && i < count && i < size; ++i)
            ours = !SharedHeaderByte(i) || header[i] == mine[i];
    }
    look.Drop();
    if (!ours)
        return kTakenName;
    // One whose removal fails stays, and the new record's creation fails.
    static_cast<void>(OsDelete(names_.staleFresh()));
    return {};
}

OsResult ConfigReplacement::PutLeftoversRight(const void* record, uint16_t size) {
    if (OsReplacesNames()) {
        if (OsResult failure = SettleStaleKept())
            return failure;
    }
    return SettleStaleFresh(record, size);
}

// Like a rename onto a taken name, keeping the old file fails when a name
// that the commit changes could not be; nothing has changed then.
ReplacementResult ConfigReplacement::KeepOld(const void* record, uint16_t size) {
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
    if (!failure)
        failure = PutLeftoversRight(record, size);
    // Where no name is replaced in one step (DOS), the old file keeps its
    // data where it is: the commit renames it to VANTOREL.OLD.
    if (!failure && OsReplacesNames()) {
        // The second name is made to the file held since the claim,
        // whatever VANTOREL.CFG stands for by now.
        if (kept_.by() != KeptBy::kNone) {
            // Kept already, by the name an interrupted run left.
        } else if (!copy) {
            failure = kept_.Link(held_, names_.kept());
            if (failure.number == dos_error::kInvalidFunction) {
                copy = true;  // no second name to be had
                failure = {};
            }
        }
        if (!failure && copy && kept_.by() == KeptBy::kNone)
            failure = kept_.Copy(held_, names_.kept(), accessedBefore_);
    }
    // A keep that failed at its last look goes again while it is spare.
    if (failure && OsReplacesNames())
        static_cast<void>(kept_.RemoveIfSpare(held_, names_.config(), asRead_));
    // A taken name, as a rename onto it reports it.
    if (failure.number == dos_error::kFileExists)
        failure.number = dos_error::kAccessDenied;
    if (failure)
        return {failure, RunCheck::kKeepOld};
    state_ = State::kOldKept;
    return {};
}

void ConfigReplacement::RestampHeld() {
    FileStamp now;
    asRead_ = held_.Stamp(&now) ? FileStamp{} : now;
}

ReplacementResult ConfigReplacement::WriteNew(const void* record, uint16_t size) {
    Expect(State::kOldKept);
    if (OsResult failure = fresh_.Create(names_.fresh()))
        return {failure, RunCheck::kWriteRecord};
    // On failure the file stays the unit's, for Stop to discard.
    ReplacementResult result{fresh_.file().Write(record, size), RunCheck::kWriteRecord};
    if (!result)
        result = {fresh_.file().CopyAccessFrom(held_), RunCheck::kCopyAccess};
    // Where names can change while a file is open, VANTOREL.NEW stays open
    // to the end: should the commit be taken back, the undo removes the
    // name only while it still stands for the new record, never a file that
    // another program put in its place; and the end is shown through it.
    if (!result && !OsMovesOpenFiles())
        result = {fresh_.file().Stamp(&freshStamp_), RunCheck::kWriteRecord};
    if (!result)
        result = {OsMovesOpenFiles() ? fresh_.Flush() : fresh_.Finish(), RunCheck::kWriteRecord};
    if (result)
        return result;
    state_ = State::kNewWritten;
    return {};
}

// Where names can be swapped, what comes out from under VANTOREL.CFG is
// shown to be the old file the run holds, unwritten by anyone: only then
// does the swap stand. Elsewhere the name was checked just before.
OsResult ConfigReplacement::HeldStandsUnder(const char* name) const {
    OsResult check = held_.CheckStandsUnder(name);
    if (!check && held_.WritersSeen())
        check = kChangedElsewhere;
    return check;
}

// The kept file becomes VANTOREL.OLD by a swap with the earlier backup,
// which the undo of a failed commit then finds again; where there is none,
// or one in another letter case, by a rename.
OsResult ConfigReplacement::SwapInBackup() {
    // A rename between two names of one file changes nothing: where
    // VANTOREL.OLD is already a name of the old file, the kept name is
    // spare.
    if (held_.StandsUnder(names_.staleOld())) {
        backup_ = Backup::kAlreadyOld;
        return {};
    }
    // VANTOREL.OL~ must still be the kept file.
    if (OsResult check = kept_.CheckStandsUnder(held_, names_.kept()))
        return check;
    const bool otherCase = !SameText(names_.staleOld(), names_.old());
    if (!otherCase) {
        OsResult swapped = OsExchange(names_.kept(), names_.old());
        if (!swapped) {
            backup_ = Backup::kSwapped;
            kept_.MovedTo(names_.old());
            // What came under VANTOREL.OLD must be the held old file, and
            // what went to VANTOREL.OL~ the earlier backup: another program
            // may have put a file of its own under either name before.
            OsResult check = kept_.CheckStandsUnder(held_, names_.old());
            if (!check && earlier_.IsOpen())
                check = earlier_.CheckStandsUnder(names_.kept());
            if (check)
                UndoSwaps();
            return check;
        }
        if (swapped.number == dos_error::kInvalidFunction) {
            plan_ = CommitPlan::kReplace;  // no swap to be had
            return ReplaceBackup();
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
    kept_.MovedTo(names_.old());
    return {};
}

// Swapped back, the names are as they were; but only while VANTOREL.CFG
// still stands for the new record. A program that saved over it since the
// swap keeps its save under the name: swapped back, the save would stand
// under VANTOREL.NEW, which the next run removes as its own. The old file
// then stays under VANTOREL.NEW, and the undo keeps its kept name too.
// Should the swap back be refused, every name stays as it is now, and
// nothing of either is removed: a rename over VANTOREL.CFG would cost a
// save made there since the look.
OsResult ConfigReplacement::TakeSwapBack(OsResult why) {
    if (fresh_.file().CheckStandsUnder(names_.config()).number == kChangedElsewhere) {
        fresh_.Keep();
        return why;
    }
    if (OsExchange(names_.config(), names_.fresh())) {
        config_ = Config::kStuck;
        fresh_.Keep();
        return why;
    }
    config_ = Config::kInPlace;
    // The old file itself was only moved and moved back, which changes its
    // stamp: a copy of it is still to be told spare.
    if (why.number != kChangedElsewhere && kept_.by() != KeptBy::kLink)
        RestampHeld();
    return why;
}

OsResult ConfigReplacement::SwapInRecord() {
    // A writer seen since the earlier backup moved stops the commit before
    // the new record takes the name. Its open is of the old file and waits
    // for the run; but a second open of VANTOREL.CFG while the names are
    // swapped would find the new record, which the swap back then leaves
    // under VANTOREL.NEW for the undo to remove. VANTOREL.CFG must still be
    // the old file, and VANTOREL.NEW the new record: a file that another
    // program put under either would otherwise change places with it.
    if (OsResult check = HeldStandsUnder(names_.config()))
        return check;
    if (OsResult check = fresh_.file().CheckStandsUnder(names_.fresh()))
        return check;
    OsResult swapped = OsExchange(names_.fresh(), names_.config());
    if (swapped.number == dos_error::kInvalidFunction) {
        plan_ = CommitPlan::kReplace;
        return ReplaceConfig();
    }
    if (swapped)
        return swapped;
    config_ = Config::kSwapped;
    // Both sides of the swap, and the backup beside them: VANTOREL.CFG the
    // run's own new record and VANTOREL.OLD still the old file, or the swap
    // is taken back.
    OsResult check = fresh_.file().CheckStandsUnder(names_.config());
    if (!check)
        check = kept_.CheckStandsUnder(held_, names_.old());
    if (check)
        return TakeSwapBack(check);
    // VANTOREL.NEW the held old file, unwritten. A writer seen is taken
    // back as above; another file that stands there now came after the
    // look just before the swap: the upgrade stands, and the name is not
    // the run's to remove.
    const bool written = held_.WritersSeen();
    check = written ? OsResult{kChangedElsewhere} : held_.CheckStandsUnder(names_.fresh());
    if (!written && check.number == kChangedElsewhere) {
        config_ = Config::kReplaced;
        return {};
    }
    if (check)
        return TakeSwapBack(check);
    return {};
}

OsResult ConfigReplacement::EarlierStillThere() {
    if (earlierUnseen_)
        return {};
    if (earlier_.IsOpen())
        return earlier_.CheckStandsUnder(names_.staleOld());
    if (earlierStood_)
        return Stamped(names_.staleOld(), earlierStamp_);
    FileStamp now;
    OsResult look = StampUnder(names_.staleOld(), &now);
    if (look.number == dos_error::kFileNotFound)
        return {};
    return look ? look : OsResult{kChangedElsewhere};
}

// The kept file replaces the earlier backup, which is gone from then on;
// both names are shown to stand for what the run found there just before.
OsResult ConfigReplacement::ReplaceBackup() {
    if (OsResult kept = kept_.CheckStandsUnder(held_, names_.kept()))
        return kept;
    if (OsResult check = EarlierStillThere())
        return check;
    OsResult replaced = OsReplace(names_.kept(), names_.old());
    if (replaced)
        return replaced;
    backup_ = Backup::kReplaced;
    kept_.MovedTo(names_.old());
    // A rename sets a file's change time where the system keeps one: a copy
    // told by its stamp is stamped again under the name it now has.
    kept_.Restamp();
    return {};
}

// VANTOREL.CFG is shown to be the held old file just before the new record
// replaces it.
OsResult ConfigReplacement::ReplaceConfig() {
    if (held_.IsOpen()) {
        if (OsResult check = HeldStandsUnder(names_.config()))
            return check;
        // VANTOREL.OLD must still be the old file once it took that name:
        // VANTOREL.CFG is the last other name of the old bytes.
        if (backup_ == Backup::kTaken || backup_ == Backup::kReplaced) {
            if (OsResult check = kept_.CheckStandsUnder(held_, names_.old()))
                return check;
        }
    } else {
        // The old file was let go for the commit (Windows): each name is
        // told by its stamp.
        OsResult check = ConfigIsAsRead() ? OsResult{} : OsResult{kChangedElsewhere};
        if (!check)
            check = Stamped(names_.fresh(), freshStamp_);
        if (!check)
            check = kept_.CheckStandsUnder(held_, names_.old());
        if (check)
            return check;
    }
    if (OsResult failure = OsReplace(names_.fresh(), names_.config()))
        return failure;
    config_ = Config::kReplaced;
    return {};
}

OsResult ConfigReplacement::CommitBySwaps() {
    if (backup_ == Backup::kUntouched) {
        if (OsResult failure = SwapInBackup())
            return failure;
    }
    // A system without swaps found at the first turns the plan into
    // replacing, the backup's step done.
    return plan_ == CommitPlan::kSwap ? SwapInRecord() : ReplaceConfig();
}

OsResult ConfigReplacement::CommitByReplacing() {
    if (backup_ == Backup::kUntouched) {
        // A name in another case than the one to be made stays until the
        // new record is in place, as with swaps; the same case is replaced.
        OsResult failure = {};
        if (held_.IsOpen() && held_.StandsUnder(names_.staleOld()))
            backup_ = Backup::kAlreadyOld;
        else if (SameText(names_.staleOld(), names_.old()))
            failure = ReplaceBackup();
        else
            failure = SwapInBackup();
        if (failure)
            return failure;
    }
    return ReplaceConfig();
}

OsResult ConfigReplacement::CommitByRenames() {
    // Each name is told by its stamp just before it changes: the run holds
    // no file open across the renames.
    if (config_ == Config::kInPlace) {
        if (OsResult check = EarlierStillThere())
            return check;
        OsResult gone = OsDelete(names_.staleOld());
        if (!Gone(gone))
            return gone;
        if (!ConfigIsAsRead())
            return kChangedElsewhere;
        if (OsResult failure = OsRename(names_.config(), names_.old()))
            return failure;
        config_ = Config::kMoved;
    }
    if (OsResult check = Stamped(names_.fresh(), freshStamp_))
        return check;
    if (OsResult check = Stamped(names_.old(), asRead_))
        return check;
    if (OsResult failure = OsRename(names_.fresh(), names_.config()))
        return failure;
    config_ = Config::kReplaced;
    return {};
}

ReplacementResult ConfigReplacement::Commit() {
    Expect(State::kNewWritten);
    // A program that opened the old file for writing since the claim would
    // write into VANTOREL.OLD once the names change; one that put another
    // file under VANTOREL.CFG would lose it.
    OsResult failure = HeldStandsUnder(names_.config());
    // DOS and Windows refuse to rename or remove a file that the run holds.
    if (!failure && !OsMovesOpenFiles())
        held_.Drop();
    if (!failure) {
        // (The system's answer first, where the build has it as a constant:
        // the other plans then are not compiled in.)
        if (!OsReplacesNames() || plan_ == CommitPlan::kRenameDos)
            failure = CommitByRenames();
        else if (plan_ == CommitPlan::kSwap)
            failure = CommitBySwaps();
        else
            failure = CommitByReplacing();
    }
    if (failure)
        return {failure, RunCheck::kCommit};
    // The new record has its place; where it is still open, the end is
    // shown through it.
    fresh_.KeepOpen();
    state_ = State::kCommitted;
    return {};
}

// What the commit left under the temporary names goes before the directory
// is written: the old file's name VANTOREL.NEW after a swap, while it still
// stands for the old file and VANTOREL.OLD does too; and the earlier
// backup, swapped to VANTOREL.OL~ or still in another letter case, while
// its handle shows it there. Each name that went is marked gone, so that a
// second call removes only what the first could not. Only a removal that
// succeeds counts: a name that another program took away meanwhile is not
// this run's to vouch for.
OsResult ConfigReplacement::RemoveSwappedOutName() {
    OsResult first;
    if (config_ == Config::kSwapped) {
        // Another file under VANTOREL.NEW, or VANTOREL.OLD no longer the old
        // bytes: the name stays, not the run's to remove. A look that failed
        // tells neither way, and is the failure.
        first = HeldStandsUnder(names_.fresh());
        if (!first)
            first = kept_.CheckStandsUnder(held_, names_.old());
        if (!first)
            first = OsDelete(names_.fresh());
        if (!first || first.number == kChangedElsewhere) {
            config_ = Config::kReplaced;
            first = {};
        }
    }
    return first;
}

OsResult ConfigReplacement::RemoveLeftovers() {
    if (!OsReplacesNames())
        return {};  // the renames left no temporary name
    OsResult first = RemoveSwappedOutName();
    const bool otherCase = !SameText(names_.staleOld(), names_.old());
    const bool keptLeft = backup_ == Backup::kSwapped || backup_ == Backup::kAlreadyOld;
    if (keptLeft || (backup_ == Backup::kTaken && otherCase)) {
        const char* name = keptLeft ? names_.kept() : names_.staleOld();
        // The earlier backup goes, the upgrade being complete, while its
        // handle shows it there; VANTOREL.OL~ beside an old VANTOREL.OLD
        // while it is a second name of the old file.
        // A file that came under VANTOREL.OLD after the run found none
        // there is not the earlier backup: it stays. One that stood there
        // but could not be opened for its identity goes by its name.
        OsResult removed = backup_ == Backup::kAlreadyOld ? kept_.CheckStandsUnder(held_, name)
                           : earlier_.IsOpen()            ? earlier_.CheckStandsUnder(name)
                           : earlierUnseen_               ? OsResult{}
                                                          : OsResult{kChangedElsewhere};
        if (!removed)
            removed = OsDelete(name);
        if (!removed || removed.number == kChangedElsewhere) {
            backup_ = Backup::kReplaced;
            removed = {};
        }
        if (!first)
            first = removed;
    }
    return first;
}

// Through the handles the run still holds: VANTOREL.CFG is the new record,
// VANTOREL.OLD the old file. Where the handles were let go for the commit
// (DOS, Windows), the renames that succeeded are what shows it.
// A file whose names are all gone cannot be linked again on every system
// (Linux refuses a file with no links left): the old bytes are then copied
// from the handle, which a keep by a second name has never read from.
void ConfigReplacement::GiveNameBack() {
    // VANTOREL.OLD first, where another program moved it away: the old file
    // is the upgrade's backup again.
    const char* const candidates[] = {names_.old(), names_.kept(), names_.fresh()};
    for (const char* name : candidates) {
        if (!held_.LinkAs(name))
            return;
        KeptFile copy;
        const bool copied = !copy.Copy(held_, name, accessedBefore_);
        copy.Forget();
        if (copied)
            return;
    }
}

OsResult ConfigReplacement::ProveEnd() {
    if (!OsMovesOpenFiles() || !held_.IsOpen())
        return {};
    OsResult shown =
        fresh_.file().IsOpen() ? fresh_.file().CheckStandsUnder(names_.config()) : OsResult{};
    if (!shown)
        shown = kept_.CheckStandsUnder(held_, names_.old());
    // A look that failed shows nothing either way: the end is not shown,
    // and the names are not taken to have changed.
    if (shown.number != kChangedElsewhere)
        return shown;
    // The old file may hold the only copy of the old bytes: while it has
    // no name the run can see, it gets one back from the handle, as the
    // first was made.
    if (kept_.by() == KeptBy::kLink && !held_.StandsUnder(names_.config()) &&
        !held_.StandsUnder(names_.old()) && !held_.StandsUnder(names_.fresh()) &&
        !held_.StandsUnder(names_.kept())) {
        GiveNameBack();
        // Back under VANTOREL.OLD beside the new record: the end stands.
        if (fresh_.file().StandsUnder(names_.config()) && held_.StandsUnder(names_.old()))
            return {};
    }
    config_ = Config::kStuck;
    return shown;
}

ReplacementResult ConfigReplacement::MakeDurable() {
    Expect(State::kCommitted);
    // Another program changed a name of the upgrade's: the commit is
    // reported as failed, and every name stays as it stands.
    // The temporary names go first, each while it is shown to be the run's,
    // and the end is shown after each: the old file's second name, then,
    // the upgrade shown complete, the earlier backup.
    OsResult failure = OsReplacesNames() ? RemoveSwappedOutName() : OsResult{};
    if (!failure)
        failure = ProveEnd();
    if (!failure)
        failure = RemoveLeftovers();
    if (!failure)
        failure = ProveEnd();
    if (failure.number == kChangedElsewhere && config_ == Config::kStuck)
        return {failure, RunCheck::kCommit};
    if (!failure)
        failure = OsFlushDirectory(directory_, names_.config());
    if (failure)
        return {failure, RunCheck::kMakeDurable};
    fresh_.file().Drop();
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

// The swaps taken back in the order they were made: the earlier backup
// back under VANTOREL.OLD, or, where VANTOREL.OLD went away meanwhile, put
// back there by a rename that takes no name.
void ConfigReplacement::UndoSwaps() {
    if (backup_ != Backup::kSwapped)
        return;
    OsResult back = OsExchange(names_.old(), names_.kept());
    if (back.number == dos_error::kFileNotFound)
        back = OsRename(names_.kept(), names_.old());
    if (back)
        return;  // both stay, the old file and the earlier backup
    backup_ = Backup::kUntouched;
    kept_.MovedTo(names_.kept());
}

// DOS: the commit had moved the old file to VANTOREL.OLD. Should it not get
// its name back, the new record stays too: VANTOREL.CFG is then missing,
// and both files are whole under their names.
void ConfigReplacement::UndoRenames() {
    if (config_ == Config::kMoved) {
        if (OsRename(names_.old(), names_.config()))
            return;
        config_ = Config::kInPlace;
    }
    fresh_.Discard();
}

void ConfigReplacement::Undo() {
    if (config_ == Config::kStuck)
        return;  // every name holds a whole file; the run cannot tell whose
    if (!OsReplacesNames() || plan_ == CommitPlan::kRenameDos)
        return UndoRenames();
    fresh_.Discard();
    UndoSwaps();
    static_cast<void>(kept_.RemoveIfSpare(held_, names_.config(), asRead_));
}

void ConfigReplacement::Stop() {
    if (state_ == State::kOldKept || state_ == State::kNewWritten)
        Undo();
    // The upgrade stands; what the commit left under the temporary names
    // goes all the same, where it can.
    if (state_ == State::kCommitted && config_ != Config::kStuck)
        static_cast<void>(RemoveLeftovers());
    // Whatever the undo could not remove stays where it stands.
    if (fresh_.Ours())
        fresh_.Keep();
    LetGo();
    // From the claim to the release, interrupts wait.
    const bool interruptsHeld = state_ >= State::kClaimed && state_ <= State::kDurable;
    state_ = State::kStopped;
    if (interruptsHeld)
        ReleaseInterrupts();
}
