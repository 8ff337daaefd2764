// ExtractionTarget: name checks and the walk to the folder of an extracted file.

#include "app/ExtractionTarget.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kelmo {

bool isUnsafeName(const char* name) {
    if (name[0] == '/') return true;
    for (const char* part = name;;) {
        const char* end = std::strchr(part, '/');
        const size_t length = end != nullptr ? static_cast<size_t>(end - part) : std::strlen(part);
        if (length == 2 && part[0] == '.' && part[1] == '.') return true;
        if (end == nullptr) return false;
        part = end + 1;
    }
}

namespace {

// Opens the sub-folder part of folder, creating it when missing.
int openSubfolder(int folder, const std::string& part, bool& throughLink) {
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int descriptor = openat(folder, part.c_str(), flags);
    if (descriptor < 0 && errno == ENOENT) {
        if (mkdirat(folder, part.c_str(), 0777) != 0 && errno != EEXIST) return -1;
        descriptor = openat(folder, part.c_str(), flags);
    }
    if (descriptor < 0 && (errno == ELOOP || errno == ENOTDIR)) {
        const int error = errno;
        struct stat info;
        throughLink =
            fstatat(folder, part.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
        errno = error;
    }
    return descriptor;
}

}  // namespace

TargetFolder openTargetFolder(int root, const char* name) {
    TargetFolder target;
    int folder = dup(root);
    if (folder < 0) {
        target.error = errno;
        return target;
    }
    const std::string path(name);
    size_t start = 0;
    for (size_t slash; (slash = path.find('/', start)) != std::string::npos; start = slash + 1) {
        const std::string part = path.substr(start, slash - start);
        if (part.empty() || part == ".") continue;
        bool throughLink = false;
        const int next = openSubfolder(folder, part, throughLink);
        const int error = errno;
        close(folder);
        if (next < 0) {
            target.outcome =
                throughLink ? TargetFolder::Outcome::ThroughLink : TargetFolder::Outcome::Failed;
            target.error = error;
            return target;
        }
        folder = next;
    }
    target.leaf = path.substr(start);
    if (target.leaf.empty() || target.leaf == ".") {
        close(folder);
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
