// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
#include "upgrade/config_replacement.h"

#include "platform/process.h"
#include "upgrade/same_text.h"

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

// The pending failure, taken, as the result of the given check.
ReplacementFailure Taken(uint16_t check) {
    ReplacementFailure failure;
    failure.number = TakeIoResult();
    failure.check = check;
    return failure;
}

}  // namespace

ReplacementFailure ConfigReplacement::StampConfig(FileStamp* now) {
    probe_.Bind(names_.config);
    probe_.OpenExisting(1, kLookOnly);
    if (ReplacementFailure failure = Taken(kOpenConfig))
        return failure;
    probe_.Stamp(now);
    if (ReplacementFailure failure = Taken(kStampConfig)) {
        probe_.Close();
        TakeIoResult();
        return failure;
    }
    probe_.Close();
    return Taken(kCloseConfig);
}

ReplacementFailure ConfigReplacement::CheckConfigAsRead() {
    FileStamp now;
    if (ReplacementFailure failure = StampConfig(&now))
        return failure;
    if (!SameStamp(now, asRead_))
        return ReplacementFailure{dos_error::kSharingViolation, kConfigChanged};
    return {};
}

void ConfigReplacement::LetGo() {
    if (held_.open) {
        held_.Close();  // read only: a failure here changes nothing
        TakeIoResult();
    }
    if (guard_.open) {
        guard_.Close();
        TakeIoResult();
    }
    if (directoryHeld_) {
        OsReleaseDirectory(directory_);
        directoryHeld_ = false;
    }
}

ReplacementFailure ConfigReplacement::Claim(const FileStamp& measured, const FileStamp& asRead) {
    if (state_ != State::kIdle)
        return ReplacementFailure{dos_error::kInvalidFunction, kOpenGuard};
    // Replaced between the two opens: what was read is not what was measured.
    if (!SameStamp(measured, asRead))
        return ReplacementFailure{dos_error::kSharingViolation, kConfigChanged};
    asRead_ = asRead;
    // The directory is what two runs share whatever else replaces their
    // files; the template's lock is the guard where the system has no
    // other.
    if (uint16_t failure = OsHoldDirectory(&directory_))
        return ReplacementFailure{failure, kOpenGuard};
    directoryHeld_ = true;
    guard_.Bind(names_.templ);
    guard_.OpenExisting(1, kReadDenyAll);
    ReplacementFailure failure = Taken(kOpenGuard);
    if (!failure) {
        held_.Bind(names_.config);
        held_.OpenExisting(1, kReadDenyWrite);
        failure = Taken(kOpenConfig);
    }
    // Opened by its name after the template is held, the old file is then
    // what VANTOREL.CFG stands for: its stamp tells whether it is still the
    // file that was read, unchanged.
    if (!failure) {
        FileStamp now;
        held_.Stamp(&now);
        failure = Taken(kStampConfig);
        if (!failure && (!SameStamp(now, asRead_) || held_.WritersSeen()))
            failure = ReplacementFailure{dos_error::kSharingViolation, kConfigChanged};
    }
    if (failure) {
        LetGo();
        return failure;
    }
    // From here until the new file is in place or the old one is back, an
    // interrupt waits, so that it never leaves the files half changed.
    HoldInterrupts();
    state_ = State::kClaimed;
    return {};
}

void ConfigReplacement::DropStaleOld() {
    if (state_ != State::kClaimed || OsReplacesNames())
        return;
    staleOld_.Bind(names_.staleOld);
    staleOld_.Erase();
    TakeIoResult();  // none there is what is wanted; one that stays makes KeepOld fail
}

void ConfigReplacement::CopyOld(const char* name) {
    source_.Bind(names_.config);
    source_.OpenExisting(1, kReadDenyWrite);
    if (PendingIoResult != 0)
        return;
    old_.Bind(name);
    old_.CreateNew(1);
    if (PendingIoResult == 0) {
        old_.CopyContentFrom(source_);
        old_.CopyAccessFrom(source_);
        old_.CopyTimesFrom(source_);
        old_.Commit();
        old_.Close();
        if (PendingIoResult != 0) {
            uint16_t failure = TakeIoResult();
            old_.Erase();
            TakeIoResult();
            StoreIoResult(failure);
        }
    }
    uint16_t failure = TakeIoResult();
    source_.Close();  // read only: a failure here changes nothing
    TakeIoResult();
    StoreIoResult(failure);
}

// Like a rename onto a taken name, keeping the old file fails when the
// earlier VANTOREL.OLD could not be replaced; nothing has changed then.
uint16_t ConfigReplacement::KeepOld() {
    if (state_ != State::kClaimed)
        return dos_error::kInvalidFunction;
    const bool replaces = OsReplacesNames();
    if (replaces) {
        if (uint16_t failure = OsMayReplace(names_.staleOld))
            return failure;
    }
    // The old bytes reach the disk before any name depends on them: a
    // file saved a moment ago may still be only in memory. Where the system
    // cannot write them through a read-only handle, a copy is kept, which
    // is written to the disk through its own.
    held_.Commit();
    uint16_t failure = TakeIoResult();
    if (failure != 0 && failure != dos_error::kInvalidFunction)
        return failure;
    const char* keptAs = replaces ? names_.kept : names_.old;
    if (replaces) {
        // Left by an interrupted run; never the only copy of the old bytes.
        old_.Bind(names_.staleKept);
        old_.Erase();
        TakeIoResult();
    }
    old_.Bind(names_.config);
    if (failure == 0) {
        old_.LinkAs(keptAs);
        failure = TakeIoResult();
    }
    if (failure == 0) {
        linked_ = true;
        old_.Bind(keptAs);
        RestampKeptOld();
    } else if (failure == dos_error::kInvalidFunction) {
        // No second name to be had: a copy, complete on the disk.
        CopyOld(keptAs);
        failure = TakeIoResult();
    }
    // A taken name, as a rename onto it reports it.
    if (failure == dos_error::kFileExists)
        failure = dos_error::kAccessDenied;
    if (failure == 0)
        state_ = State::kOldKept;
    return failure;
}

