// ArchiveFormat: the text header of an archive (level line, file table, end byte 0x1A) and the
// line reader shared by the header and the names read from standard input.
#pragma once

#include <cstdint>
#include <cstdio>

namespace kelmo {

// The byte that ends the header; a text viewer stops there, before the coded body.
inline constexpr int endOfHeaderByte = 0x1A;

// Holds one line of at most 511 characters and its terminating zero.
struct LineBuffer {
    static constexpr int capacity = 512;
    char text[capacity];
};

// A parsed file-table line. The name points into the line buffer it was parsed from.
struct TableLine {
    int64_t size = 0;
    const char* name = "";
};

// Writes "kelmo -<level>" and CR LF.
void writeLevelLine(std::FILE* archive, char level);
// Writes the decimal size, a TAB, the name unchanged and CR LF.
void writeTableLine(std::FILE* archive, int64_t size, const char* name);
void writeEndOfHeader(std::FILE* archive);

// Reads one line into buffer: a line feed ends it, carriage returns are dropped, and once 511
// characters are stored the next other byte ends the line and is lost. Returns nullptr (no line)
// at the end of input or at the byte 0x1A, even after some characters of the line.
const char* readLine(std::FILE* input, LineBuffer& buffer);

// Reads and checks the level line; returns the level digit '0'..'9'. Anything else is
// "<archive>: not a kelmo file" and ends the run with status 1.
char readLevelLine(std::FILE* archive, const char* archiveName, LineBuffer& buffer);

// The size is the number at the start of the line (read as atol does, 0 without digits); the
// name is everything after the first TAB, empty without one.
TableLine parseTableLine(const char* line);

// Reads on to just after the first 0x1A; without one the archive is incomplete and the run ends
// with status 1.
void skipToBody(std::FILE* archive, const char* archiveName);

// The most characters a table line may hold so that it reads back as one line.
inline constexpr int maxLineLength = LineBuffer::capacity - 1;

}  // namespace kelmo
