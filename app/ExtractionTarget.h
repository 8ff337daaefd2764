// ExtractionTarget: where an extracted file may be written. Stored names come from the archive,
// so they are checked before anything is created: nothing is written outside the extraction
// folder, no path through a symbolic link (or, on Windows, a junction) is followed, and no
// existing file is replaced. In a stored name both "/" and "\" separate folders, on every
// system: archives made by Windows programs hold backslashes.
#pragma once

#include <string>

namespace kelmo {

// The rules of a system for names that must not be extracted.
enum class NameRules {
    // Absolute names ("/x", "\x", "\\server\share") and names with a ".." component.
    Posix,
    // Those, and also any ":" (drive letters "C:x", "C:\x" and alternate data streams), the
    // reserved device names (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, CONIN$, CONOUT$,
    // in any case, with or without an extension, as any component) and components that end
    // in a dot or a space, which Windows strips, so that "a." would stand for "a".
    Windows,
};

#ifdef _WIN32
inline constexpr NameRules hostNameRules = NameRules::Windows;
#else
inline constexpr NameRules hostNameRules = NameRules::Posix;
#endif

// True for a name that the rules refuse.
bool isUnsafeName(const char* name, NameRules rules = hostNameRules);

// The stored name with every "\" turned into "/".
std::string withForwardSlashes(const std::string& name);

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
