// OutputFiles: the files a run writes (the new archive, each extracted file) are written under a
// temporary name in their target folder and renamed into place only when complete, never over a
// file that appeared meanwhile. Until then they are pending: the exit of a failed run and the
// terminating signals (SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ; on Windows Ctrl-C, Ctrl-Break
// and the closing of the console) remove them, so no output is ever left half-written.
#pragma once

#include <string>

namespace kelmo {

// Installs the signal handlers and the exit handler; called once at the start of a run.
void installOutputCleanup();

// A file created under a fresh temporary name in folder (a descriptor, or currentFolder for the
// current folder) and registered as pending. The temporary name starts with "." and names the
// target, so that a file left by a killed process shows what it was.
struct PendingOutput {
    int folder = -1;
    std::string temporaryName;
    int descriptor = -1;  // open for reading and writing; -1 when creation failed (errno set)
    int slot = -1;
};

// Creates the temporary file for target (a name inside folder, or a path for currentFolder) with
// the given permission bits (the umask applies).
PendingOutput createPendingOutput(int folder, const std::string& target, unsigned mode);

// Renames the finished file to target, which must not exist: a file that appeared meanwhile is
// kept and false is returned with errno EEXIST. On any failure the temporary file is removed.
// The descriptor is not closed.
bool commitPendingOutput(PendingOutput& output, const std::string& target);

// Removes the temporary file and forgets it.
void abandonPendingOutput(PendingOutput& output);

}  // namespace kelmo
