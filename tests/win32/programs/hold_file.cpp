// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// Another process for the sharing tests: it opens a file the way a second
// program on the same machine would.
//
//   hold_file hold NAME READY RELEASE
//       opens NAME for writing (sharing reading and writing with others),
//       creates the file READY once it holds it, and keeps it open until a
//       file RELEASE exists (at most a minute).
//   hold_file hold-read NAME READY RELEASE
//   hold_file hold-read-share-delete NAME READY RELEASE
//       the same, but open for reading, as a program that looks at the file
//       holds it (a virus scanner, a backup tool, DOSBox): sharing reading
//       and writing, and with the second form deletion too.
//   hold_file write NAME
//   hold_file read NAME
//       opens NAME for writing or for reading and closes it again.
//
// The exit status is 0 when the open succeeded, otherwise the Win32 error
// number (32 for a sharing violation).
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr DWORD kShareReadWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;

HANDLE Open(const char* name, DWORD access, DWORD share = kShareReadWrite) {
    return CreateFileA(name, access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

int ExitStatus(DWORD error) {
    return error != 0 && error < 256 ? static_cast<int>(error) : 1;
}

int Failure(const char* what, const char* name) {
    DWORD error = GetLastError();
    std::printf("hold_file: cannot %s %s: error %lu\n", what, name, error);
    return ExitStatus(error);
}

bool Exists(const char* name) {
    return GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES;
}

int Hold(const char* name, DWORD access, DWORD share, const char* ready, const char* release) {
    HANDLE file = Open(name, access, share);
    if (file == INVALID_HANDLE_VALUE)
        return Failure("open", name);
    HANDLE marker = CreateFileA(ready, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (marker == INVALID_HANDLE_VALUE)
        return Failure("create", ready);
    CloseHandle(marker);
    for (int waited = 0; waited < 60000 && !Exists(release); waited += 10) Sleep(10);
    CloseHandle(file);
    return 0;
}

int OpenAndClose(const char* name, DWORD access) {
    HANDLE file = Open(name, access);
    if (file == INVALID_HANDLE_VALUE)
        return ExitStatus(GetLastError());
    CloseHandle(file);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    struct HoldMode {
        const char* word;
        DWORD access;
        DWORD share;
    };
    const HoldMode modes[] = {
        {"hold", GENERIC_WRITE, kShareReadWrite},
        {"hold-read", GENERIC_READ, kShareReadWrite},
        {"hold-read-share-delete", GENERIC_READ, kShareReadWrite | FILE_SHARE_DELETE},
    };
    for (const HoldMode& mode : modes) {
        if (argc == 5 && std::strcmp(argv[1], mode.word) == 0)
            return Hold(argv[2], mode.access, mode.share, argv[3], argv[4]);
    }
    if (argc == 3 && std::strcmp(argv[1], "write") == 0)
        return OpenAndClose(argv[2], GENERIC_WRITE);
    if (argc == 3 && std::strcmp(argv[1], "read") == 0)
        return OpenAndClose(argv[2], GENERIC_READ);
    std::printf(
        "usage: hold_file hold|hold-read|hold-read-share-delete NAME READY RELEASE"
        " | write NAME | read NAME\n");
    return 2;
}
