// IntegrityTrailer: writing and finding the trailer. All numbers are little-endian.

#include "app/IntegrityTrailer.h"

#include <cstring>

#include "app/ContentChecksum.h"

namespace kelmo {

namespace {

// Converts an IntegrityTrailer to the bytes at the end of an archive and back. The writer puts
// down the file count, the records, the header checksum and then the footer. The reader starts
// from the footer, the one part whose place follows from the file size alone, and its length field
// leads back to the rest. Both functions spell out the same field order and widths, so a change to
// the layout must be made in both and in the size constants.
constexpr char footerMagic[8] = {'K', 'E', 'L', 'M', 'O', 'T', 'R', 'L'};
constexpr uint32_t trailerVersion = 1;
// The file count and the header checksum.
constexpr int64_t fixedTrailerSize = 4 + 8;

// Lowest byte first: 0x0102 in four bytes becomes 02 01 00 00.
void putNumber(std::string& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

uint64_t getNumber(const unsigned char* in, int bytes) {
    uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | in[i];
    return value;
}

bool readAt(std::FILE* file, int64_t offset, void* buffer, size_t count) {
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0 &&
           std::fread(buffer, 1, count, file) == count;
}

}  // namespace

std::string encodeTrailer(const IntegrityTrailer& trailer) {
    std::string out;
    out.reserve(fixedTrailerSize + trailer.files.size() * trailerRecordSize + trailerFooterSize);
    putNumber(out, trailer.files.size(), 4);
    for (const FileRecord& file : trailer.files) {
        putNumber(out, file.checksum, 8);
        putNumber(out, file.mode, 4);
        putNumber(out, static_cast<uint64_t>(file.modifiedSeconds), 8);
        putNumber(out, file.modifiedNanoseconds, 4);
    }
    putNumber(out, trailer.headerChecksum, 8);
    // Taken before the footer is added, so it covers count, records and header checksum: 12 + 2 *
    // 24 = 60 for two files.
    const uint64_t length = out.size();
    putNumber(out, length, 4);
    putNumber(out, trailerVersion, 4);
    // The checksum is computed before its own bytes are appended, so it covers the trailer plus
    // the length and version fields, the same length + 8 bytes that findTrailer hashes.
    putNumber(out, checksumOf(out.data(), out.size()), 8);
    out.append(footerMagic, sizeof footerMagic);
    return out;
}

TrailerLookup findTrailer(std::FILE* archive, int64_t bodyStart) {
    TrailerLookup lookup;
    if (fseeko(archive, 0, SEEK_END) != 0) return lookup;
    const int64_t size = ftello(archive);
    // Stands for every early return below; only a trailer that passes all checks moves it.
    lookup.bodyEnd = size;
    unsigned char footer[trailerFooterSize];
    // The body holds at least the coder's final byte.
    const int64_t room = size - bodyStart - 1 - trailerPaddingSize - trailerFooterSize;
    // With 120 bytes and a body starting at 20, room is 120 - 20 - 1 - 4 - 24 = 71, enough for two
    // records (60) but not three (84).
    if (room < fixedTrailerSize ||
        !readAt(archive, size - trailerFooterSize, footer, sizeof footer))
        return lookup;
    if (std::memcmp(footer + 16, footerMagic, sizeof footerMagic) != 0) return lookup;

    // The magic has matched, so each failure from here on reports damage instead of absence.
    lookup.state = TrailerState::Damaged;
    const int64_t length = static_cast<int64_t>(getNumber(footer, 4));
    // Bounding length by room before it is used keeps start behind the body and the buffer no
    // larger than the file.
    if (getNumber(footer + 4, 4) != trailerVersion || length < fixedTrailerSize || length > room ||
        (length - fixedTrailerSize) % trailerRecordSize != 0)
        return lookup;
    const int64_t start = size - trailerFooterSize - length;
    // One read fetches the padding, the trailer and the first 8 footer bytes, which the checksum
    // also covers.
    std::string bytes(static_cast<size_t>(length + trailerPaddingSize + 8), '\0');
    if (!readAt(archive, start - trailerPaddingSize, bytes.data(), bytes.size())) return lookup;
    if (bytes.compare(0, trailerPaddingSize, "\xFF\xFF\xFF\xFF") != 0) return lookup;
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data()) + trailerPaddingSize;
    if (checksumOf(in, static_cast<size_t>(length + 8)) != getNumber(footer + 8, 8)) return lookup;
    const uint64_t count = getNumber(in, 4);
    if (count != static_cast<uint64_t>((length - fixedTrailerSize) / trailerRecordSize))
        return lookup;

    // The count now agrees with the bounded length, so the loop stays inside the buffer.
    lookup.trailer.files.resize(count);
    const unsigned char* record = in + 4;
    for (FileRecord& file : lookup.trailer.files) {
        file.checksum = getNumber(record, 8);
        file.mode = static_cast<uint32_t>(getNumber(record + 8, 4));
        file.modifiedSeconds = static_cast<int64_t>(getNumber(record + 12, 8));
        file.modifiedNanoseconds = static_cast<uint32_t>(getNumber(record + 20, 4));
        record += trailerRecordSize;
    }
    // After the last record the pointer stands on the header checksum, also when there are no
    // records.
    lookup.trailer.headerChecksum = getNumber(record, 8);
    lookup.state = TrailerState::Present;
    lookup.bodyEnd = start - trailerPaddingSize;
    return lookup;
}

}  // namespace kelmo
