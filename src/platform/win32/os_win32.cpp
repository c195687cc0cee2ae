// The system services on Windows, through the Win32 API.
//
// DOS sharing modes map directly onto Win32 share modes: an open with
// deny-write asks for FILE_SHARE_READ alone, so the open fails with a
// sharing violation (32) while another handle may write to the file, and no
// handle with write access can be opened while ours is open. The
// not-inherited bit decides whether the handle is inheritable.
//
// Device errors never raise a system dialog: critical errors fail the call
// instead, and the failure arrives here as a Win32 error number.
#include <windows.h>

#include "platform/os.h"
#include "platform/win32/errors_win32.h"

namespace {

volatile LONG gInterrupted = 0;
UINT gPreviousErrorMode = 0;
// Set while files change; gReleased is signalled whenever it is clear.
volatile LONG gHoldingEnding = 0;
HANDLE gReleased = nullptr;

// Runs on a thread of its own. Ctrl-C and Ctrl-Break only record the
// request, and the layer above ends the process at its next service call.
// The console's close, logoff and shutdown end the process when the handler
// returns: while files change, it returns only once they are released, or
// when the system, which allows a few seconds, stops waiting.
BOOL WINAPI OnConsoleControl(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        InterlockedExchange(&gInterrupted, 1);
        return TRUE;
    }
    if (InterlockedCompareExchange(&gHoldingEnding, 0, 0) != 0 && gReleased != nullptr)
        WaitForSingleObject(gReleased, INFINITE);
    return FALSE;
}

HANDLE Native(OsHandle handle) {
    return reinterpret_cast<HANDLE>(handle.value);
}
OsHandle Handle(HANDLE native) {
    return OsHandle{reinterpret_cast<uintptr_t>(native)};
}

uint16_t LastError() {
    return DosErrorFromWin32(GetLastError());
}

// A file name in the form the wide API takes. Names are plain ASCII names
// of the current directory; a longer one than Windows takes is refused as a
// path that cannot be found.
class WideName {
  public:
    explicit WideName(const char* name) {
        for (; length_ < kCapacity && name[length_] != '\0'; ++length_) {
            text_[length_] = static_cast<wchar_t>(static_cast<unsigned char>(name[length_]));
        }
        fits_ = name[length_] == '\0';
        text_[length_] = L'\0';
    }
    bool Fits() const { return fits_; }
    const wchar_t* Text() const { return text_; }

  private:
    static constexpr unsigned kCapacity = MAX_PATH - 1;
    wchar_t text_[kCapacity + 1];
    unsigned length_ = 0;
    bool fits_ = false;
};

constexpr uint16_t kPathNotFound = 3;
constexpr uint16_t kAccessDenied = 5;
constexpr uint16_t kInvalidAccess = 12;
constexpr uint16_t kFileExists = 80;

// True when the name stands for a device (NUL, CON, COM1, ...): Windows
// resolves such names to the device namespace, in any directory.
bool NamesDevice(const WideName& name) {
    wchar_t full[MAX_PATH];
    DWORD length = GetFullPathNameW(name.Text(), MAX_PATH, full, nullptr);
    return length >= 4 && length < MAX_PATH && full[0] == L'\\' && full[1] == L'\\' &&
           full[2] == L'.' && full[3] == L'\\';
}

// True for a handle on a regular file: on a disk, and no directory.
// A directory, or a link (or another reparse point) standing for a file.
constexpr DWORD kNotRegular = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;

bool IsRegularFile(HANDLE file) {
    if (GetFileType(file) != FILE_TYPE_DISK)
        return false;
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(file, &information))
        return false;
    return (information.dwFileAttributes & kNotRegular) == 0;
}

uint16_t CreateFileFor(const char* name, DWORD disposition, OsHandle* handle) {
    WideName wide(name);
    if (!wide.Fits())
        return kPathNotFound;
    SECURITY_ATTRIBUTES security = {sizeof security, nullptr, FALSE};
    // A created file is open in compatibility sharing, as DOS creates it,
    // and may be given the access control list of another (OsCopyAccess).
    HANDLE file = CreateFileW(wide.Text(), GENERIC_READ | GENERIC_WRITE | WRITE_DAC,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, &security, disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (disposition == CREATE_NEW &&
            (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)) {
            return kFileExists;
        }
        return DosErrorFromWin32(error);
    }
    *handle = Handle(file);
    return 0;
}

uint16_t WriteAll(HANDLE file, const void* buffer, uint16_t count, uint16_t* done) {
    const char* bytes = static_cast<const char*>(buffer);
    uint16_t total = 0;
    while (total < count) {
        DWORD put = 0;
        if (!WriteFile(file, bytes + total, count - total, &put, nullptr)) {
            *done = total;
            return LastError();
        }
        if (put == 0)
            break;
        total = static_cast<uint16_t>(total + put);
    }
    *done = total;
    return total < count ? 101 : 0;
}

}  // namespace

