// The platform layer on Windows: UTF-8 names given to the system's wide calls, folder
// descriptors that hold an open handle of their folder (which can then be neither renamed nor
// removed), and a console control handler in the place of the signals.

#ifdef _WIN32

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <bit>
#include <cerrno>

#include "core/Platform.h"

namespace kelmo {

namespace {

// The system's error as errno, for the messages that name it.
int errnoOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT:
            return EACCES;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_DIRECTORY:
            return ENOTDIR;
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_INVALID_PARAMETER:
            return EINVAL;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        case ERROR_TOO_MANY_OPEN_FILES:
            return EMFILE;
        default:
            return EIO;
    }
}

void setErrnoFromSystem() {
    errno = errnoOf(GetLastError());
}

// UTF-8 to UTF-16; false (errno EILSEQ) for bytes that are not UTF-8, which name no file, unless
// they may become U+FFFD.
bool toWide(const std::string& text, std::wstring& result, bool strict = true) {
    result.clear();
    if (text.empty()) return true;
    const int size = static_cast<int>(text.size());
    const DWORD flags = strict ? MB_ERR_INVALID_CHARS : 0;
    const int length = MultiByteToWideChar(CP_UTF8, flags, text.data(), size, nullptr, 0);
    if (length <= 0) {
        errno = EILSEQ;
        return false;
    }
    result.resize(static_cast<size_t>(length));
    MultiByteToWideChar(CP_UTF8, flags, text.data(), size, result.data(), length);
    return true;
}

std::string toUtf8(const wchar_t* text, size_t size) {
    if (size == 0) return std::string();
    const int wideSize = static_cast<int>(size);
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text, wideSize, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<size_t>(std::max(length, 0)), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, wideSize, result.data(), length, nullptr, nullptr);
    return result;
}

HANDLE handleOf(int descriptor) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
}

// The full path of an open file or folder ("\\?\C:\..."), with every link on the way
// resolved.
bool finalPathOf(HANDLE handle, std::wstring& path) {
    path.assign(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) {
            setErrnoFromSystem();
            return false;
        }
        if (length < path.size()) {
            path.resize(length);
            return true;
        }
        path.resize(length + 1);
    }
}

// The path of name inside folder. An open folder gives its full path, in which the system takes
// every character literally: the name's "/" become "\", and its empty and "." components go,
// as a POSIX system would read them.
bool pathAt(int folder, const std::string& name, std::wstring& path) {
    std::wstring relative;
    if (!toWide(name, relative)) return false;
    if (folder == currentFolder) {
        path = relative;
        return true;
    }
    if (!finalPathOf(handleOf(folder), path)) return false;
    size_t start = 0;
    for (size_t end; start <= relative.size(); start = end + 1) {
        end = relative.find_first_of(L"/\\", start);
        if (end == std::wstring::npos) end = relative.size();
        const std::wstring part = relative.substr(start, end - start);
        if (part.empty() || part == L".") continue;
        if (path.back() != L'\\') path.push_back(L'\\');
        path += part;
    }
    return true;
}

// A descriptor for handle, which it then owns; -1 (the handle closed) on failure.
int descriptorFor(HANDLE handle) {
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), 0);
    if (descriptor < 0) {
        CloseHandle(handle);
        errno = EMFILE;
        return -1;
    }
    _setmode(descriptor, _O_BINARY);
    return descriptor;
}

// A handle of the folder at path that keeps it in place; reparse points (symbolic links,
// junctions, mount points) are opened themselves, not followed, when so asked.
HANDLE openFolderHandle(const std::wstring& path, bool openReparsePoint) {
    const DWORD flags =
        FILE_FLAG_BACKUP_SEMANTICS | (openReparsePoint ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, flags, nullptr);
}

// FILETIME counts 100 ns from 1601; the trailer counts seconds and nanoseconds from 1970.
constexpr int64_t fileTimeOf1970 = 116444736000000000;

void toUnixTime(const FILETIME& time, int64_t& seconds, uint32_t& nanoseconds) {
    const int64_t ticks = static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) |
                                               time.dwLowDateTime) -
                          fileTimeOf1970;
    int64_t whole = ticks / 10000000;
    int64_t rest = ticks % 10000000;
    if (rest < 0) {
        rest += 10000000;
        --whole;
    }
    seconds = whole;
    nanoseconds = static_cast<uint32_t>(rest * 100);
}

}  // namespace

std::string executablePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return std::string();
        if (length < path.size()) return toUtf8(path.data(), length);
        path.resize(path.size() * 2);
    }
}

