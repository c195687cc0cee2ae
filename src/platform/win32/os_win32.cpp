// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// The system services on Windows, through the Win32 API.
//
// DOS sharing modes map directly onto Win32 share modes: an open with
// deny-write shares reading and not writing, so the open fails with a
// sharing violation (32) while another handle may write to the file, and no
// handle with write access can be opened while ours is open. It shares
// delete too: DOS sharing says who may read and write a file, not whether
// its name may change, and the run's own deny-write handle must not keep
// OsMayReplace from seeing whether any other handle would stop the
// replacement. The not-inherited bit decides whether the handle is
// inheritable.
//
// Device errors never raise a system dialog: critical errors fail the call
// instead, and the failure arrives here as a Win32 error number.
#include <windows.h>

#include "platform/os.h"
#include "platform/os_common.h"
#include "platform/win32/console_pause.h"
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

// A failure the system reported, with its own error beside the number.
OsResult FromWin32(DWORD error) {
    return OsResult{DosErrorFromWin32(error), static_cast<unsigned>(error)};
}

OsResult LastError() {
    return FromWin32(GetLastError());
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

// Calls use(wide...) with each of the names in the wide API's form, and
// returns what it returns; a name longer than Windows takes is refused as
// a path that cannot be found, before anything is asked of the system.
// Always inlined: a function of its own for every use would only make the
// program larger.
template <typename Use, typename... Names>
[[gnu::always_inline]] inline OsResult WithWideNames(Use use, Names... names) {
    auto check = [&use](const auto&... wide) -> OsResult {
        if (!(wide.Fits() && ...))
            return dos_error::kPathNotFound;
        return use(wide...);
    };
    return check(WideName(names)...);
}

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

// Only a regular file is an existing record file. A device name is refused
// before it is opened; the check after the open catches anything else (a
// directory, a pipe) that stood under the name. A link is refused too: the
// run renames and deletes names, and through a link it would move the link
// while the settings stay in its target. The link itself is opened, never
// followed, so a link that appears after the look is caught after the open.
OsResult OpenRegularFile(const WideName& wide, DWORD access, DWORD share, BOOL inherit,
                         OsHandle* handle) {
    if (NamesDevice(wide))
        return dos_error::kAccessDenied;
    DWORD attributes = GetFileAttributesW(wide.Text());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & kNotRegular) != 0)
        return dos_error::kAccessDenied;
    SECURITY_ATTRIBUTES security = {sizeof security, nullptr, inherit};
    HANDLE file = CreateFileW(wide.Text(), access, share, &security, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return LastError();
    if (!IsRegularFile(file)) {
        CloseHandle(file);
        return dos_error::kAccessDenied;
    }
    *handle = Handle(file);
    return 0;
}

OsResult CreateFileFor(const char* name, DWORD disposition, OsHandle* handle) {
    return WithWideNames(
        [=](const WideName& wide) -> OsResult {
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
                    return dos_error::kFileExists;
                }
                return FromWin32(error);
            }
            *handle = Handle(file);
            return 0;
        },
        name);
}

// One write, as much as the system takes at once.
OsResult WriteOnce(HANDLE file, const void* buffer, uint16_t count, uint16_t* done) {
    DWORD put = 0;
    BOOL written = WriteFile(file, buffer, count, &put, nullptr);
    *done = static_cast<uint16_t>(put);
    return written ? 0 : LastError();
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
    PauseIfConsoleIsOurs();
    ExitProcess(status);
}

void OsAbort() {
    OsRestore();
    ExitProcess(kAbortStatus);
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

OsResult OsOpenExisting(const char* name, uint8_t openMode, OsHandle* handle, FirstLook* first) {
    *first = FirstLook{};  // the looks ask the system
    DWORD access = 0;
    if (uint16_t failure = SelectAccess<DWORD>(openMode, GENERIC_READ, GENERIC_WRITE,
                                               GENERIC_READ | GENERIC_WRITE, &access))
        return failure;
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
            share = FILE_SHARE_READ | FILE_SHARE_DELETE;
            break;
        case open_mode::kShareDenyRead:
            share = FILE_SHARE_WRITE;
            break;
        case open_mode::kShareDenyNone:
            share = FILE_SHARE_READ | FILE_SHARE_WRITE;
            break;
        default:
            return dos_error::kInvalidAccessCode;
    }
    BOOL inherit = (openMode & open_mode::kNoInherit) == 0 ? TRUE : FALSE;

    return WithWideNames(
        [=](const WideName& wide) { return OpenRegularFile(wide, access, share, inherit, handle); },
        name);
}