void OsStart() {
    gPreviousErrorMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    if (gReleased == nullptr)
        gReleased = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

void OsRestore() {
    SetConsoleCtrlHandler(OnConsoleControl, FALSE);
    SetErrorMode(gPreviousErrorMode);
}

void OsExit(uint8_t status) {
    ExitProcess(status);
}

bool OsInterruptRequested() {
    return InterlockedCompareExchange(&gInterrupted, 0, 0) != 0;
}

void OsHoldEnding() {
    if (gReleased != nullptr)
        ResetEvent(gReleased);
    InterlockedExchange(&gHoldingEnding, 1);
}

void OsReleaseEnding() {
    InterlockedExchange(&gHoldingEnding, 0);
    if (gReleased != nullptr)
        SetEvent(gReleased);
}

uint16_t OsOpenExisting(const char* name, uint8_t openMode, OsHandle* handle) {
    DWORD access;
    switch (openMode & open_mode::kAccessMask) {
        case open_mode::kAccessRead:
            access = GENERIC_READ;
            break;
        case open_mode::kAccessWrite:
            access = GENERIC_WRITE;
            break;
        case open_mode::kAccessReadWrite:
            access = GENERIC_READ | GENERIC_WRITE;
            break;
        default:
            return kInvalidAccess;
    }
    // What other handles may do while this one is open.
    DWORD share;
    switch (openMode & open_mode::kShareMask) {
        case open_mode::kShareCompatibility:
            share = FILE_SHARE_READ | FILE_SHARE_WRITE;
            break;
        case open_mode::kShareDenyAll:
            share = 0;
            break;
        case open_mode::kShareDenyWrite:
            share = FILE_SHARE_READ;
            break;
        case open_mode::kShareDenyRead:
            share = FILE_SHARE_WRITE;
            break;
        case open_mode::kShareDenyNone:
            share = FILE_SHARE_READ | FILE_SHARE_WRITE;
            break;
        default:
            return kInvalidAccess;
    }
    BOOL inherit = (openMode & open_mode::kNoInherit) == 0 ? TRUE : FALSE;

    WideName wide(name);
    if (!wide.Fits())
        return kPathNotFound;
    // Only a regular file is an existing record file. A device name is
    // refused before it is opened; the check after the open catches
    // anything else (a directory, a pipe) that stood under the name.
    if (NamesDevice(wide))
        return kAccessDenied;
    // A link is refused too: the run renames and deletes names, and through
    // a link it would move the link while the settings stay in its target.
    // The link itself is opened, never followed, so a link that appears
    // after this look is caught below.
    DWORD attributes = GetFileAttributesW(wide.Text());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & kNotRegular) != 0)
        return kAccessDenied;
    SECURITY_ATTRIBUTES security = {sizeof security, nullptr, inherit};
    HANDLE file = CreateFileW(wide.Text(), access, share, &security, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return LastError();
    if (!IsRegularFile(file)) {
        CloseHandle(file);
        return kAccessDenied;
    }
    *handle = Handle(file);
    return 0;
}

uint16_t OsCreate(const char* name, OsHandle* handle) {
    return CreateFileFor(name, CREATE_ALWAYS, handle);
}

uint16_t OsCreateNew(const char* name, OsHandle* handle) {
    return CreateFileFor(name, CREATE_NEW, handle);
}

uint16_t OsRead(OsHandle handle, void* buffer, uint16_t count, uint16_t* done) {
    char* bytes = static_cast<char*>(buffer);
    uint16_t total = 0;
    while (total < count) {
        DWORD got = 0;
        if (!ReadFile(Native(handle), bytes + total, count - total, &got, nullptr)) {
            *done = total;
            return LastError();
        }
        if (got == 0)
            break;  // end of file
        total = static_cast<uint16_t>(total + got);
    }
    *done = total;
    return 0;
}

uint16_t OsWrite(OsHandle handle, const void* buffer, uint16_t count, uint16_t* done) {
    return WriteAll(Native(handle), buffer, count, done);
}

uint16_t OsFileLength(OsHandle handle, uint64_t* length) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(Native(handle), &size))
        return LastError();
    *length = static_cast<uint64_t>(size.QuadPart);
    return 0;
}

// The volume's serial number and the file's index tell the file; its size
// and last write time its state.
uint16_t OsFileStamp(OsHandle handle, FileStamp* stamp) {
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(Native(handle), &information))
        return LastError();
    const DWORD parts[7] = {information.dwVolumeSerialNumber,
                            information.nFileIndexHigh,
                            information.nFileIndexLow,
                            information.nFileSizeHigh,
                            information.nFileSizeLow,
                            information.ftLastWriteTime.dwHighDateTime,
                            information.ftLastWriteTime.dwLowDateTime};
    for (int i = 0; i < 7; ++i) {
        for (int k = 0; k < 4; ++k)
            stamp->bytes[4 * i + k] = static_cast<uint8_t>(parts[i] >> (8 * k));
    }
    return 0;
}

