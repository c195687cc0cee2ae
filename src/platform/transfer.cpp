// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
#include "platform/transfer.h"

namespace {

// Calls transfer(bytes, count, &moved) on what is left until all has moved,
// a call moves nothing, or one fails.
template <typename Byte, typename Transfer>
OsResult Repeat(Byte* bytes, uint16_t count, uint16_t* done, Transfer transfer) {
    uint16_t total = 0;
    OsResult failure;
    while (total < count) {
        uint16_t moved = 0;
        failure = transfer(bytes + total, static_cast<uint16_t>(count - total), &moved);
        total = static_cast<uint16_t>(total + moved);
        if (failure || moved == 0)
            break;
    }
    *done = total;
    return failure;
}

}  // namespace

OsResult ReadFully(OsHandle handle, void* buffer, uint16_t count, uint16_t* done) {
    return Repeat(static_cast<char*>(buffer), count, done,
                  [handle](char* at, uint16_t left, uint16_t* moved) {
                      return OsRead(handle, at, left, moved);
                  });
}

OsResult WriteFully(OsHandle handle, const void* buffer, uint16_t count, uint16_t* done) {
    return Repeat(static_cast<const char*>(buffer), count, done,
                  [handle](const char* at, uint16_t left, uint16_t* moved) {
                      return OsWrite(handle, at, left, moved);
                  });
}

OsResult WriteStdoutFully(const void* buffer, uint16_t count, uint16_t* done) {
    return Repeat(static_cast<const char*>(buffer), count, done,
                  [](const char* at, uint16_t left, uint16_t* moved) {
                      return OsWriteStdout(at, left, moved);
                  });
}
