// The platform layer on POSIX systems.

#ifndef _WIN32

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>

#include "core/Platform.h"

namespace kelmo {

std::string executablePath() {
    char path[PATH_MAX + 1];
    // readlink writes no terminating zero, so the string is built from the returned length; -1 or
    // 0 gives the empty string.
    const ssize_t length = readlink("/proc/self/exe", path, PATH_MAX);
    if (length <= 0) return std::string();
    return std::string(path, static_cast<size_t>(length));
}

std::vector<std::string> listDirectory(const std::string& directory, const char* pattern) {
    std::vector<std::string> names;
    DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
    if (dir == nullptr) return names;
    while (const dirent* entry = readdir(dir)) {
        if (!matchesWildcard(entry->d_name, pattern)) continue;
        struct stat info;
        // The two parts are joined as they stand, so a directory that is not empty has to end in
        // "/": "data/" and "a.dic" give "data/a.dic". An empty one leaves the bare name, which
        // fits the "." opened above.
        const std::string path = directory + entry->d_name;
        // stat follows symbolic links, so a link to a regular file is listed, while a dangling one
        // is skipped.
        if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        names.emplace_back(entry->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

std::FILE* createTemporaryFile() {
    // The system's temporary folder: $TMPDIR where it is set, as for every POSIX tool.
    const char* folder = std::getenv("TMPDIR");
    if (folder == nullptr || folder[0] == '\0') folder = "/tmp";
    int descriptor = open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        // A file system without unnamed files: a named one, unlinked at once.
        std::string name = std::string(folder) + "/kelmo-XXXXXX";
        // mkostemp writes the chosen name over the six X in place, and unlink needs that result.
        // The open descriptor keeps the data alive after the name has gone.
        descriptor = mkostemp(name.data(), O_CLOEXEC);
        if (descriptor >= 0) unlink(name.c_str());
    }
    if (descriptor < 0) return nullptr;
    std::FILE* file = fdopen(descriptor, "w+b");
    // On success the stream owns the descriptor and fclose closes it. On failure it is still ours
    // to close, and close may overwrite the errno that the caller reads.
    if (file == nullptr) {
        const int error = errno;
        close(descriptor);
        errno = error;
    }
    return file;
}

int64_t millisecondClock() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int usableProcessors() {
#ifdef __linux__
    cpu_set_t set;
    // The call fails when the kernel's mask is larger than cpu_set_t; the count of online
    // processors below then serves instead.
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(CPU_COUNT(&set), 1);
#endif
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(std::min<long>(online, INT_MAX)) : 1;
}

std::vector<std::string> commandLineArguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

void useBinaryStandardStreams() {}

std::filesystem::path fileSystemPath(const std::string& name) {
    return std::filesystem::path(name);
}

std::FILE* openFile(const char* name, const char* mode) {
    return std::fopen(name, mode);
}

// The *at calls below receive the folder argument unchanged, so the header's number has to equal
// the system's.
static_assert(AT_FDCWD == currentFolder, "currentFolder stands for AT_FDCWD");

namespace {

// A folder leaves both regular and mayBlock false. The mask drops the file type and the set-id and
// sticky bits: mode 0100644 becomes 0644.
void describe(const struct stat& info, FileStatus& status) {
    status.regular = S_ISREG(info.st_mode);
    status.mayBlock = S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) ||
                      S_ISSOCK(info.st_mode);
    status.permissions = static_cast<uint32_t>(info.st_mode) & 0777u;
    status.size = info.st_size;
    status.modifiedSeconds = info.st_mtim.tv_sec;
    status.modifiedNanoseconds = static_cast<uint32_t>(info.st_mtim.tv_nsec);
}

}  // namespace

bool fileStatus(int descriptor, FileStatus& status) {
    struct stat info;
    if (fstat(descriptor, &info) != 0) return false;
    describe(info, status);
    return true;
}

int openForReadingAt(int folder, const std::string& name, FileStatus& status) {
    // O_NONBLOCK lets the open of a FIFO without a writer return at once, and O_NOCTTY keeps a
    // terminal from becoming the controlling one. The status is then taken from the descriptor, so
    // it describes the opened file even if the name changes meanwhile.
    const int descriptor =
        openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) return -1;
    if (!fileStatus(descriptor, status)) {
        const int error = errno;
        close(descriptor);
        errno = error;
        return -1;
    }
    return descriptor;
}

int openFolder(const char* path) {
    return open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int openSubfolderAt(int folder, const std::string& part, bool& throughLink) {
    // O_NOFOLLOW guards only the last component of a path, so part has to be a single name.
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int descriptor = openat(folder, part.c_str(), flags);
    if (descriptor < 0 && errno == ENOENT) {
        // EEXIST means that someone else made the name after the first open; the second open then
        // decides whether it is a real folder.
        if (mkdirat(folder, part.c_str(), 0777) != 0 && errno != EEXIST) return -1;
        descriptor = openat(folder, part.c_str(), flags);
    }
    // A plain file also gives ENOTDIR, so the name itself is examined to tell a link from it.
    // throughLink is written only on this path, so the caller sets it to false beforehand.
    if (descriptor < 0 && (errno == ELOOP || errno == ENOTDIR)) {
        const int error = errno;
        struct stat info;
        throughLink =
            fstatat(folder, part.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
        errno = error;
    }
    return descriptor;
}

int createNewFileAt(int folder, const std::string& name, unsigned mode) {
    return openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

bool renameWithoutReplace(int folder, const std::string& from, const std::string& to) {
    int result = renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE);
    // EEXIST is not among these errors, so an existing target fails at once. In the fallback both
    // names lead to the file until from is unlinked.
    if (result != 0 && (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)) {
        // A file system without the no-replace rename: a hard link cannot replace either.
        result = linkat(folder, from.c_str(), folder, to.c_str(), 0);
        if (result == 0) unlinkat(folder, from.c_str(), 0);
    }
    return result == 0;
}

void removeFileAt(int folder, const char* name) {
    // Flag 0 removes no folders. The name is a plain pointer because building a string could
    // allocate, which a signal handler must not do.
    unlinkat(folder, name, 0);
}

bool nameExists(const char* name) {
    struct stat info;
    return lstat(name, &info) == 0;
}

int duplicateDescriptor(int descriptor) {
    return dup(descriptor);
}

void closeDescriptor(int descriptor) {
    close(descriptor);
}

bool syncFile(int descriptor) {
    return fsync(descriptor) == 0 || errno == EINVAL;
}

void setPermissions(int descriptor, uint32_t permissions) {
    fchmod(descriptor, permissions);
}

void setModificationTime(int descriptor, int64_t seconds, uint32_t nanoseconds) {
    // The first entry is the access time, set to now; the second is the modification time. A later
    // write would move the latter again, so this call belongs after the last one.
    const struct timespec times[2] = {
        {0, UTIME_NOW}, {static_cast<time_t>(seconds), static_cast<long>(nanoseconds)}};
    futimens(descriptor, times);
}

uint32_t defaultPermissions() {
    // The mask can be read only by setting it, so it is put back at once. A mask of 022 gives 0666
    // & ~022 = 0644.
    const mode_t mask = umask(0);
    umask(mask);
    return 0666u & ~static_cast<uint32_t>(mask);
}

bool localTime(int64_t seconds, std::tm& parts) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    return localtime_r(&time, &parts) != nullptr;
}

uint64_t processIdentifier() {
    return static_cast<uint64_t>(getpid());
}

namespace {

// The handler's installation and TerminationBlock share this list, so a block holds off each
// signal that can start the cleanup.
constexpr int cleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ};

// What the signal handler calls; set once, before any handler is installed.
void (*terminationCleanup)() = nullptr;

// Only async-signal-safe calls: the cleanup, then the signal's usual action, which ends the
// process with the status that the signal gives.
void onSignal(int signal) {
    terminationCleanup();
    struct sigaction usual = {};
    usual.sa_handler = SIG_DFL;
    sigemptyset(&usual.sa_mask);
    sigaction(signal, &usual, nullptr);
    // The signal is blocked while its handler runs, so the raised one stays pending and takes its
    // default action when the handler returns.
    raise(signal);
}

}  // namespace

void installTerminationCleanup(void (*cleanup)()) {
    terminationCleanup = cleanup;
    for (const int signal : cleanupSignals) {
        struct sigaction current = {};
        sigaction(signal, nullptr, &current);
        // A signal the caller chose to ignore (nohup, a shell's trap) stays ignored.
        if (current.sa_handler == SIG_IGN) continue;
        struct sigaction handler = {};
        handler.sa_handler = onSignal;
        sigemptyset(&handler.sa_mask);
        // The whole list is blocked during the handler, so a second signal cannot interrupt the
        // cleanup and start it again.
        for (const int other : cleanupSignals) sigaddset(&handler.sa_mask, other);
        sigaction(signal, &handler, nullptr);
    }
}

TerminationBlock::TerminationBlock() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : cleanupSignals) sigaddset(&set, signal);
    // Signals that arrive from here on stay pending and are delivered once the mask is restored.
    sigprocmask(SIG_BLOCK, &set, &previous_);
}

TerminationBlock::~TerminationBlock() {
    // Restoring the saved mask, instead of unblocking the list, lets blocks nest: the end of an
    // inner one leaves the outer one in force.
    sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace kelmo

#endif
