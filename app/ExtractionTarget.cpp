// ExtractionTarget: name checks and the walk to the folder of an extracted file.

#include "app/ExtractionTarget.h"

#include <cerrno>
#include <cstring>

#include "core/Platform.h"

namespace kelmo {

namespace {

// Judges names that come out of an archive and opens the folder an extracted file belongs in. Both
// jobs split a name at the same two separators, so they agree on what a component is.
// openTargetFolder does not repeat the checks of isUnsafeName, so a name has to pass those first.
// Its walk goes down from a root descriptor and holds one folder open at a time, which ends up
// with the caller or is closed on failure.
constexpr char storedSeparators[] = "/\\";

char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// A device name of Windows: the part before the first dot, and before trailing spaces, is one
// of the reserved names.
bool isReservedDeviceName(const char* part, size_t length) {
    // For "nul .txt" the base stops at the dot, loses the space and is compared as "NUL".
    size_t base = 0;
    while (base < length && part[base] != '.') ++base;
    while (base > 0 && part[base - 1] == ' ') --base;
    std::string name;
    for (size_t i = 0; i < base; ++i) name.push_back(upper(part[i]));
    static const char* const reserved[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* word : reserved) {
        if (name == word) return true;
    }
    // "com1" matches, while "COM0" and "COM10" do not.
    return name.size() == 4 && (name.compare(0, 3, "COM") == 0 || name.compare(0, 3, "LPT") == 0) &&
           name[3] >= '1' && name[3] <= '9';
}

bool isUnsafeOnWindows(const char* part, size_t length) {
    if (std::memchr(part, ':', length) != nullptr) return true;
    // The walk skips empty and "." components, so they are harmless here. An empty one must also
    // leave before part[length - 1] is read.
    if (length == 0 || (length == 1 && part[0] == '.')) return false;
    if (part[length - 1] == '.' || part[length - 1] == ' ') return true;
    return isReservedDeviceName(part, length);
}

}  // namespace

bool isUnsafeName(const char* name, NameRules rules) {
    if (name[0] == '/' || name[0] == '\\') return true;
    for (const char* part = name;;) {
        // The length runs to the next separator or the end: "a/../b" gives 1, then 2, and is
        // refused there.
        const size_t length = std::strcspn(part, storedSeparators);
        if (length == 2 && part[0] == '.' && part[1] == '.') return true;
        if (rules == NameRules::Windows && isUnsafeOnWindows(part, length)) return true;
        if (part[length] == '\0') return false;
        part += length + 1;
    }
}

std::string withForwardSlashes(const std::string& name) {
    std::string path = name;
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    return path;
}

TargetFolder openTargetFolder(int root, const char* name) {
    TargetFolder target;
    // The walk closes each folder it leaves, so it starts from a duplicate and the caller's root
    // stays open.
    int folder = duplicateDescriptor(root);
    if (folder < 0) {
        target.error = errno;
        return target;
    }
    const std::string path(name);
    size_t start = 0;
    // Only components followed by a separator are opened: "a//b\c.txt" opens a, skips the empty
    // part, opens b and leaves "c.txt" as the leaf.
    for (size_t slash; (slash = path.find_first_of(storedSeparators, start)) != std::string::npos;
         start = slash + 1) {
        const std::string part = path.substr(start, slash - start);
        if (part.empty() || part == ".") continue;
        bool throughLink = false;
        const int next = openSubfolderAt(folder, part, throughLink);
        // Saved at once, because closing the descriptor may change errno.
        const int error = errno;
        closeDescriptor(folder);
        if (next < 0) {
            target.outcome =
                throughLink ? TargetFolder::Outcome::ThroughLink : TargetFolder::Outcome::Failed;
            target.error = error;
            return target;
        }
        folder = next;
    }
    target.leaf = path.substr(start);
    // A name such as "dir/" ends in a separator and leaves no file to create.
    if (target.leaf.empty() || target.leaf == ".") {
        closeDescriptor(folder);
        target.leaf.clear();
        target.outcome = TargetFolder::Outcome::NotAFileName;
        target.error = EISDIR;
        return target;
    }
    target.outcome = TargetFolder::Outcome::Opened;
    target.descriptor = folder;
    return target;
}

}  // namespace kelmo
