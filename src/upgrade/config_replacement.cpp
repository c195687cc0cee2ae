// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
#include "upgrade/config_replacement.h"

#include "upgrade/same_text.h"
#include "upgrade/upgrade_run.h"

namespace {

// The template is held this way while files change: no other run can open
// it meanwhile.
constexpr uint8_t kReadDenyAll =
    open_mode::kAccessRead | open_mode::kShareDenyAll | open_mode::kNoInherit;
// A file opened only for its stamp, denying no one: a writer waiting for
// the old file must not keep the run from telling it.
constexpr uint8_t kLookOnly =
    open_mode::kAccessRead | open_mode::kShareDenyNone | open_mode::kNoInherit;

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

void ConfigReplacement::Expect(State state) const {
    if (state_ != state)
        OsAbort();
}

OsResult ConfigReplacement::StampConfig(FileStamp* now) {
    File probe;
    if (OsResult failure = probe.OpenExisting(names_.config, kLookOnly))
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
    const OsResult changed = dos_error::kSharingViolation;
    // Replaced between the two opens: what was read is not what was measured.
    if (!SameStamp(measured, asRead))
        return {changed, ReplacementCheck::kConfigChanged};
    asRead_ = asRead;
    // The directory is what two runs share whatever else replaces their
    // files; the template's lock is the guard where the system has no
    // other.
    if (OsResult failure = OsHoldDirectory(&directory_))
        return {failure, ReplacementCheck::kHoldGuard};
    directoryHeld_ = true;
    ReplacementResult result{guard_.OpenExisting(names_.templ, kReadDenyAll),
                             ReplacementCheck::kHoldGuard};
    if (!result)
        result = {held_.OpenExisting(names_.config, kReadDenyWrite), ReplacementCheck::kOpenConfig};
    // Opened by its name after the template is held, the old file is then
    // what VANTOREL.CFG stands for: its stamp tells whether it is still the
    // file that was read, unchanged.
    FileStamp now;
    if (!result)
        result = {held_.Stamp(&now), ReplacementCheck::kStampConfig};
    if (!result && (!SameStamp(now, asRead_) || held_.WritersSeen()))
        result = {changed, ReplacementCheck::kConfigChanged};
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
    File copy;
    OsResult failure = copy.CreateNew(name);
    if (failure)
        return failure;
    failure = copy.CopyContentFrom(held_);
    if (!failure)
        failure = copy.CopyAccessFrom(held_);
    if (!failure)
        failure = copy.CopyTimesFrom(held_);
    if (!failure)
        failure = copy.Commit();
    OsResult closed = copy.Close();
    if (!failure)
        failure = closed;
    if (failure)
        static_cast<void>(OsDelete(name));  // what is left of the copy; the old file stands
    return failure;
}

// Like a rename onto a taken name, keeping the old file fails when the
// earlier VANTOREL.OLD could not be replaced; nothing has changed then.
ReplacementResult ConfigReplacement::KeepOld() {
    Expect(State::kClaimed);
    const bool replaces = OsReplacesNames();
    OsResult failure;
    if (replaces) {
        // Both names that the commit replaces, checked before anything
        // changes: a commit that failed at the second would have cost the
        // earlier backup already.
        failure = OsMayReplace(names_.staleOld);
        if (!failure)
            failure = OsMayReplace(names_.config);
    } else {
        // None there is what is wanted; one that stays makes the copy below
        // fail to be created.
        static_cast<void>(OsDelete(names_.staleOld));
    }
    // The old bytes reach the disk before any name depends on them: a
    // file saved a moment ago may still be only in memory. Where the system
    // cannot write them through a read-only handle, a copy is kept, which
    // is written to the disk through its own.
    bool copy = false;
    if (!failure) {
        failure = held_.Commit();
        if (failure.number == dos_error::kInvalidFunction) {
            failure = {};
            copy = true;
        }
    }
    keptAs_ = replaces ? names_.kept : names_.old;
    // Left by an interrupted run; never the only copy of the old bytes.
    if (!failure && replaces)
        static_cast<void>(OsDelete(names_.staleKept));
    if (!failure && !copy) {
        failure = OsLink(names_.config, keptAs_);
        if (!failure) {
            linked_ = true;
            RestampKeptOld();
        } else if (failure.number == dos_error::kInvalidFunction) {
            copy = true;  // no second name to be had
            failure = {};
        }
    }
    // A copy, complete on the disk.
    if (!failure && copy)
        failure = CopyOld(keptAs_);
    // A taken name, as a rename onto it reports it.
    if (failure.number == dos_error::kFileExists)
        failure.number = dos_error::kAccessDenied;
    if (failure)
        return {failure, ReplacementCheck::kKeepOld};
    state_ = State::kOldKept;
    return {};
}

// A second name changes the file's status (its count of names), and with
// it the change time that its stamp holds: from here on the old file is
// told by the stamp it has now: through the handle that holds it until the
// commit, which needs no handle more, and by its name after. Should that
// stamp not be had, none is kept, and a roll-back leaves both names, each
// the old file.
void ConfigReplacement::RestampKeptOld() {
    FileStamp now;
    OsResult failure = held_.IsOpen() ? held_.Stamp(&now) : StampConfig(&now);
    asRead_ = failure ? FileStamp{} : now;
}

void ConfigReplacement::RemoveFresh() {
    if (freshCreated_ && !OsDelete(names_.fresh))
        freshCreated_ = false;
}

ReplacementResult ConfigReplacement::WriteNew(const void* record, uint16_t size) {
    Expect(State::kOldKept);
    // Left by an interrupted run; a link is removed, not followed.
    static_cast<void>(OsDelete(names_.staleFresh));
    if (OsResult failure = fresh_.CreateNew(names_.fresh))
        return {failure, ReplacementCheck::kWriteRecord};
    freshCreated_ = true;

    ReplacementResult result{fresh_.Write(record, size), ReplacementCheck::kWriteRecord};
    if (!result)
        result = {fresh_.CopyAccessFrom(held_), ReplacementCheck::kCopyAccess};
    if (!result)
        result = {fresh_.Commit(), ReplacementCheck::kWriteRecord};
    OsResult closed = fresh_.Close();
    if (!result && closed)
        result = {closed, ReplacementCheck::kWriteRecord};
    if (result) {
        RemoveFresh();
        return result;
    }
    state_ = State::kNewWritten;
    return {};
}

// The old file is let go before its name is replaced or removed, which
// DOS and Windows refuse for an open file.
OsResult ConfigReplacement::ChangeNames() {
    // A program that opened the old file for writing since the claim would
    // write into VANTOREL.OLD once the names change.
    if (held_.WritersSeen())
        return dos_error::kSharingViolation;
    held_.Drop();
    if (!OsReplacesNames()) {
        if (!configGone_) {
            if (OsResult failure = OsDelete(names_.config))
                return failure;
            configGone_ = true;
        }
        return OsRename(names_.fresh, names_.config);
    }
    // The earlier backup goes only now, in one step with the kept file
    // taking its name; one in another letter case first.
    if (!keptMoved_) {
        if (!SameText(names_.staleOld, names_.old)) {
            OsResult removed = OsDelete(names_.staleOld);
            if (!Gone(removed))
                return removed;
        }
        if (OsResult failure = OsReplace(keptAs_, names_.old))
            return failure;
        keptAs_ = names_.old;
        keptMoved_ = true;
        // A rename changes the status of the file it moves.
        if (linked_)
            RestampKeptOld();
    }
    return OsReplace(names_.fresh, names_.config);
}

ReplacementResult ConfigReplacement::Commit() {
    Expect(State::kNewWritten);
    if (OsResult failure = ChangeNames())
        return {failure, ReplacementCheck::kCommit};
    freshCreated_ = false;
    configGone_ = false;
    state_ = State::kCommitted;
    return {};
}

ReplacementResult ConfigReplacement::MakeDurable() {
    Expect(State::kCommitted);
    if (OsResult failure = OsFlushDirectory(names_.config))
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

void ConfigReplacement::Undo() {
    RemoveFresh();
    // The old file is held no longer, so that the look below has a handle to
    // spare however few the process may have; the directory and the
    // template stay held until the undo is done.
    held_.Drop();
    if (configGone_) {
        // The commit had removed the old name: the copy takes it back.
        if (!OsRename(keptAs_, names_.config))
            configGone_ = false;
    } else if (ConfigIsAsRead()) {
        // The kept file goes only while VANTOREL.CFG is still the old file:
        // if that cannot be told, both stay, each the old bytes.
        static_cast<void>(OsDelete(keptAs_));
    }
}

CodeLocation ConfigReplacement::Stop(ReplacementResult failure) {
    if (state_ == State::kOldKept || state_ == State::kNewWritten)
        Undo();
    LetGo();
    // From the claim to the release, interrupts wait.
    const bool interruptsHeld = state_ >= State::kClaimed && state_ <= State::kDurable;
    state_ = State::kStopped;
    if (interruptsHeld)
        ReleaseInterrupts();
    return kReplacementLocations[static_cast<uint8_t>(failure.check)];
}
