// The platform layer: executable path, wildcard directory listing, anonymous temporary files, a
// millisecond clock, and the file and folder calls of the archive runs. Names are UTF-8 bytes
// everywhere; on Windows they go to the system's wide calls, and both "/" and "\" separate
// folders. PlatformPosix.cpp and PlatformWindows.cpp hold the two implementations.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <signal.h>
#endif

namespace kelmo {

// The characters that end the folder part of a path on this system (on Windows also the ":"
// of a drive, as in "C:name").
#ifdef _WIN32
inline constexpr char pathSeparators[] = "/\\:";
#else
inline constexpr char pathSeparators[] = "/";
#endif

// Full path of the running program's executable, empty if it cannot be found.
std::string executablePath();

// True when name matches pattern, where "*" stands for any run of bytes and "?" for one byte;
// case is respected.
bool matchesWildcard(const char* name, const char* pattern);

// The names (without directory) of the regular files in directory that match pattern,
// sorted by their bytes so that runs are reproducible. Empty when the directory cannot be read.
std::vector<std::string> listDirectory(const std::string& directory, const char* pattern);

// A temporary file opened for update in the system's temporary directory ($TMPDIR, else /tmp;
// on Windows the folder of GetTempPath); it has no name, or one that goes when it is closed.
// Returns nullptr on failure (errno set).
std::FILE* createTemporaryFile();

// Milliseconds of elapsed time from an arbitrary origin.
int64_t millisecondClock();

// The number of processors this process may run on (its affinity mask where the system has
// one), at least 1.
int usableProcessors();

// The program's arguments as UTF-8 (on Windows read from the wide command line, as argv holds
// them in the ANSI code page).
std::vector<std::string> commandLineArguments(int argc, char** argv);

// Standard input, output and error carry bytes, untranslated (on Windows, no CR before LF).
void useBinaryStandardStreams();

// The file system's path for a UTF-8 name.
std::filesystem::path fileSystemPath(const std::string& name);

// fopen of a UTF-8 name.
std::FILE* openFile(const char* name, const char* mode);

// Names that are resolved in a folder take a descriptor of an open folder, or currentFolder.
inline constexpr int currentFolder = -100;

// What the archive runs need to know of an open file.
struct FileStatus {
    bool regular = false;
    bool mayBlock = false;     // a FIFO, device or socket: reading it can block for ever
    uint32_t permissions = 0;  // the nine permission bits
    int64_t size = 0;
    int64_t modifiedSeconds = 0;
    uint32_t modifiedNanoseconds = 0;
};

bool fileStatus(int descriptor, FileStatus& status);

// Opens name in folder for reading without ever blocking on it, and tells what it is; -1 with
// errno set on failure.
int openForReadingAt(int folder, const std::string& name, FileStatus& status);

// Opens a folder by its path; -1 with errno set on failure.
int openFolder(const char* path);

// Opens the sub-folder part of folder, creating it when missing and never following a symbolic
// link (or, on Windows, any reparse point such as a junction): then -1 with throughLink set.
int openSubfolderAt(int folder, const std::string& part, bool& throughLink);

// Creates name in folder for reading and writing; fails (EEXIST) when the name exists, also as
// a symbolic link. The umask applies to mode.
int createNewFileAt(int folder, const std::string& name, unsigned mode);

// Renames from to to inside folder; fails (EEXIST) when to exists, which is kept.
bool renameWithoutReplace(int folder, const std::string& from, const std::string& to);

// Removes a file. On POSIX systems it is safe in a signal handler.
void removeFileAt(int folder, const char* name);

// True when something has this name, a dangling symbolic link too.
bool nameExists(const char* name);

int duplicateDescriptor(int descriptor);
void closeDescriptor(int descriptor);

// Writes the file's data to the disk; true also where the file cannot be synchronised.
bool syncFile(int descriptor);

// Sets the permission bits (on Windows only the owner's write bit counts: without it the file
// is read-only) and the modification time.
void setPermissions(int descriptor, uint32_t permissions);
void setModificationTime(int descriptor, int64_t seconds, uint32_t nanoseconds);

// The permission bits of a new file (0666 less the umask).
uint32_t defaultPermissions();

bool localTime(int64_t seconds, std::tm& parts);

uint64_t processIdentifier();

// Calls cleanup when the process is ended by a terminating signal (on Windows: Ctrl-C,
// Ctrl-Break or the console's closing), then ends it as the signal would. Signals that the
// caller chose to ignore stay ignored.
void installTerminationCleanup(void (*cleanup)());

// Holds the termination cleanup off while it lives, so that it never sees a half-made change.
class TerminationBlock {
  public:
    TerminationBlock();
    ~TerminationBlock();
    TerminationBlock(const TerminationBlock&) = delete;
    TerminationBlock& operator=(const TerminationBlock&) = delete;

  private:
#ifndef _WIN32
    sigset_t previous_;
#endif
};

}  // namespace kelmo
