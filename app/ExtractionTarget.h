// ExtractionTarget: where an extracted file may be written. Stored names come from the archive,
// so they are checked before anything is created: nothing is written outside the extraction
// folder, no path through a symbolic link is followed, and no existing file is replaced.
#pragma once

#include <string>

namespace kelmo {

// True for a name that is absolute or has a ".." component.
bool isUnsafeName(const char* name);

struct TargetFolder {
    enum class Outcome { Opened, ThroughLink, NotAFileName, Failed };
    Outcome outcome = Outcome::Failed;
    int descriptor = -1;  // the folder that holds the last component, when opened
    std::string leaf;     // the last component of the name
    int error = 0;        // errno of a failure
};

// Opens, below root, the folder of a relative stored name one component at a time, creating the
// missing ones and never following a symbolic link ("." and empty components are skipped). The
// caller closes the descriptor.
TargetFolder openTargetFolder(int root, const char* name);

}  // namespace kelmo