OsResult OsCreate(const char* name, OsHandle* handle) {
    return CreateFileFor(name, CREATE_ALWAYS, handle);
}

OsResult OsCreateNew(const char* name, OsHandle* handle) {
    return CreateFileFor(name, CREATE_NEW, handle);
}

OsResult OsRead(OsHandle handle, void* buffer, uint16_t count, uint16_t* done) {
    DWORD got = 0;
    BOOL read = ReadFile(Native(handle), buffer, count, &got, nullptr);
    *done = static_cast<uint16_t>(got);
    return read ? 0 : LastError();
}

OsResult OsWrite(OsHandle handle, const void* buffer, uint16_t count, uint16_t* done) {
    return WriteOnce(Native(handle), buffer, count, done);
}

OsResult OsFileLength(OsHandle handle, uint64_t* length) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(Native(handle), &size))
        return LastError();
    *length = static_cast<uint64_t>(size.QuadPart);
    return 0;
}

// The volume's serial number and the file's index tell the file; its size,
// last write time and change time its state. A program can put the last
// write time back after rewriting the file (SetFileTime), but the change
// time moves with every write, and SetFileTime cannot set it.
OsResult OsFileStamp(OsHandle handle, FileStamp* stamp) {
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(Native(handle), &information))
        return LastError();
    // Not every file system keeps a change time; without one it stays zero.
    FILE_BASIC_INFO basic = {};
    if (!GetFileInformationByHandleEx(Native(handle), FileBasicInfo, &basic, sizeof basic))
        basic.ChangeTime.QuadPart = 0;
    const DWORD parts[9] = {information.dwVolumeSerialNumber,
                            information.nFileIndexHigh,
                            information.nFileIndexLow,
                            information.nFileSizeHigh,
                            information.nFileSizeLow,
                            information.ftLastWriteTime.dwHighDateTime,
                            information.ftLastWriteTime.dwLowDateTime,
                            static_cast<DWORD>(basic.ChangeTime.QuadPart >> 32),
                            static_cast<DWORD>(basic.ChangeTime.QuadPart)};
    PackStamp(stamp, parts);
    stamp->accessed = (static_cast<uint64_t>(information.ftLastAccessTime.dwHighDateTime) << 32) |
                      information.ftLastAccessTime.dwLowDateTime;
    return 0;
}

// Windows keeps the sharing modes itself: a deny-write open keeps every
// writer out, and there is nothing more to see.
bool OsWritersSeen(OsHandle) {
    return false;
}

OsResult OsCopyTimes(OsHandle from, OsHandle to, uint64_t accessed) {
    FILE_BASIC_INFO source = {};
    if (!GetFileInformationByHandleEx(Native(from), FileBasicInfo, &source, sizeof source))
        return LastError();
    FILE_BASIC_INFO target = {};  // attributes and change time of zero stay as they are
    target.CreationTime = source.CreationTime;
    target.LastAccessTime = source.LastAccessTime;
    if (accessed != 0)
        target.LastAccessTime.QuadPart = static_cast<LONGLONG>(accessed);
    target.LastWriteTime = source.LastWriteTime;
    if (!SetFileInformationByHandle(Native(to), FileBasicInfo, &target, sizeof target))
        return LastError();
    return 0;
}

// FlushFileBuffers asks for a handle with write access.
OsResult OsCommit(OsHandle handle) {
    if (FlushFileBuffers(Native(handle)))
        return 0;
    DWORD error = GetLastError();
    if (error == ERROR_ACCESS_DENIED)
        return OsResult{dos_error::kInvalidFunction, static_cast<unsigned>(error)};
    return FromWin32(error);
}

OsResult OsClose(OsHandle handle) {
    return CloseHandle(Native(handle)) ? 0 : LastError();
}

OsResult OsDelete(const char* name) {
    return WithWideNames(
        [](const WideName& wide) -> OsResult { return DeleteFileW(wide.Text()) ? 0 : LastError(); },
        name);
}

OsResult OsRename(const char* from, const char* to) {
    return WithWideNames(
        [](const WideName& wideFrom, const WideName& wideTo) -> OsResult {
            // Never replaces: a taken name fails, changing nothing. The call
            // returns only once the new name is on the disk.
            if (MoveFileExW(wideFrom.Text(), wideTo.Text(), MOVEFILE_WRITE_THROUGH))
                return 0;
            DWORD error = GetLastError();
            if (error == ERROR_FILE_EXISTS)
                error = ERROR_ALREADY_EXISTS;
            return FromWin32(error);
        },
        from, to);
}

