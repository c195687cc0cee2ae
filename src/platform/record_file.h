// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// Files of fixed-size records, as the run reads its inputs: the pending
// failure number's side of files (io_result.h), over file.h's File.
//
// Every operation runs in full whatever is pending and reports failure only
// through PendingIoResult; after each system service a waiting interrupt
// takes effect (process.h). An operation on an object that is not open
// stores 103; a read that delivers fewer bytes than a record stores 100
// (the bytes that did arrive stay in the buffer). What the run changes on
// the disk goes through its replacement unit, which works with File's
// results directly.
#pragma once

#include <stdint.h>

#include "platform/file.h"
#include "platform/os.h"

struct RecordFile {
    const char* name = nullptr;
    uint16_t recordSize = 0;
    File file;

    bool IsOpen() const { return file.IsOpen(); }
    // Stores the name; the object must be closed.
    void Bind(const char* fileName);
    // Opens the existing file with the DOS open-mode byte `mode` at
    // position 0; an open object is closed first.
    void OpenExisting(uint16_t size, uint8_t mode);
    // One record at the current position.
    void ReadRecord(void* buffer);
    // Closes the handle; the object is closed even when the system fails.
    void Close();
    // The file's length divided by the record size; 0 when not open.
    uint64_t RecordCount();
    // The stamp of the open file (os.h); all zero when not open.
    void Stamp(FileStamp* stamp);
};
