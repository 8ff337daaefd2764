// ArchiveFormat: writing and reading the archive header.

#include "app/ArchiveFormat.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/ResourceMonitor.h"

namespace kelmo {

namespace {
constexpr char programWord[] = "kelmo";
constexpr char levelLinePrefix[] = "kelmo -";
}  // namespace

void writeLevelLine(std::FILE* archive, char level) {
    std::fprintf(archive, "%s -%c\r\n", programWord, level);
}

void writeTableLine(std::FILE* archive, int64_t size, const char* name) {
    std::fprintf(archive, "%ld\t%s\r\n", static_cast<long>(size), name);
}

void writeEndOfHeader(std::FILE* archive) {
    std::putc(endOfHeaderByte, archive);
}

const char* readLine(std::FILE* input, LineBuffer& buffer) {
    int length = 0;
    for (;;) {
        const int c = std::getc(input);
        if (c == EOF || c == endOfHeaderByte) return nullptr;
        if (c == '\n') break;
        // A carriage return is dropped wherever it stands, also behind a full line, so that a
        // line of exactly 511 characters ended by CR LF still reads as one line.
        if (c == '\r') continue;
        if (length == maxLineLength) break;
        buffer.text[length++] = static_cast<char>(c);
    }
    buffer.text[length] = '\0';
    return buffer.text;
}

char readLevelLine(std::FILE* archive, const char* archiveName, LineBuffer& buffer) {
    const char* line = readLine(archive, buffer);
    const size_t prefixLength = sizeof(levelLinePrefix) - 1;
    if (line != nullptr && std::strncmp(line, levelLinePrefix, prefixLength) == 0) {
        const char level = line[std::strlen(line) - 1];
        if (level >= '0' && level <= '9') return level;
    }
    // An archive that cannot be read (a folder, an I/O error) says why.
    if (std::ferror(archive) != 0) exitWithSystemError(archiveName);
    exitWithError("%s: not a kelmo file\n", archiveName);
}

TableLine parseTableLine(const char* line) {
    TableLine parsed;
    // atol's reading; out-of-range numbers saturate instead of overflowing.
    const long long size = std::strtoll(line, nullptr, 10);
    parsed.size = size > INT64_MAX / 2   ? INT64_MAX / 2
                  : size < INT64_MIN / 2 ? INT64_MIN / 2
                                         : size;
    const char* tab = std::strchr(line, '\t');
    parsed.name = tab != nullptr ? tab + 1 : "";
    return parsed;
}

void skipToBody(std::FILE* archive, const char* archiveName) {
    for (;;) {
        const int c = std::getc(archive);
        if (c == endOfHeaderByte) return;
        if (c == EOF) {
            if (std::ferror(archive) != 0) exitWithSystemError(archiveName);
            exitWithError("Archive %s is incomplete\n", archiveName);
        }
    }
}

}  // namespace kelmo