bool OsStdoutIsDevice() {
    return GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_CHAR;
}

namespace {

// What names a file on Windows: its volume's serial number and its number
// on that volume. Where the system has it, the file number comes from
// FileIdInfo, which asks nothing of the handle's access rights: a handle
// opened for writing only (as standard output is) may not be allowed to
// read the rest of the file's information. A serial number of 0 is one that
// could not be had (Wine gives none for a standard handle).
struct FileIdentity {
    uint64_t volume = 0;
    uint8_t number[16] = {};
};

bool IdentityOf(HANDLE file, FileIdentity* identity) {
    FILE_ID_INFO id;
    if (GetFileInformationByHandleEx(file, FileIdInfo, &id, sizeof id)) {
        identity->volume = id.VolumeSerialNumber;
        for (unsigned i = 0; i < sizeof identity->number; ++i)
            identity->number[i] = id.FileId.Identifier[i];
        return true;
    }
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(file, &information))
        return false;
    identity->volume = information.dwVolumeSerialNumber;
    const uint64_t index =
        (static_cast<uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    for (unsigned i = 0; i < 8; ++i) identity->number[i] = static_cast<uint8_t>(index >> (8 * i));
    return true;
}

bool SameFile(const FileIdentity& a, const FileIdentity& b) {
    for (unsigned i = 0; i < sizeof a.number; ++i) {
        if (a.number[i] != b.number[i])
            return false;
    }
    return a.volume == b.volume || a.volume == 0 || b.volume == 0;
}

// The file under the name is opened for its attributes only, sharing
// everything, so the look neither reads it nor keeps anyone out.
bool NamesFile(const char* name, const FileIdentity& outputIdentity) {
    WideName wide(name);
    if (!wide.Fits() || NamesDevice(wide))
        return false;
    HANDLE file = CreateFileW(
        wide.Text(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    FileIdentity fileIdentity;
    bool same = IdentityOf(file, &fileIdentity) && SameFile(outputIdentity, fileIdentity);
    CloseHandle(file);
    return same;
}

bool StdoutIsOneOf(const NameLookup* lookups, uint16_t count) {
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    FileIdentity outputIdentity;
    if (GetFileType(output) != FILE_TYPE_DISK || !IdentityOf(output, &outputIdentity))
        return false;
    for (uint16_t i = 0; i < count; ++i) {
        if (NamesFile(lookups[i].dosName, outputIdentity))
            return true;
    }
    return false;
}

}  // namespace

// Windows names have no letter case: each name is the one to use, and no
// directory is listed.
OsResult OsFindNames(NameLookup* lookups, uint16_t count, bool* outputIsOneOfThem) {
    TakeNamesAsGiven(lookups, count);
    *outputIsOneOfThem = StdoutIsOneOf(lookups, count);
    return 0;
}

OsResult OsWriteStdout(const void* buffer, uint16_t count, uint16_t* done) {
    return WriteOnce(GetStdHandle(STD_OUTPUT_HANDLE), buffer, count, done);
}

// The second name is made to the file that the handle holds, by the path
// that Windows gives for it. A read-only file cannot be replaced by name:
// its second name would leave the replacement unable to finish, so such a
// file is kept by a copy.
OsResult OsLink(OsHandle from, const char* to) {
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(Native(from), &information))
        return LastError();
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0)
        return dos_error::kInvalidFunction;
    wchar_t path[MAX_PATH];
    DWORD length = GetFinalPathNameByHandleW(Native(from), path, MAX_PATH, FILE_NAME_NORMALIZED);
    if (length == 0 || length >= MAX_PATH)
        return dos_error::kInvalidFunction;  // no path to be had: a copy will do
    return WithWideNames(
        [&path](const WideName& wideTo) -> OsResult {
            if (CreateHardLinkW(wideTo.Text(), path, nullptr))
                return 0;
            DWORD error = GetLastError();
            switch (error) {
                case ERROR_ALREADY_EXISTS:
                case ERROR_FILE_EXISTS:
                    return dos_error::kAccessDenied;  // the name is taken
                case ERROR_INVALID_FUNCTION:          // a volume without hard links (FAT)
                case ERROR_NOT_SUPPORTED:
                case ERROR_NOT_SAME_DEVICE:
                case ERROR_TOO_MANY_LINKS:
                case ERROR_ACCESS_DENIED:
                // No room for another name where a rename needs none.
                case ERROR_DISK_FULL:
                case ERROR_HANDLE_DISK_FULL:
                    return dos_error::kInvalidFunction;
                default:
                    return FromWin32(error);
            }
        },
        to);
}

