// ExtractionTarget: where an extracted file may be written. Stored names come from the archive,
// so they are checked before anything is created: nothing is written outside the current folder
// and no existing file is replaced.
#pragma once

#include <cstdio>

namespace kelmo {

// True for a name that is absolute or has a ".." component.
bool isUnsafeName(const char* name);

// Creates the missing parent folders of a relative name (errors show when the file is created).
void createParentFolders(const char* name);

// Creates the file for binary writing only if it does not exist yet, also when it appears
// between a check and the creation. Returns nullptr with errno set on failure.
std::FILE* createNewFile(const char* name);

}  // namespace kelmo
