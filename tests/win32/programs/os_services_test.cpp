// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// Checks the Windows system services from inside, in the current directory,
// where the behaviour cannot be seen through a whole run: the sharing and
// inheritance of the handles, which names are refused, and the error
// numbers. Another process is played by hold_file.exe, which must stand
// beside this program.
//
// Prints one line for every failed check and exits with the count of them.
//
//   os_services_test interrupt
//       prints "ready" once the handlers are in place and waits (at most
//       ten seconds) for Ctrl-C; exits 0 when the request was recorded and
//       the process carried on, 1 when none came.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "platform/os.h"
#include "platform/win32/errors_win32.h"

namespace {

int gFailures = 0;

void ExpectNumber(const char* what, unsigned long got, unsigned long want) {
    if (got == want)
        return;
    std::printf("FAILED: %s: got %lu, want %lu\n", what, got, want);
    ++gFailures;
}

// A service's DOS number; a failure that Windows reported also carries
// Windows's own error beside it.
void ExpectNumber(const char* what, OsResult got, unsigned long want) {
    ExpectNumber(what, got.number, want);
}

void Expect(const char* what, bool holds) {
    ExpectNumber(what, holds ? 1 : 0, 1);
}

void PutFile(const char* name, const char* text) {
    HANDLE file =
        CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    WriteFile(file, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
    CloseHandle(file);
}

// The file's whole text, or "" when it cannot be read.
const char* FileText(const char* name) {
    static char text[256];
    text[0] = '\0';
    HANDLE file = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return text;
    DWORD got = 0;
    ReadFile(file, text, sizeof text - 1, &got, nullptr);
    text[got] = '\0';
    CloseHandle(file);
    return text;
}

// Starts hold_file.exe from this program's folder with the arguments; the
// process handle, or nullptr when it cannot be started.
HANDLE StartHelper(const char* arguments) {
    char folder[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, folder, MAX_PATH);
    while (length > 0 && folder[length - 1] != '\\' && folder[length - 1] != '/') --length;
    folder[length] = '\0';
    char command[2 * MAX_PATH];
    std::snprintf(command, sizeof command, "\"%shold_file.exe\" %s", folder, arguments);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    // Handles are inherited wherever the system allows: a handle that shows
    // up in the helper was inheritable.
    if (!CreateProcessA(nullptr, command, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process)) {
        std::printf("FAILED: cannot start %s\n", command);
        ++gFailures;
        return nullptr;
    }
    CloseHandle(process.hThread);
    return process.hProcess;
}

// Waits for the helper to end and returns its exit status.
unsigned long WaitForHelper(HANDLE process) {
    if (process == nullptr)
        return 9999;
    WaitForSingleObject(process, 60000);
    DWORD status = 9999;
    GetExitCodeProcess(process, &status);
    CloseHandle(process);
    return status;
}

unsigned long RunHelper(const char* arguments) {
    return WaitForHelper(StartHelper(arguments));
}

// Another process that holds a file open, in one of hold_file's modes,
// until this object goes.
class Holder {
  public:
    Holder(const char* mode, const char* name) {
        DeleteFileA(kReady);
        DeleteFileA(kRelease);
        char arguments[MAX_PATH];
        std::snprintf(arguments, sizeof arguments, "%s %s %s %s", mode, name, kReady, kRelease);
        process_ = StartHelper(arguments);
        for (int waited = 0; process_ != nullptr && waited < 30000; waited += 10) {
            if (GetFileAttributesA(kReady) != INVALID_FILE_ATTRIBUTES)
                return;
            if (WaitForSingleObject(process_, 10) == WAIT_OBJECT_0)
                break;
        }
        std::printf("FAILED: hold_file %s never held the file\n", arguments);
        ++gFailures;
    }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    ~Holder() {
        CloseHandle(CreateFileA(kRelease, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
        ExpectNumber("hold_file's exit status", WaitForHelper(process_), 0);
        DeleteFileA(kReady);
        DeleteFileA(kRelease);
    }

  private:
    static constexpr const char* kReady = "HELD.TMP";
    static constexpr const char* kRelease = "RELEASE.TMP";
    HANDLE process_ = nullptr;
};

// What the last open found of its file. Windows looks at nothing while it
// opens: the looks ask the system.
FirstLook gFirstLook = {};

constexpr uint8_t kRunMode =
    open_mode::kAccessRead | open_mode::kShareDenyWrite | open_mode::kNoInherit;  // A0h

void TestDenyWriteOpen() {
    PutFile("SHARED.CFG", "old bytes");
    OsHandle handle = {0};
    ExpectNumber("open with A0h", OsOpenExisting("SHARED.CFG", kRunMode, &handle, &gFirstLook), 0);
    Expect("the looks left to the system", !gFirstLook.taken);
    DWORD flags = 0;
    GetHandleInformation(reinterpret_cast<HANDLE>(handle.value), &flags);
    ExpectNumber("A0h handle is not inherited", flags & HANDLE_FLAG_INHERIT, 0);
    ExpectNumber("another process opening for writing", RunHelper("write SHARED.CFG"), 32);
    ExpectNumber("another process opening for reading", RunHelper("read SHARED.CFG"), 0);
    uint16_t done = 0;
    ExpectNumber("writing through a read-only handle", OsWrite(handle, "x", 1, &done), 5);
    ExpectNumber("close", OsClose(handle), 0);
    ExpectNumber("opening for writing once closed", RunHelper("write SHARED.CFG"), 0);
    Expect("file unchanged", std::strcmp(FileText("SHARED.CFG"), "old bytes") == 0);

    // Without the not-inherited bit the handle is inheritable, as on DOS.
    ExpectNumber("open with 20h", OsOpenExisting("SHARED.CFG", 0x20, &handle, &gFirstLook), 0);
    GetHandleInformation(reinterpret_cast<HANDLE>(handle.value), &flags);
    ExpectNumber("20h handle is inherited", flags & HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    static_cast<void>(OsClose(handle));
}

void TestOnlyRegularFilesOpen() {
    CreateDirectoryA("FOLDER.CFG", nullptr);
    struct Case {
        const char* name;
        uint16_t failure;
    };
    const Case cases[] = {
        {"MISSING.CFG", 2},  // file not found
        {"FOLDER.CFG", 5},   // a directory
        {"NUL", 5},          // devices
        {"CON", 5},         {"COM1", 5},
        {"AUX.CFG", 5},  // a device name with an extension is still the device
    };
    for (const Case& c : cases) {
        OsHandle handle = {0};
        char what[64];
        std::snprintf(what, sizeof what, "open %s", c.name);
        ExpectNumber(what, OsOpenExisting(c.name, kRunMode, &handle, &gFirstLook), c.failure);
    }
    OsHandle handle = {0};
    ExpectNumber("the system's own error beside the number",
                 OsOpenExisting("MISSING.CFG", kRunMode, &handle, &gFirstLook).native,
                 ERROR_FILE_NOT_FOUND);
}

void TestCreateAndRename() {
    PutFile("KEEP.CFG", "kept");
    PutFile("MOVE.CFG", "moved");
    OsHandle handle = {0};
    ExpectNumber("create-new over an existing file", OsCreateNew("KEEP.CFG", &handle), 80);
    Expect("create-new left it alone", std::strcmp(FileText("KEEP.CFG"), "kept") == 0);

    ExpectNumber("create over an existing file", OsCreate("MOVE.CFG", &handle), 0);
    uint64_t length = 99;
    ExpectNumber("length", OsFileLength(handle, &length), 0);
    ExpectNumber("create truncates", static_cast<unsigned long>(length), 0);
    uint16_t done = 0;
    ExpectNumber("write", OsWrite(handle, "moved", 5, &done), 0);
    ExpectNumber("commit", OsCommit(handle), 0);
    static_cast<void>(OsFileLength(handle, &length));
    ExpectNumber("length after write", static_cast<unsigned long>(length), 5);
    static_cast<void>(OsClose(handle));

    ExpectNumber("rename onto an existing name", OsRename("MOVE.CFG", "KEEP.CFG"), 5);
    Expect("target unchanged", std::strcmp(FileText("KEEP.CFG"), "kept") == 0);
    Expect("source unchanged", std::strcmp(FileText("MOVE.CFG"), "moved") == 0);
    ExpectNumber("rename onto a free name", OsRename("MOVE.CFG", "MOVED.CFG"), 0);
    Expect("renamed", std::strcmp(FileText("MOVED.CFG"), "moved") == 0);
    ExpectNumber("rename of a missing file", OsRename("MOVE.CFG", "OTHER.CFG"), 2);

    ExpectNumber("delete", OsDelete("MOVED.CFG"), 0);
    ExpectNumber("delete of a missing file", OsDelete("MOVED.CFG"), 2);
}

// A second name, the replacement over it, and the access the new file
// takes from the old: what the run relies on to keep VANTOREL.CFG in place.
void TestSecondNamesAndAccess() {
    PutFile("OLD.CFG", "old bytes");
    PutFile("TAKEN.OLD", "taken");
    OsHandle held = {0};
    ExpectNumber("open the file to name", OsOpenExisting("OLD.CFG", kRunMode, &held, &gFirstLook),
                 0);
    ExpectNumber("second name onto a taken name", OsLink(held, "TAKEN.OLD"), 5);
    ExpectNumber("second name", OsLink(held, "OLD.BAK"), 0);
    ExpectNumber("the second name is the open file", OsNameIs("OLD.BAK", held, &gFirstLook), 0);
    ExpectNumber("another file's name", OsNameIs("TAKEN.OLD", held, &gFirstLook), 32);
    ExpectNumber("a name of nothing", OsNameIs("NONE.CFG", held, &gFirstLook), 32);
    static_cast<void>(OsClose(held));
    Expect("both names read the same", std::strcmp(FileText("OLD.BAK"), "old bytes") == 0);
    ExpectNumber("names swapped", OsExchange("OLD.BAK", "TAKEN.OLD"), dos_error::kInvalidFunction);
    Expect("open files kept in place", !OsMovesOpenFiles());

    OsHandle fresh = {0};
    OsHandle old = {0};
    uint16_t done = 0;
    ExpectNumber("create the new file", OsCreateNew("NEW.CFG", &fresh), 0);
    static_cast<void>(OsWrite(fresh, "new bytes", 9, &done));
    SetFileAttributesA("OLD.CFG", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
    ExpectNumber("open the old file", OsOpenExisting("OLD.BAK", kRunMode, &old, &gFirstLook), 0);
    ExpectNumber("copy of the access", OsCopyAccess(old, fresh), 0);
    static_cast<void>(OsClose(old));
    static_cast<void>(OsClose(fresh));
    DWORD attributes = GetFileAttributesA("NEW.CFG");
    ExpectNumber("the attributes carried",
                 attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE),
                 FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
    ExpectNumber("replace over the old name", OsReplace("NEW.CFG", "OLD.CFG"), 0);
    Expect("the new file in place", std::strcmp(FileText("OLD.CFG"), "new bytes") == 0);
    Expect("the old file kept", std::strcmp(FileText("OLD.BAK"), "old bytes") == 0);
    OsHandle directory = {0};
    ExpectNumber("directory held", OsHoldDirectory(&directory), 0);
    ExpectNumber("directory flush", OsFlushDirectory(directory, "OLD.CFG"), 0);
    OsReleaseDirectory(directory);

    // A read-only file cannot be replaced by name later: it is renamed instead.
    SetFileAttributesA("OLD.BAK", FILE_ATTRIBUTE_READONLY);
    ExpectNumber("open the read-only file", OsOpenExisting("OLD.BAK", kRunMode, &held, &gFirstLook),
                 0);
    ExpectNumber("second name of a read-only file", OsLink(held, "RO.BAK"),
                 dos_error::kInvalidFunction);
    static_cast<void>(OsClose(held));
    SetFileAttributesA("OLD.BAK", FILE_ATTRIBUTE_NORMAL);
    SetFileAttributesA("OLD.CFG", FILE_ATTRIBUTE_NORMAL);
    static_cast<void>(OsDelete("OLD.CFG"));
    static_cast<void>(OsDelete("OLD.BAK"));
    static_cast<void>(OsDelete("TAKEN.OLD"));
}

// What keeps a name from being replaced, told before anything changes:
// a directory, and a file that another process holds open without sharing
// delete. Neither this process's own deny-write handle nor another that
// shares delete refuses it, and the look leaves the file as it was.
void TestMayReplace() {
    CreateDirectoryA("HELD.DIR", nullptr);
    PutFile("HELD.CFG", "held bytes");
    PutFile("RDONLY.CFG", "read-only bytes");
    SetFileAttributesA("RDONLY.CFG", FILE_ATTRIBUTE_READONLY);
    struct Case {
        const char* name;
        const char* holder;  // hold_file's mode, or nullptr for none
        bool ownHandle;      // held by this process too, as the run holds it (A0h)
        uint16_t want;
    };
    const Case cases[] = {
        {"MISSING.CFG", nullptr, false, 0},
        {"HELD.DIR", nullptr, false, dos_error::kAccessDenied},
        {"RDONLY.CFG", nullptr, false, 0},
        {"HELD.CFG", nullptr, false, 0},
        {"HELD.CFG", nullptr, true, 0},
        {"HELD.CFG", "hold-read", false, dos_error::kSharingViolation},
        {"HELD.CFG", "hold-read", true, dos_error::kSharingViolation},
        {"HELD.CFG", "hold-read-share-delete", false, 0},
        {"HELD.CFG", "hold-read-share-delete", true, 0},
    };
    for (const Case& c : cases) {
        char what[128];
        std::snprintf(what, sizeof what, "may replace %s, held by %s%s", c.name,
                      c.holder != nullptr ? c.holder : "no other process",
                      c.ownHandle ? " and this one" : "");
        auto look = [&] {
            OsResult result = OsMayReplace(c.name);
            ExpectNumber(what, result, c.want);
            if (c.want == dos_error::kSharingViolation)
                ExpectNumber("the system's own error beside it", result.native,
                             ERROR_SHARING_VIOLATION);
        };
        OsHandle own = {0};
        if (c.ownHandle)
            ExpectNumber("the run's own open", OsOpenExisting(c.name, kRunMode, &own, &gFirstLook),
                         0);
        if (c.holder != nullptr) {
            Holder holder(c.holder, c.name);
            look();
        } else {
            look();
        }
        if (c.ownHandle)
            static_cast<void>(OsClose(own));
        if (std::strcmp(c.name, "HELD.CFG") == 0)
            Expect("the look left the file as it was",
                   std::strcmp(FileText("HELD.CFG"), "held bytes") == 0);
    }
    SetFileAttributesA("RDONLY.CFG", FILE_ATTRIBUTE_NORMAL);
    DeleteFileA("RDONLY.CFG");
    DeleteFileA("HELD.CFG");
    RemoveDirectoryA("HELD.DIR");
}

void TestErrorNumbers() {
    struct Case {
        unsigned long win32;
        uint16_t dos;
    };
    const Case cases[] = {
        {ERROR_FILE_NOT_FOUND, 2},     {ERROR_PATH_NOT_FOUND, 3},
        {ERROR_ACCESS_DENIED, 5},      {ERROR_SHARING_VIOLATION, 32},
        {ERROR_FILE_EXISTS, 80},       {ERROR_ALREADY_EXISTS, 5},
        {ERROR_WRITE_PROTECT, 150},    {ERROR_NOT_READY, 152},
        {ERROR_GEN_FAILURE, 162},      {ERROR_DISK_FULL, 101},
        {ERROR_HANDLE_DISK_FULL, 101}, {ERROR_BROKEN_PIPE, 101},
        {ERROR_NO_DATA, 101},          {ERROR_PIPE_NOT_CONNECTED, 101},
        {ERROR_NOT_SUPPORTED, 50},     {ERROR_INVALID_NAME, 3},
        {ERROR_TIMEOUT, 31},
    };
    for (const Case& c : cases) {
        char what[64];
        std::snprintf(what, sizeof what, "DOS number for Win32 error %lu", c.win32);
        ExpectNumber(what, DosErrorFromWin32(c.win32), c.dos);
    }
}

// Start-up switches the system's error dialogs off and the end puts the
// previous mode back.
void TestErrorMode() {
    SetErrorMode(0);
    OsStart();
    ExpectNumber("error mode while running", GetErrorMode(),
                 SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    OsRestore();
    ExpectNumber("error mode restored", GetErrorMode(), 0);
}

// Ctrl-C only records the request: the process goes on until the layer
// above decides to end it.
int WaitForInterrupt() {
    OsStart();
    std::printf("ready\n");
    std::fflush(stdout);
    for (int waited = 0; waited < 10000 && !OsInterruptRequested(); waited += 10) Sleep(10);
    bool requested = OsInterruptRequested();
    Sleep(500);  // long enough for a handler that ended the process to have done so
    OsRestore();
    std::printf(requested ? "interrupt recorded\n" : "no interrupt\n");
    return requested ? 0 : 1;
}

}  // namespace

// Another program rewrites a file with text of the same length and puts its
// last write time back: the stamp still changes, by the change time.
void TestStampSeesARewriteWithTheTimePutBack() {
    PutFile("STAMP.DAT", "first text");
    auto stampOf = [](FileStamp* stamp) {
        OsHandle handle = {0};
        ExpectNumber("open for the stamp", OsOpenExisting("STAMP.DAT", 0xA0, &handle, &gFirstLook),
                     0);
        ExpectNumber("stamp", OsFileStamp(handle, stamp), 0);
        static_cast<void>(OsClose(handle));
    };
    FileStamp before = {};
    stampOf(&before);
    Sleep(20);
    HANDLE file = CreateFileA("STAMP.DAT", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    FILETIME written = {};
    GetFileTime(file, nullptr, nullptr, &written);
    DWORD count = 0;
    WriteFile(file, "other text", 10, &count, nullptr);
    SetFileTime(file, nullptr, nullptr, &written);
    FILETIME restored = {};
    GetFileTime(file, nullptr, nullptr, &restored);
    CloseHandle(file);
    Expect("last write time put back", CompareFileTime(&written, &restored) == 0);
    FileStamp after = {};
    stampOf(&after);
    Expect("stamp changed", std::memcmp(before.bytes, after.bytes, sizeof before.bytes) != 0);
    DeleteFileA("STAMP.DAT");
}

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "interrupt") == 0)
        return WaitForInterrupt();
    TestDenyWriteOpen();
    TestOnlyRegularFilesOpen();
    TestCreateAndRename();
    TestSecondNamesAndAccess();
    TestMayReplace();
    TestErrorNumbers();
    TestErrorMode();
    TestStampSeesARewriteWithTheTimePutBack();
    std::printf("%d failed checks\n", gFailures);
    return gFailures;
}