std::vector<std::string> listDirectory(const std::string& directory, const char* pattern) {
    std::vector<std::string> names;
    std::wstring search;
    if (!toWide(directory + pattern, search)) return names;
    WIN32_FIND_DATAW entry;
    const HANDLE find = FindFirstFileExW(search.c_str(), FindExInfoBasic, &entry,
                                         FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
        // The system's match ignores case and also tries the short 8.3 names ("*.dic" would
        // take "a.dict"): the names are matched again as on every other system.
        std::string name = toUtf8(entry.cFileName, wcslen(entry.cFileName));
        if (matchesWildcard(name.c_str(), pattern)) names.push_back(std::move(name));
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    std::sort(names.begin(), names.end());
    return names;
}

std::FILE* createTemporaryFile() {
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH) {
        errno = ENOENT;
        return nullptr;
    }
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::wstring name = std::wstring(folder) + L"kelmo-" +
                                  std::to_wstring(GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(now.QuadPart + attempt) + L".tmp";
        // Nobody else may open it, and the system removes it with its last handle.
        const HANDLE handle =
            CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS) continue;
            setErrnoFromSystem();
            return nullptr;
        }
        const int descriptor = descriptorFor(handle);
        if (descriptor < 0) return nullptr;
        std::FILE* file = _fdopen(descriptor, "w+b");
        if (file == nullptr) _close(descriptor);
        return file;
    }
    errno = EEXIST;
    return nullptr;
}

int64_t millisecondClock() {
    LARGE_INTEGER frequency, counter;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    const int64_t perSecond = frequency.QuadPart;
    return counter.QuadPart / perSecond * 1000 + counter.QuadPart % perSecond * 1000 / perSecond;
}

int usableProcessors() {
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) != 0 && process != 0) {
        return std::popcount(static_cast<uint64_t>(process));
    }
    return 1;
}

std::vector<std::string> commandLineArguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(toUtf8(wide[i], wcslen(wide[i])));
    LocalFree(wide);
    return arguments;
}

void useBinaryStandardStreams() {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

std::filesystem::path fileSystemPath(const std::string& name) {
    std::wstring wide;
    toWide(name, wide, false);
    return std::filesystem::path(wide);
}

std::FILE* openFile(const char* name, const char* mode) {
    std::wstring wideName, wideMode;
    if (!toWide(name, wideName) || !toWide(mode, wideMode)) return nullptr;
    return _wfopen(wideName.c_str(), wideMode.c_str());
}

bool fileStatus(int descriptor, FileStatus& status) {
    const HANDLE handle = handleOf(descriptor);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return false;
    }
    status = FileStatus();
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        // A console, a pipe or a device.
        status.mayBlock = true;
        return true;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)) {
        setErrnoFromSystem();
        return false;
    }
    const bool folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    status.regular = !folder;
    // Only the read-only attribute stands for permission bits: a writable file is 0644, as a
    // POSIX system with the usual umask makes it.
    const bool readOnly = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    status.permissions = folder ? 0755u : readOnly ? 0444u : 0644u;
    status.size =
        static_cast<int64_t>((static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    toUnixTime(info.ftLastWriteTime, status.modifiedSeconds, status.modifiedNanoseconds);
    return true;
}

int openForReadingAt(int folder, const std::string& name, FileStatus& status) {
    std::wstring path;
    if (!pathAt(folder, name, path)) return -1;
    // A folder opens too, so that it is told apart as not a regular file.
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        setErrnoFromSystem();
        return -1;
    }
    const int descriptor = descriptorFor(handle);
    if (descriptor < 0) return -1;
    if (!fileStatus(descriptor, status)) {
        const int error = errno;
        _close(descriptor);
        errno = error;
        return -1;
    }
    return descriptor;
}

namespace {

// A descriptor of the folder behind handle, or -1: for a reparse point (throughLink set) or
// anything that is not a folder. When expectedPath is given, a folder whose full path is
// another one was reached through a link too: Wine shows the symbolic links of the POSIX
// system below it as plain folders, but resolves them in the full path.
int folderDescriptorFor(HANDLE handle, const std::wstring* expectedPath, bool& throughLink) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)) {
        setErrnoFromSystem();
        CloseHandle(handle);
        return -1;
    }
    std::wstring reached;
    const bool redirected =
        expectedPath != nullptr &&
        (!finalPathOf(handle, reached) ||
         CompareStringOrdinal(reached.data(), static_cast<int>(reached.size()),
                              expectedPath->data(), static_cast<int>(expectedPath->size()),
                              TRUE) != CSTR_EQUAL);
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || redirected) {
        throughLink = true;
        CloseHandle(handle);
        errno = ELOOP;
        return -1;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        CloseHandle(handle);
        errno = ENOTDIR;
        return -1;
    }
    return descriptorFor(handle);
}

}  // namespace

