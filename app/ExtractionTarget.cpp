// ExtractionTarget: name checks, parent folders and exclusive creation of extracted files.

#include "app/ExtractionTarget.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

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

void createParentFolders(const char* name) {
    const std::string path(name);
    for (size_t slash = path.find('/'); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        if (slash == 0) continue;
        const std::string folder = path.substr(0, slash);
        struct stat info;
        if (stat(folder.c_str(), &info) == 0) continue;
        mkdir(folder.c_str(), 0777);
    }
}

std::FILE* createNewFile(const char* name) {
    const int descriptor = open(name, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (descriptor < 0) return nullptr;
    std::FILE* file = fdopen(descriptor, "wb");
    if (file == nullptr) {
        const int error = errno;
        close(descriptor);
        errno = error;
    }
    return file;
}

}  // namespace kelmo
