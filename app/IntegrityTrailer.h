// IntegrityTrailer: what a new archive keeps behind its coded body so that extraction can prove
// every file: per file a checksum of its bytes, its permission bits and modification time, and a
// checksum of the header. The body ends with four bytes 0xFF, which a reader that knows no
// trailer takes for the end of the archive (it reads 255 there anyway), and a fixed footer at the
// very end of the file finds the trailer. doc/FORMAT.md gives the byte layout.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kelmo {

struct FileRecord {
    uint64_t checksum = 0;  // XXH3-64 of the file's original bytes
    uint32_t mode = 0;      // permission bits, 0777 at most
    int64_t modifiedSeconds = 0;
    uint32_t modifiedNanoseconds = 0;
};

struct IntegrityTrailer {
    std::vector<FileRecord> files;  // in the order of the file table
    uint64_t headerChecksum = 0;    // XXH3-64 of the level line, the table and the 0x1A
};

// Between the body and the trailer.
inline constexpr int trailerPaddingSize = 4;
inline constexpr int trailerFooterSize = 24;
inline constexpr int trailerRecordSize = 24;

// The trailer's bytes, footer included (the padding is not part of it).
std::string encodeTrailer(const IntegrityTrailer& trailer);

enum class TrailerState { Absent, Damaged, Present };

struct TrailerLookup {
    TrailerState state = TrailerState::Absent;
    IntegrityTrailer trailer;
    // Offset of the first byte behind the coded body: the padding of a sound trailer, otherwise
    // the end of the file.
    int64_t bodyEnd = 0;
};

// Looks for a trailer at the end of the archive whose body starts at bodyStart. A footer
// without its magic bytes means no trailer; a footer whose trailer does not check out is a
// damaged one. The file position is left undefined.
TrailerLookup findTrailer(std::FILE* archive, int64_t bodyStart);

}  // namespace kelmo