int openFolder(const char* path) {
    std::wstring wide;
    if (!toWide(path, wide)) return -1;
    const HANDLE handle = openFolderHandle(wide, false);
    if (handle == INVALID_HANDLE_VALUE) {
        setErrnoFromSystem();
        return -1;
    }
    bool throughLink = false;
    return folderDescriptorFor(handle, nullptr, throughLink);
}

int openSubfolderAt(int folder, const std::string& part, bool& throughLink) {
    std::wstring path;
    if (!pathAt(folder, part, path)) return -1;
    HANDLE handle = openFolderHandle(path, true);
    if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND) {
        if (!CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
            setErrnoFromSystem();
            return -1;
        }
        handle = openFolderHandle(path, true);
    }
    if (handle == INVALID_HANDLE_VALUE) {
        setErrnoFromSystem();
        return -1;
    }
    return folderDescriptorFor(handle, &path, throughLink);
}

int createNewFileAt(int folder, const std::string& name, unsigned) {
    std::wstring path;
    if (!pathAt(folder, name, path)) return -1;
    // Shared for deletion, so that the file can be renamed into place, or removed by the
    // console handler, while it is open.
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        setErrnoFromSystem();
        return -1;
    }
    return descriptorFor(handle);
}

bool renameWithoutReplace(int folder, const std::string& from, const std::string& to) {
    std::wstring source, target;
    if (!pathAt(folder, from, source) || !pathAt(folder, to, target)) return false;
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the target exists.
    if (MoveFileExW(source.c_str(), target.c_str(), 0)) return true;
    setErrnoFromSystem();
    return false;
}

void removeFileAt(int folder, const char* name) {
    std::wstring path;
    if (!pathAt(folder, name, path)) return;
    if (DeleteFileW(path.c_str())) return;
    // A read-only file is removed only once it is writable again.
    if (GetLastError() == ERROR_ACCESS_DENIED &&
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL)) {
        DeleteFileW(path.c_str());
    }
}

bool nameExists(const char* name) {
    std::wstring wide;
    return toWide(name, wide) && GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES;
}

int duplicateDescriptor(int descriptor) {
    return _dup(descriptor);
}

void closeDescriptor(int descriptor) {
    _close(descriptor);
}

bool syncFile(int descriptor) {
    if (FlushFileBuffers(handleOf(descriptor))) return true;
    setErrnoFromSystem();
    return false;
}

void setPermissions(int descriptor, uint32_t permissions) {
    const HANDLE handle = handleOf(descriptor);
    FILE_BASIC_INFO basic;
    if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) return;
    DWORD attributes = basic.FileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    if ((permissions & 0200u) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
    if (attributes == basic.FileAttributes) return;
    FILE_BASIC_INFO change = {};  // times of 0 stay as they are
    change.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
    SetFileInformationByHandle(handle, FileBasicInfo, &change, sizeof change);
}

void setModificationTime(int descriptor, int64_t seconds, uint32_t nanoseconds) {
    const int64_t ticks =
        std::max<int64_t>(0, seconds * 10000000 + nanoseconds / 100 + fileTimeOf1970);
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(ticks);
    time.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
    SetFileTime(handleOf(descriptor), nullptr, nullptr, &time);
}

uint32_t defaultPermissions() {
    return 0644u;
}

bool localTime(int64_t seconds, std::tm& parts) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    return localtime_s(&parts, &time) == 0;
}

uint64_t processIdentifier() {
    return GetCurrentProcessId();
}

namespace {

// The console handler runs on a thread of its own; the lock keeps it from the moments in which
// the main thread registers or forgets a file. What it calls is set once, before it is
// installed.
SRWLOCK terminationLock = SRWLOCK_INIT;
void (*terminationCleanup)() = nullptr;

BOOL WINAPI onConsoleEvent(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            // The lock stays taken: no new file is registered before the process ends, with
            // the status that Windows gives a run ended by Ctrl-C.
            AcquireSRWLockExclusive(&terminationLock);
            terminationCleanup();
            TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

void installTerminationCleanup(void (*cleanup)()) {
    terminationCleanup = cleanup;
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

TerminationBlock::TerminationBlock() {
    AcquireSRWLockExclusive(&terminationLock);
}

TerminationBlock::~TerminationBlock() {
    ReleaseSRWLockExclusive(&terminationLock);
}

}  // namespace kelmo

#endif