// The file under the name is opened for its attributes only, sharing
// everything, so that the look keeps no one out.
OsResult OsNameIs(const char* name, OsHandle handle, const FirstLook*) {
    FileIdentity held;
    if (!IdentityOf(Native(handle), &held))
        return LastError();
    return WithWideNames(
        [&held](const WideName& wide) -> OsResult {
            HANDLE file = CreateFileW(
                wide.Text(), FILE_READ_ATTRIBUTES,
                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
            if (file == INVALID_HANDLE_VALUE) {
                DWORD error = GetLastError();
                if (error == ERROR_FILE_NOT_FOUND)
                    return OsResult{dos_error::kSharingViolation, static_cast<unsigned>(error)};
                return FromWin32(error);
            }
            FileIdentity named;
            const bool known = IdentityOf(file, &named);
            OsResult result = known ? OsResult{} : LastError();
            CloseHandle(file);
            if (!result && !SameFile(held, named))
                result = dos_error::kSharingViolation;
            return result;
        },
        name);
}

// Windows has no step that swaps two names.
OsResult OsExchange(const char*, const char*) {
    return dos_error::kInvalidFunction;
}

// A file that is open anywhere cannot be replaced by name, even through a
// handle that shares deletion: the run lets go of the old file first.
bool OsMovesOpenFiles() {
    return false;
}

bool OsReplacesNames() {
    return true;
}

// Returns only once the new name is on the disk. A read-only file is no
// file to be replaced by name, so its attribute is taken off for the
// replacement (the file that replaces it brings its own) and put back if
// the replacement fails.
OsResult OsReplace(const char* from, const char* to) {
    return WithWideNames(
        [](const WideName& wideFrom, const WideName& wideTo) -> OsResult {
            DWORD attributes = GetFileAttributesW(wideTo.Text());
            bool readOnly = attributes != INVALID_FILE_ATTRIBUTES &&
                            (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
                            (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
            if (readOnly &&
                !SetFileAttributesW(wideTo.Text(), attributes & ~FILE_ATTRIBUTE_READONLY))
                return LastError();
            if (MoveFileExW(wideFrom.Text(), wideTo.Text(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
                return 0;
            OsResult failure = LastError();
            if (readOnly)
                SetFileAttributesW(wideTo.Text(), attributes);
            return failure;
        },
        from, to);
}

// A directory is never replaced by a file; a read-only file is (above).
// Nor is a file that another handle holds open without sharing delete,
// while that handle stays open: an open for deletion then fails as a
// sharing violation, which this one, closed at once, tells without reading
// or changing anything. The run's own deny-write handle shares delete
// (OsOpenExisting) and never refuses. A handle that shares delete is not
// seen: the look cannot tell it from the run's own, and a replacement over
// a file open anywhere fails all the same while it stays open.
OsResult OsMayReplace(const char* name) {
    return WithWideNames(
        [](const WideName& wide) -> OsResult {
            DWORD attributes = GetFileAttributesW(wide.Text());
            if (attributes == INVALID_FILE_ATTRIBUTES) {
                DWORD error = GetLastError();
                return error == ERROR_FILE_NOT_FOUND ? 0 : FromWin32(error);
            }
            if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
                return dos_error::kAccessDenied;
            HANDLE file = CreateFileW(
                wide.Text(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
            if (file != INVALID_HANDLE_VALUE) {
                CloseHandle(file);
                return 0;
            }
            // Anything else that keeps the file from being replaced, the
            // replacement reports itself.
            DWORD error = GetLastError();
            return error == ERROR_SHARING_VIOLATION ? FromWin32(error) : 0;
        },
        name);
}

// Every file of the run is opened with sharing modes that Windows keeps
// itself, the template's deny-all among them: another run cannot hold it
// and cannot replace it by name while this one holds it.
OsResult OsHoldDirectory(OsHandle* handle) {
    handle->value = 0;
    return 0;
}

void OsReleaseDirectory(OsHandle) {}

// Every rename and replacement is written through (above), so the
// directory holds nothing that waits to be written.
OsResult OsFlushDirectory(OsHandle, const char*) {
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

OsResult OsCopyAccess(OsHandle from, OsHandle to) {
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
