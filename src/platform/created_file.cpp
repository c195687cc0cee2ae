// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
#include "platform/created_file.h"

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

void CreatedFile::Keep() {
    file_.Drop();
    ours_ = false;
}

void CreatedFile::Discard() {
    file_.Drop();  // what it held goes with the file
    if (ours_ && !OsDelete(name_))
        ours_ = false;
}