// A second name changes the file's status (its count of names), and with
// it the change time that its stamp holds: from here on the old file is
// told by the stamp it has now: through the handle that holds it until the
// commit, which needs no handle more, and by its name after. Should that
// stamp not be had, none is kept, and a roll-back leaves both names, each
// the old file.
void ConfigReplacement::RestampKeptOld() {
    FileStamp now;
    if (held_.open) {
        held_.Stamp(&now);
        if (TakeIoResult() != 0)
            now = FileStamp{};
    } else if (StampConfig(&now)) {
        now = FileStamp{};
    }
    asRead_ = now;
}

void ConfigReplacement::RemoveFresh() {
    if (!freshCreated_)
        return;
    fresh_.Bind(names_.fresh);
    fresh_.Erase();
    if (TakeIoResult() == 0)
        freshCreated_ = false;
}

ReplacementFailure ConfigReplacement::WriteNew(const void* record, uint16_t size) {
    if (state_ != State::kOldKept)
        return ReplacementFailure{dos_error::kInvalidFunction, kWriteRecord};
    // Left by an interrupted run; a link is removed, not followed.
    fresh_.Bind(names_.staleFresh);
    fresh_.Erase();
    TakeIoResult();
    fresh_.Bind(names_.fresh);
    fresh_.CreateNew(size);
    if (ReplacementFailure failure = Taken(kWriteRecord))
        return failure;
    freshCreated_ = true;

    fresh_.WriteRecord(record);
    ReplacementFailure failure = Taken(kWriteRecord);
    if (!failure) {
        fresh_.CopyAccessFrom(held_);
        failure = Taken(kCopyAccess);
    }
    if (!failure) {
        fresh_.Commit();
        failure = Taken(kWriteRecord);
    }
    fresh_.Close();
    ReplacementFailure closed = Taken(kWriteRecord);
    if (!failure)
        failure = closed;
    if (failure) {
        RemoveFresh();
        return failure;
    }
    state_ = State::kNewWritten;
    return {};
}

// The old file is let go before its name is replaced or removed, which
// DOS and Windows refuse for an open file.
uint16_t ConfigReplacement::Commit() {
    if (state_ != State::kNewWritten)
        return dos_error::kInvalidFunction;
    // A program that opened the old file for writing since the claim would
    // write into VANTOREL.OLD once the names change.
    if (held_.WritersSeen())
        return dos_error::kSharingViolation;
    held_.Close();
    TakeIoResult();
    fresh_.Bind(names_.fresh);
    if (OsReplacesNames()) {
        // The earlier backup goes only now, in one step with the kept file
        // taking its name; one in another letter case first.
        if (!keptMoved_) {
            if (!SameText(names_.staleOld, names_.old)) {
                staleOld_.Bind(names_.staleOld);
                staleOld_.Erase();
                uint16_t failure = TakeIoResult();
                if (failure != 0 && failure != dos_error::kFileNotFound)
                    return failure;
            }
            old_.ReplaceOnto(names_.old);
            if (uint16_t failure = TakeIoResult())
                return failure;
            keptMoved_ = true;
            // A rename changes the status of the file it moves.
            if (linked_)
                RestampKeptOld();
        }
        fresh_.ReplaceOnto(names_.config);
    } else {
        if (!configGone_) {
            probe_.Bind(names_.config);
            probe_.Erase();
            if (uint16_t failure = TakeIoResult())
                return failure;
            configGone_ = true;
        }
        fresh_.RenameTo(names_.config);
    }
    uint16_t failure = TakeIoResult();
    if (failure == 0) {
        freshCreated_ = false;
        configGone_ = false;
        state_ = State::kCommitted;
    }
    return failure;
}

uint16_t ConfigReplacement::MakeDurable() {
    if (state_ != State::kCommitted)
        return dos_error::kInvalidFunction;
    FlushDirectory(names_.config);
    uint16_t failure = TakeIoResult();
    if (failure == 0)
        state_ = State::kDurable;
    return failure;
}

void ConfigReplacement::RollBack() {
    if (state_ == State::kClaimed) {
        LetGo();  // nothing changed yet
        state_ = State::kRolledBack;
        return;
    }
    if (state_ != State::kOldKept && state_ != State::kNewWritten)
        return;
    RemoveFresh();
    // The old file is held no longer, so that the look below has a handle to
    // spare however few the process may have; the directory and the
    // template stay held until the undo is done.
    if (held_.open) {
        held_.Close();
        TakeIoResult();
    }
    if (configGone_) {
        // The commit had removed the old name: the copy takes it back.
        old_.RenameTo(names_.config);
        TakeIoResult();
    } else if (!CheckConfigAsRead()) {
        // The kept file goes only while VANTOREL.CFG is still the old file:
        // if that cannot be told, both stay, each the old bytes.
        old_.Erase();
        TakeIoResult();
    }
    LetGo();
    state_ = State::kRolledBack;
}

void ConfigReplacement::Release() {
    if (state_ != State::kDurable)
        return;
    LetGo();
    state_ = State::kReleased;
    ReleaseInterrupts();
}
