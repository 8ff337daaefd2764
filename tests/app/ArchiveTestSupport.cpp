// Helpers of the end-to-end tests.

#include "app/ArchiveTestSupport.h"

#include <cstdio>

#include "app/IntegrityTrailer.h"

namespace kelmo::test {

// Archives are handled as plain strings: some functions make or alter test input, others cut the
// header at the first 0x1A byte and split it into table lines, and both trailer functions share
// one lookup through a FILE. The rest examine text such as the program's output.
std::string binary(size_t count, uint32_t seed) {
    std::string bytes = randomBytes(count, seed);
    // Keeps the data from starting with MZ, the signature of DOS and Windows executables.
    if (bytes.size() >= 2 && bytes[0] == 'M') bytes[0] = 'N';
    return bytes;
}

std::string withFirstSize(const std::string& archive, const std::string& size) {
    // Needs a table line: in "kelmo -0\r\n270\tname" the 270 between line break and tab is
    // replaced.
    const size_t start = archive.find("\r\n") + 2;
    return archive.substr(0, start) + size + archive.substr(archive.find('\t', start));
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
        // A last line without its CRLF is dropped.
        if (end == std::string::npos) break;
        lines.push_back(header.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

namespace {
TrailerLookup lookUpTrailer(const std::string& archive) {
    std::FILE* file = fileWith(archive);
    const size_t header = archive.find('\x1A');
    TrailerLookup lookup;
    if (header != std::string::npos) lookup = findTrailer(file, static_cast<int64_t>(header) + 1);
    std::fclose(file);
    return lookup;
}
}  // namespace

std::string withoutTrailer(const std::string& archive) {
    const TrailerLookup lookup = lookUpTrailer(archive);
    if (lookup.state != TrailerState::Present) return archive;
    return archive.substr(0, static_cast<size_t>(lookup.bodyEnd));
}

bool hasTrailer(const std::string& archive) {
    return lookUpTrailer(archive).state == TrailerState::Present;
}

int64_t exitLineMemory(const std::string& out) {
    const size_t at = out.rfind("Time ");
    if (at == std::string::npos) return -1;
    int seconds = 0;
    int hundredths = 0;
    long long memory = -1;
    int used = 0;
    const std::string line = out.substr(at);
    // The %n is not counted in the result, and used stays 0 if matching stops early. Whitespace in
    // the format matches any run, even none, so the two newlines are compared separately.
    if (std::sscanf(line.c_str(), "Time %d.%2d sec, memory %lld bytes\n\n%n", &seconds, &hundredths,
                    &memory, &used) != 3 ||
        static_cast<size_t>(used) != line.size() || line.compare(line.size() - 2, 2, "\n\n") != 0) {
        return -1;
    }
    return memory;
}

int countOf(const std::string& text, const std::string& part) {
    int count = 0;
    // Stepping by one counts overlaps: "aa" occurs twice in "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

}  // namespace kelmo::test
