// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
#include "platform/file.h"

#include "platform/transfer.h"

File::~File() {
#if VANTOREL_CHECKED
    if (open_)
        OsAbort();
#endif
}

OsResult File::Adopt(OsResult opened, OsHandle handle) {
    if (!opened) {
        handle_ = handle;
        open_ = true;
    }
    fresh_ = !opened && first_.taken;
    return opened;
}

OsResult File::OpenExisting(const char* name, uint8_t mode) {
    OsHandle handle = {0};
    OsResult opened = OsOpenExisting(name, mode, &handle, &first_);
    if (opened)
        first_ = FirstLook{};
    return Adopt(opened, handle);
}

OsResult File::Create(const char* name) {
    OsHandle handle = {0};
    first_ = FirstLook{};
    return Adopt(OsCreate(name, &handle), handle);
}

OsResult File::CreateNew(const char* name) {
    OsHandle handle = {0};
    first_ = FirstLook{};
    return Adopt(OsCreateNew(name, &handle), handle);
}

namespace {

// One whole transfer of `count` bytes by `transfer` (transfer.h); fewer
// moved is the failure `tooFew`.
template <typename Transfer>
OsResult Exactly(bool open, uint16_t count, uint16_t tooFew, Transfer transfer) {
    if (!open)
        return dos_error::kNotOpen;
    uint16_t moved = 0;
    OsResult result = transfer(&moved);
    if (!result && moved < count)
        result = tooFew;
    return result;
}

}  // namespace

OsResult File::Read(void* buffer, uint16_t count) {
    return Exactly(open_, count, dos_error::kShortRead,
                   [&](uint16_t* moved) { return ReadFully(handle_, buffer, count, moved); });
}

OsResult File::Write(const void* buffer, uint16_t count) {
    fresh_ = false;
    return Exactly(open_, count, dos_error::kShortWrite,
                   [&](uint16_t* moved) { return WriteFully(handle_, buffer, count, moved); });
}

OsResult File::Length(uint64_t* length) const {
    *length = 0;
    if (!open_)
        return dos_error::kNotOpen;
    if (fresh_) {
        *length = first_.length;
        return {};
    }
    return OsFileLength(handle_, length);
}

OsResult File::Stamp(FileStamp* stamp) const {
    for (uint8_t& byte : stamp->bytes) byte = 0;
    stamp->accessed = 0;
    if (!open_)
        return dos_error::kNotOpen;
    if (fresh_) {
        *stamp = first_.stamp;
        return {};
    }
    OsResult result = OsFileStamp(handle_, stamp);
    if (result) {
        for (uint8_t& byte : stamp->bytes) byte = 0;
    }
    return result;
}

OsResult File::Commit() {
    if (!open_)
        return dos_error::kNotOpen;
    fresh_ = false;
    return OsCommit(handle_);
}

OsResult File::Close() {
    if (!open_)
        return dos_error::kNotOpen;
    open_ = false;
    fresh_ = false;
    first_ = FirstLook{};
    return OsClose(handle_);
}

void File::Drop() {
    if (open_)
        static_cast<void>(Close());
}

OsResult File::CopyAccessFrom(const File& source) {
    if (!open_ || !source.open_)
        return dos_error::kNotOpen;
    fresh_ = false;
    return OsCopyAccess(source.handle_, handle_);
}

OsResult File::CopyTimesFrom(const File& source, uint64_t accessed) {
    if (!open_ || !source.open_)
        return dos_error::kNotOpen;
    fresh_ = false;
    source.fresh_ = false;
    return OsCopyTimes(source.handle_, handle_, accessed);
}

OsResult File::CopyContentFrom(const File& source) {
    if (!open_ || !source.open_)
        return dos_error::kNotOpen;
    // A few sectors at a time: the copy needs no buffer of a record's size.
    static uint8_t chunk[512];
    for (;;) {
        uint16_t got = 0;
        OsResult result = ReadFully(source.handle_, chunk, sizeof chunk, &got);
        if (!result && got > 0)
            result = Write(chunk, got);
        if (result || got < sizeof chunk)
            return result;
    }
}

OsResult File::LinkAs(const char* to) const {
    if (!open_)
        return dos_error::kNotOpen;
    fresh_ = false;
    return OsLink(handle_, to);
}

// A look at a name is no look at the file: a stamp asked after it is taken
// as the file stands then.
OsResult File::CheckStandsUnder(const char* name) const {
    if (!open_)
        return dos_error::kNotOpen;
    fresh_ = false;
    return OsNameIs(name, handle_, &first_);
}

bool File::StandsUnder(const char* name) const {
    return !CheckStandsUnder(name);
}

bool File::WritersSeen() const {
    return open_ && OsWritersSeen(handle_);
}
