// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// A file that the run creates under a name of its own and that goes again
// unless it is kept, in the manner of a temporary file.
//
//   none --Create--> ours, open --Finish--> ours, closed --Keep--> kept
//   ours, open --KeepOpen--> kept, still open (to tell it by later)
//   ours (open or closed) --Discard--> none
//
// While the file is ours, the name stands for what this run created, and
// Discard closes it and removes the name; once kept (its name has been
// given to the file's place, or the file is left for good), it is no longer
// this object's to remove. Discard of a file that is not ours does
// nothing, so that the one who stops the run can call it whatever happened
// before. A file still open when it is discarded is removed only while its
// name is shown to stand for it: another program may have put a file of its
// own under the name meanwhile, and a look that fails shows nothing.
#pragma once

#include <stdint.h>

#include "platform/file.h"
#include "platform/os.h"

class CreatedFile {
  public:
    CreatedFile() = default;
    // A file still ours, neither kept nor discarded, is a fault of the
    // program (an early exit that skipped both); checked builds stop there.
    ~CreatedFile();
    CreatedFile(const CreatedFile&) = delete;
    CreatedFile& operator=(const CreatedFile&) = delete;

    // Creates `name`, which must not exist yet (os.h OsCreateNew). The name
    // is held by reference and must outlive the object.
    OsResult Create(const char* name);
    // The open file, to write it and give it its access.
    File& file() { return file_; }
    const File& file() const { return file_; }
    // Writes the file to the disk and closes it. On failure it is still
    // ours, to be discarded.
    OsResult Finish();
    // Writes the file to the disk and keeps it open, so that a later
    // Discard can tell whether the name still stands for it.
    OsResult Flush();
    // The file is no longer this object's to remove.
    void Keep();
    // The same, the file staying open, so that the one who kept it can still
    // tell whether a name stands for it.
    void KeepOpen() { ours_ = false; }
    // Closes the file and removes it, while it is ours; a removal that fails
    // leaves it ours, so that a later call tries again.
    void Discard();
    bool Ours() const { return ours_; }

  private:
    File file_;
    const char* name_ = nullptr;
    bool ours_ = false;
    bool discarded_ = false;  // a removal was tried: what it left is the caller's to tell
};
