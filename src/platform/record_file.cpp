// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
#include "platform/record_file.h"

#include "platform/process.h"
#include "platform/wide_math.h"

namespace {

// Every system service goes through here: its failure becomes pending, and
// an interrupt that arrived meanwhile takes effect.
void AfterService(OsResult result) {
    StoreIoResult(result.number);
    PollInterrupt();
}

}  // namespace

void RecordFile::Bind(const char* fileName) {
    name = fileName;
}

void RecordFile::OpenExisting(uint16_t size, uint8_t mode) {
    if (file.IsOpen())
        Close();
    recordSize = size;
    AfterService(file.OpenExisting(name, mode));
}

void RecordFile::ReadRecord(void* buffer) {
    AfterService(file.Read(buffer, recordSize));
}

void RecordFile::Close() {
    AfterService(file.Close());
}

uint64_t RecordFile::RecordCount() {
    uint64_t length = 0;
    OsResult result = file.Length(&length);
    AfterService(result);
    if (result || recordSize <= 1)
        return length;
    uint16_t remainder = 0;
    return DivideWide(length, recordSize, &remainder);
}

void RecordFile::Stamp(FileStamp* stamp) {
    AfterService(file.Stamp(stamp));
}
