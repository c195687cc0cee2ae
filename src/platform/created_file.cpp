// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
#include "platform/created_file.h"

CreatedFile::~CreatedFile() {
#if VANTOREL_CHECKED
    if (ours_ && !discarded_)
        OsAbort();
#endif
}

OsResult CreatedFile::Create(const char* name) {
    OsResult failure = file_.CreateNew(name);
    if (!failure) {
        name_ = name;
        ours_ = true;
    }
    return failure;
}

OsResult CreatedFile::Finish() {
    OsResult failure = file_.Commit();
    OsResult closed = file_.Close();
    return failure ? failure : closed;
}

OsResult CreatedFile::Flush() {
    return file_.Commit();
}

void CreatedFile::Keep() {
    file_.Drop();
    ours_ = false;
}

void CreatedFile::Discard() {
    // Removed only while the name is known to stand for this file: another
    // file may stand under it now, or none, and a look that failed tells
    // neither way.
    if (ours_ && file_.IsOpen() && !file_.StandsUnder(name_))
        ours_ = false;
    discarded_ = true;
    file_.Drop();  // what it held goes with the file
    if (ours_ && !OsDelete(name_))
        ours_ = false;
}
