// Helpers of the end-to-end tests.

#include "app/ArchiveTestSupport.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

namespace kelmo::test {

Workspace::Workspace() : path_(makeTempDir()) {}

Workspace::~Workspace() {
    if (!path_.empty())
        std::system(("chmod -R u+rwx '" + path_ + "'; rm -rf '" + path_ + "'").c_str());
}

void Workspace::write(const std::string& name, const std::string& bytes) const {
    for (size_t slash = name.find('/'); slash != std::string::npos;
         slash = name.find('/', slash + 1)) {
        mkdir((path_ + name.substr(0, slash)).c_str(), 0777);
    }
    writeFile(path_ + name, bytes);
}

std::string Workspace::folder(const std::string& name) const {
    write(name + "/.keep", "");
    std::remove((path_ + name + "/.keep").c_str());
    return path_ + name + "/";
}

std::string archiveHeader(const std::string& archive) {
    return archive.substr(0, archive.find('\x1A'));
}

std::vector<std::string> tableLines(const std::string& archive) {
    const std::string header = archiveHeader(archive);
    std::vector<std::string> lines;
    size_t start = header.find("\r\n");
    if (start == std::string::npos) return lines;
    for (start += 2; start < header.size();) {
        const size_t end = header.find("\r\n", start);
        if (end == std::string::npos) break;
        lines.push_back(header.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

int64_t exitLineMemory(const std::string& out) {
    const size_t at = out.rfind("Time ");
    if (at == std::string::npos) return -1;
    int seconds = 0;
    int hundredths = 0;
    long long memory = -1;
    int used = 0;
    const std::string line = out.substr(at);
    if (std::sscanf(line.c_str(), "Time %d.%2d sec, memory %lld bytes\n\n%n", &seconds, &hundredths,
                    &memory, &used) != 3 ||
        static_cast<size_t>(used) != line.size() || line.compare(line.size() - 2, 2, "\n\n") != 0) {
        return -1;
    }
    return memory;
}

int countOf(const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

}  // namespace kelmo::test
