// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// Files of fixed-size records, the only way the run touches files.
//
// Every operation runs in full whatever is pending and reports failure only
// through PendingIoResult (io_result.h); after each system service a
// waiting interrupt takes effect (process.h). An operation on an object that is not
// open stores 103; a read that delivers fewer bytes than a record stores 100
// (the bytes that did arrive stay in the buffer); a write that stores fewer
// stores 101.
#pragma once

#include <stdint.h>

#include "platform/os.h"

// The mode with which OpenExisting opens files unless it is given another,
// a DOS open-mode byte. Starts as 02h (read/write, compatibility sharing);
// the run sets it to A0h (read only, deny write, not inherited) before it
// opens anything.
extern uint8_t FileOpenMode;

struct RecordFile {
    const char* name = nullptr;
    bool open = false;
    OsHandle handle = {0};
    uint16_t recordSize = 0;

    // Stores the name and marks the object closed.
    void Bind(const char* fileName);
    // Opens the existing file with the DOS open-mode byte `mode` at
    // position 0; an open object is closed first.
    void OpenExisting(uint16_t size, uint8_t mode = FileOpenMode);
    // Creates the file, or truncates it, for reading and writing.
    void Create(uint16_t size);
    // Creates a file that must not exist yet, never through a link.
    void CreateNew(uint16_t size);
    // One record at the current position.
    void ReadRecord(void* buffer);
    void WriteRecord(const void* buffer);
    // Writes what the system holds for the file to the disk.
    void Commit();
    // Closes the handle; the object is closed even when the system fails.
    void Close();
    // The file's length divided by the record size; 0 when not open.
    uint64_t RecordCount();
    // The stamp of the open file (os.h); all zero when not open.
    void Stamp(FileStamp* stamp);
    // Deletes the file of the bound name; the object must be closed.
    void Erase();
    // Renames the file; fails, changing nothing, when newName exists. On
    // success the object is bound to newName.
    void RenameTo(const char* newName);
    // Gives the file the second name otherName as well (os.h OsLink); the
    // object stays bound to its name.
    void LinkAs(const char* otherName);
    // Renames the file onto target, replacing what stands there in one
    // step; on success the object is bound to target.
    void ReplaceOnto(const char* target);
    // Gives this open file the access of the open file source (os.h
    // OsCopyAccess).
    void CopyAccessFrom(const RecordFile& source);
    // Gives this open file the times of the open file source (os.h
    // OsCopyTimes); after the last write.
    void CopyTimesFrom(const RecordFile& source);
    // Writes to this open file everything that the open file source holds
    // from its current position to its end.
    void CopyContentFrom(const RecordFile& source);
    // True when another program may have written the file since it was
    // opened (os.h OsWritersSeen); false when not open.
    bool WritersSeen() const;
};

// Writes the entries of the current directory to the disk; where the
// directory cannot be opened for it, the file system that holds the file
// `within` (os.h OsFlushDirectory).
void FlushDirectory(const char* within);