uint16_t OsCommit(OsHandle handle) {
    return FlushFileBuffers(Native(handle)) ? 0 : LastError();
}

uint16_t OsClose(OsHandle handle) {
    return CloseHandle(Native(handle)) ? 0 : LastError();
}

uint16_t OsDelete(const char* name) {
    WideName wide(name);
    if (!wide.Fits())
        return kPathNotFound;
    return DeleteFileW(wide.Text()) ? 0 : LastError();
}

uint16_t OsRename(const char* from, const char* to) {
    WideName wideFrom(from);
    WideName wideTo(to);
    if (!wideFrom.Fits() || !wideTo.Fits())
        return kPathNotFound;
    // Never replaces: a taken name fails, changing nothing. The call returns
    // only once the new name is on the disk.
    if (MoveFileExW(wideFrom.Text(), wideTo.Text(), MOVEFILE_WRITE_THROUGH))
        return 0;
    DWORD error = GetLastError();
    if (error == ERROR_FILE_EXISTS)
        error = ERROR_ALREADY_EXISTS;
    return DosErrorFromWin32(error);
}

bool OsStdoutIsDevice() {
    return GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_CHAR;
}

uint16_t OsWriteStdout(const void* buffer, uint16_t count, uint16_t* done) {
    return WriteAll(GetStdHandle(STD_OUTPUT_HANDLE), buffer, count, done);
}

// A read-only file cannot be replaced by name: its second name would leave
// the replacement unable to finish, so such a file is kept by renaming it.
uint16_t OsLink(const char* from, const char* to) {
    WideName wideFrom(from);
    WideName wideTo(to);
    if (!wideFrom.Fits() || !wideTo.Fits())
        return kPathNotFound;
    DWORD attributes = GetFileAttributesW(wideFrom.Text());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
        return dos_error::kInvalidFunction;
    if (CreateHardLinkW(wideTo.Text(), wideFrom.Text(), nullptr))
        return 0;
    DWORD error = GetLastError();
    switch (error) {
        case ERROR_ALREADY_EXISTS:
        case ERROR_FILE_EXISTS:
            return kAccessDenied;     // the name is taken
        case ERROR_INVALID_FUNCTION:  // a volume without hard links (FAT)
        case ERROR_NOT_SUPPORTED:
        case ERROR_NOT_SAME_DEVICE:
        case ERROR_TOO_MANY_LINKS:
        case ERROR_ACCESS_DENIED:
        // No room for another name where a rename needs none.
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return dos_error::kInvalidFunction;
        default:
            return DosErrorFromWin32(error);
    }
}

// Returns only once the new name is on the disk.
uint16_t OsReplace(const char* from, const char* to) {
    WideName wideFrom(from);
    WideName wideTo(to);
    if (!wideFrom.Fits() || !wideTo.Fits())
        return kPathNotFound;
    if (MoveFileExW(wideFrom.Text(), wideTo.Text(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return 0;
    return LastError();
}

// Every rename and replacement is written through (above), so the
// directory holds nothing that waits to be written.
uint16_t OsFlushDirectory() {
    return 0;
}

namespace {

// The attributes that say how a file is to be treated, as DOS has them.
constexpr DWORD kCarriedAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                     FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                     FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// A self-relative security descriptor: at most 64 KiB of access control
// lists.
alignas(8) unsigned char gSecurity[65536];

}  // namespace

uint16_t OsCopyAccess(OsHandle from, OsHandle to) {
    DWORD needed = 0;
    if (GetKernelObjectSecurity(Native(from), DACL_SECURITY_INFORMATION, gSecurity,
                                sizeof gSecurity, &needed)) {
        if (!SetKernelObjectSecurity(Native(to), DACL_SECURITY_INFORMATION, gSecurity))
            return LastError();
    } else if (GetLastError() != ERROR_NOT_SUPPORTED) {
        return LastError();  // a volume without security (FAT) has nothing to carry
    }
    FILE_BASIC_INFO source = {};
    if (!GetFileInformationByHandleEx(Native(from), FileBasicInfo, &source, sizeof source))
        return LastError();
    FILE_BASIC_INFO target = {};  // times of zero stay as they are
    target.FileAttributes = source.FileAttributes & kCarriedAttributes;
    if (target.FileAttributes == 0)
        target.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (!SetFileInformationByHandle(Native(to), FileBasicInfo, &target, sizeof target))
        return LastError();
    return 0;
}
