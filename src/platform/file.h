// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// An open file, for the layers that work with results rather than with the
// pending failure number.
//
// Each operation returns its result (os.h OsResult) and stores nothing: a
// failure is the caller's to act on, where it happens. An operation on an
// object that is not open fails with 103; a read that delivers fewer bytes
// than asked fails with 100 (the bytes that did arrive stay in the buffer);
// a write that stores fewer fails with 101. Operations on names alone
// (delete, rename, link, replace) are os.h's own and need no object.
#pragma once

#include <stdint.h>

#include "platform/os.h"

class File {
  public:
    File() = default;
    // A file left open is a fault of the program (an early exit that skipped
    // its close); checked builds stop there.
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool IsOpen() const { return open_; }

    // Opens the existing file `name` with the DOS open-mode byte `mode` at
    // position 0. The object must not be open.
    OsResult OpenExisting(const char* name, uint8_t mode);
    // Creates the file, or truncates it, for reading and writing.
    OsResult Create(const char* name);
    // Creates a file that must not exist yet, never through a link.
    OsResult CreateNew(const char* name);
    // Exactly `count` bytes at the current position.
    OsResult Read(void* buffer, uint16_t count);
    OsResult Write(const void* buffer, uint16_t count);
    // The file's length in bytes.
    OsResult Length(uint64_t* length) const;
    // The stamp of the open file (os.h); all zero unless it succeeds.
    // Until anything but a look or a read is asked of the file, the length
    // and the stamp are those that its open found, where it found them
    // (os.h FirstLook): the file as the caller first sees it.
    OsResult Stamp(FileStamp* stamp) const;
    // Writes what the system holds for the file to the disk.
    OsResult Commit();
    // Closes the handle; the object is closed even when the system fails.
    OsResult Close();
    // Closes a handle whose close can change nothing on the disk (one open
    // only for reading), so that its result does not matter.
    void Drop();
    // Gives this open file the access of the open file `source` (os.h
    // OsCopyAccess).
    OsResult CopyAccessFrom(const File& source);
    // Gives this open file the times of the open file `source`, with the
    // last access time `accessed` where it is not 0 (os.h OsCopyTimes);
    // after the last write.
    OsResult CopyTimesFrom(const File& source, uint64_t accessed);
    // Writes to this open file everything that the open file `source` holds
    // from its current position to its end.
    OsResult CopyContentFrom(const File& source);
    // Gives this open file the second name `to` (os.h OsLink).
    OsResult LinkAs(const char* to) const;
    // True when `name` stands for this open file (os.h OsNameIs); false when
    // it stands for another file or none, when the look failed, or when the
    // file is not open.
    bool StandsUnder(const char* name) const;
    // The same look, for a caller that tells another file from a look that
    // failed: 0 when `name` stands for this open file, 32 when it stands for
    // another file or none, otherwise the failure of the look (103 when not
    // open).
    OsResult CheckStandsUnder(const char* name) const;
    // True when another program may have written the file since it was
    // opened (os.h OsWritersSeen); false when not open.
    bool WritersSeen() const;

  private:
    // Ends an open or a create: on success the object holds the handle.
    OsResult Adopt(OsResult opened, OsHandle handle);

    bool open_ = false;
    OsHandle handle_ = {0};
    // What the open found of the file, and whether it still answers the
    // looks: only reads and looks have been asked of the handle since.
    FirstLook first_ = {};
    mutable bool fresh_ = false;
};
