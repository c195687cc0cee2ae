// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
#include "platform/record_file.h"

#include "platform/process.h"
#include "platform/transfer.h"
#include "platform/wide_math.h"

uint8_t FileOpenMode = open_mode::kAccessReadWrite | open_mode::kShareCompatibility;

namespace {

// Every system service goes through here: its failure becomes pending, and
// an interrupt that arrived meanwhile takes effect.
void AfterService(uint16_t failure) {
    StoreIoResult(failure);
    PollInterrupt();
}

// Ends an open or a create: on success the object holds the new handle,
// open, with the given record size.
void Adopt(RecordFile& file, uint16_t failure, OsHandle opened, uint16_t size) {
    if (failure == 0) {
        file.handle = opened;
        file.open = true;
        file.recordSize = size;
    }
    AfterService(failure);
}

}  // namespace

void RecordFile::Bind(const char* fileName) {
    name = fileName;
    open = false;
}

void RecordFile::OpenExisting(uint16_t size, uint8_t mode) {
    if (open)
        Close();
    OsHandle opened = {0};
    Adopt(*this, OsOpenExisting(name, mode, &opened), opened, size);
}

void RecordFile::Create(uint16_t size) {
    if (open)
        Close();
    OsHandle created = {0};
    Adopt(*this, OsCreate(name, &created), created, size);
}

void RecordFile::CreateNew(uint16_t size) {
    if (open)
        Close();
    OsHandle created = {0};
    Adopt(*this, OsCreateNew(name, &created), created, size);
}

void RecordFile::ReadRecord(void* buffer) {
    if (!open)
        return AfterService(dos_error::kNotOpen);
    uint16_t got = 0;
    uint16_t failure = ReadFully(handle, buffer, recordSize, &got);
    if (failure == 0 && got < recordSize)
        failure = dos_error::kShortRead;
    AfterService(failure);
}

void RecordFile::WriteRecord(const void* buffer) {
    if (!open)
        return AfterService(dos_error::kNotOpen);
    uint16_t written = 0;
    uint16_t failure = WriteFully(handle, buffer, recordSize, &written);
    if (failure == 0 && written < recordSize)
        failure = dos_error::kShortWrite;
    AfterService(failure);
}

void RecordFile::Commit() {
    if (!open)
        return AfterService(dos_error::kNotOpen);
    AfterService(OsCommit(handle));
}

void RecordFile::Close() {
    if (!open)
        return AfterService(dos_error::kNotOpen);
    open = false;
    AfterService(OsClose(handle));
}

uint64_t RecordFile::RecordCount() {
    if (!open) {
        AfterService(dos_error::kNotOpen);
        return 0;
    }
    uint64_t length = 0;
    uint16_t failure = OsFileLength(handle, &length);
    AfterService(failure);
    if (failure != 0)
        return 0;
    if (recordSize <= 1)
        return length;
    uint16_t remainder = 0;
    return DivideWide(length, recordSize, &remainder);
}

void RecordFile::Stamp(FileStamp* stamp) {
    for (uint8_t& byte : stamp->bytes) byte = 0;
    if (!open)
        return AfterService(dos_error::kNotOpen);
    AfterService(OsFileStamp(handle, stamp));
}

void RecordFile::Erase() {
    AfterService(OsDelete(name));
}

namespace {

// Ends a rename: on success the object is bound to the new name.
void Rebind(RecordFile& file, uint16_t failure, const char* newName) {
    if (failure == 0)
        file.name = newName;
    AfterService(failure);
}

}  // namespace

void RecordFile::RenameTo(const char* newName) {
    Rebind(*this, OsRename(name, newName), newName);
}

void RecordFile::LinkAs(const char* otherName) {
    AfterService(OsLink(name, otherName));
}

void RecordFile::ReplaceOnto(const char* target) {
    Rebind(*this, OsReplace(name, target), target);
}

void RecordFile::CopyAccessFrom(const RecordFile& source) {
    if (!open || !source.open)
        return AfterService(dos_error::kNotOpen);
    AfterService(OsCopyAccess(source.handle, handle));
}

void RecordFile::CopyTimesFrom(const RecordFile& source) {
    if (!open || !source.open)
        return AfterService(dos_error::kNotOpen);
    AfterService(OsCopyTimes(source.handle, handle));
}

void RecordFile::CopyContentFrom(const RecordFile& source) {
    if (!open || !source.open)
        return AfterService(dos_error::kNotOpen);
    // A few sectors at a time: the copy needs no buffer of a record's size.
    static uint8_t chunk[512];
    for (;;) {
        uint16_t got = 0;
        uint16_t failure = ReadFully(source.handle, chunk, sizeof chunk, &got);
        if (failure == 0 && got > 0) {
            uint16_t written = 0;
            failure = WriteFully(handle, chunk, got, &written);
            if (failure == 0 && written < got)
                failure = dos_error::kShortWrite;
        }
        if (failure != 0 || got < sizeof chunk)
            return AfterService(failure);
    }
}

bool RecordFile::WritersSeen() const {
    return open && OsWritersSeen(handle);
}

void FlushDirectory(const char* within) {
    AfterService(OsFlushDirectory(within));
}
