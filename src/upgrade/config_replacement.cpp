// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
#include "upgrade/config_replacement.h"

#include "platform/process.h"

namespace {

// The template is held this way while files change: no other run can open
// it meanwhile.
constexpr uint8_t kReadDenyAll =
    open_mode::kAccessRead | open_mode::kShareDenyAll | open_mode::kNoInherit;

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
    probe_.OpenExisting(1, kReadDenyWrite);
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

ReplacementFailure ConfigReplacement::Claim(const FileStamp& measured, const FileStamp& asRead) {
    if (state_ != State::kIdle)
        return ReplacementFailure{dos_error::kInvalidFunction, kOpenGuard};
    // Replaced between the two opens: what was read is not what was measured.
    if (!SameStamp(measured, asRead))
        return ReplacementFailure{dos_error::kSharingViolation, kConfigChanged};
    asRead_ = asRead;
    guard_.Bind(names_.templ);
    guard_.OpenExisting(1, kReadDenyAll);
    if (ReplacementFailure failure = Taken(kOpenGuard))
        return failure;
    if (ReplacementFailure failure = CheckConfigAsRead()) {
        guard_.Close();
        TakeIoResult();
        return failure;
    }
    // From here until the new file is in place or the old one is back, an
    // interrupt waits, so that it never leaves the files half changed.
    HoldInterrupts();
    state_ = State::kClaimed;
    return {};
}

void ConfigReplacement::DropStaleOld() {
    if (state_ != State::kClaimed)
        return;
    staleOld_.Bind(names_.staleOld);
    staleOld_.Erase();
    TakeIoResult();  // none there is what is wanted; one that stays makes KeepOld fail
}

// A second name leaves VANTOREL.CFG in place; and like a rename onto a
// taken name, it fails when VANTOREL.OLD could not be removed.
uint16_t ConfigReplacement::KeepOld() {
    if (state_ != State::kClaimed)
        return dos_error::kInvalidFunction;
    old_.Bind(names_.config);
    old_.LinkAs(names_.old);
    uint16_t failure = TakeIoResult();
    if (failure == 0) {
        linked_ = true;
        old_.Bind(names_.old);
        RestampKeptOld();
    } else if (failure == dos_error::kInvalidFunction) {
        // No second names here: the old file moves, as DOS has always done it.
        old_.RenameTo(names_.old);
        failure = TakeIoResult();
    }
    if (failure == 0)
        state_ = State::kOldKept;
    return failure;
}

// A second name changes the file's status (its count of names), and with
// it the change time that its stamp holds: from here on the old file is
// told by the stamp it has now. Should that stamp not be had, none is kept,
// and a roll-back leaves both names, each the old file.
void ConfigReplacement::RestampKeptOld() {
    FileStamp now;
    if (StampConfig(&now))
        now = FileStamp{};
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
        source_.Bind(old_.name);
        source_.OpenExisting(1, kReadDenyWrite);
        failure = Taken(kCopyAccess);
        if (!failure) {
            fresh_.CopyAccessFrom(source_);
            failure = Taken(kCopyAccess);
            source_.Close();  // read only: a failure here changes nothing
            TakeIoResult();
        }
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

// Over the old name in one step where the old file has a second name;
// otherwise into the name that the rename left free, never over anything
// that appeared there meanwhile.
uint16_t ConfigReplacement::Commit() {
    if (state_ != State::kNewWritten)
        return dos_error::kInvalidFunction;
    fresh_.Bind(names_.fresh);
    if (linked_)
        fresh_.ReplaceOnto(names_.config);
    else
        fresh_.RenameTo(names_.config);
    uint16_t failure = TakeIoResult();
    if (failure == 0) {
        freshCreated_ = false;
        state_ = State::kCommitted;
    }
    return failure;
}

uint16_t ConfigReplacement::MakeDurable() {
    if (state_ != State::kCommitted)
        return dos_error::kInvalidFunction;
    FlushDirectory();
    uint16_t failure = TakeIoResult();
    if (failure == 0)
        state_ = State::kDurable;
    return failure;
}

void ConfigReplacement::RollBack() {
    if (state_ != State::kOldKept && state_ != State::kNewWritten)
        return;
    RemoveFresh();
    if (linked_) {
        // The second name goes only while VANTOREL.CFG is still the old
        // file: if it cannot be told, both names stay, each the old file.
        if (!CheckConfigAsRead()) {
            old_.Erase();
            TakeIoResult();
        }
    } else {
        old_.RenameTo(names_.config);
        TakeIoResult();
    }
    guard_.Close();
    TakeIoResult();
    state_ = State::kRolledBack;
}

void ConfigReplacement::Release() {
    if (state_ != State::kDurable)
        return;
    guard_.Close();  // read only: a failure here changes nothing
    TakeIoResult();
    state_ = State::kReleased;
    ReleaseInterrupts();
}
