// The platform layer: executable path, wildcard directory listing, anonymous temporary files
// and a millisecond clock.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kelmo {

// Full path of the running program's executable, empty if it cannot be found.
std::string executablePath();

// True when name matches pattern, where "*" stands for any run of bytes and "?" for one byte;
// case is respected.
bool matchesWildcard(const char* name, const char* pattern);

// The names (without directory) of the regular files in directory that match pattern,
// sorted by their bytes so that runs are reproducible. Empty when the directory cannot be read.
std::vector<std::string> listDirectory(const std::string& directory, const char* pattern);

// A temporary file opened for update in the system's temporary directory ($TMPDIR, else
// /tmp); it has no name and is gone once closed. Returns nullptr on failure (errno set).
std::FILE* createTemporaryFile();

// Milliseconds of elapsed time from an arbitrary origin.
int64_t millisecondClock();

}  // namespace kelmo
