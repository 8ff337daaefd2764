// The integrity trailer on its own: what is written is found again, and a trailer that does not
// check out is told apart from none at all.

#include "app/IntegrityTrailer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "TestSupport.h"

namespace kelmo {
namespace {

const std::string header = "kelmo -4\r\n3\tabc\r\n0\tempty\r\n\x1A";
const std::string body = "\x12\x34\x56\x78\x9A";

IntegrityTrailer sampleTrailer() {
    IntegrityTrailer trailer;
    trailer.files.push_back({0x0123456789ABCDEFull, 0644, 1700000000, 123456789});
    trailer.files.push_back({0xFEDCBA9876543210ull, 0755, -5, 0});
    trailer.headerChecksum = 0x1122334455667788ull;
    return trailer;
}

std::string archiveWith(const std::string& trailerBytes) {
    return header + body + std::string(4, '\xFF') + trailerBytes;
}

TrailerLookup lookUp(const std::string& archive) {
    std::FILE* file = test::fileWith(archive);
    const TrailerLookup lookup = findTrailer(file, static_cast<int64_t>(header.size()));
    std::fclose(file);
    return lookup;
}

TEST(IntegrityTrailer, WrittenTrailerIsFoundWhole) {
    const IntegrityTrailer written = sampleTrailer();
    const std::string bytes = encodeTrailer(written);
    EXPECT_EQ(bytes.size(), 4u + 2 * trailerRecordSize + 8 + trailerFooterSize);
    EXPECT_EQ(bytes.substr(bytes.size() - 8), "KELMOTRL");

    const TrailerLookup lookup = lookUp(archiveWith(bytes));
    ASSERT_EQ(lookup.state, TrailerState::Present);
    EXPECT_EQ(lookup.bodyEnd, static_cast<int64_t>(header.size() + body.size()));
    EXPECT_EQ(lookup.trailer.headerChecksum, written.headerChecksum);
    ASSERT_EQ(lookup.trailer.files.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const FileRecord& a = lookup.trailer.files[i];
        const FileRecord& b = written.files[i];
        EXPECT_EQ(a.checksum, b.checksum) << i;
        EXPECT_EQ(a.mode, b.mode) << i;
        EXPECT_EQ(a.modifiedSeconds, b.modifiedSeconds) << i;
        EXPECT_EQ(a.modifiedNanoseconds, b.modifiedNanoseconds) << i;
    }
    // No files: the count and the header checksum alone.
    EXPECT_EQ(lookUp(archiveWith(encodeTrailer(IntegrityTrailer()))).state, TrailerState::Present);
}

TEST(IntegrityTrailer, DamageIsNotTakenForNoTrailer) {
    const std::string bytes = encodeTrailer(sampleTrailer());
    const std::string archive = archiveWith(bytes);
    const size_t trailerStart = header.size() + body.size() + 4;
    // Without the magic bytes at the very end there is no trailer: an archive of the format
    // without one, or one whose trailer was cut off.
    EXPECT_EQ(lookUp(header + body).state, TrailerState::Absent);
    EXPECT_EQ(lookUp(archive.substr(0, archive.size() - 1)).state, TrailerState::Absent);
    EXPECT_EQ(lookUp(header + body + std::string(4, '\xFF')).state, TrailerState::Absent);
    EXPECT_EQ(lookUp(header + body).bodyEnd, static_cast<int64_t>(header.size() + body.size()));

    // Every other byte of padding, trailer and footer but the magic is covered.
    for (size_t at = trailerStart - 4; at < archive.size() - 8; ++at) {
        std::string damaged = archive;
        damaged[at] = static_cast<char>(damaged[at] ^ 0x10);
        const TrailerLookup lookup = lookUp(damaged);
        EXPECT_EQ(lookup.state, TrailerState::Damaged) << at;
        EXPECT_EQ(lookup.bodyEnd, static_cast<int64_t>(damaged.size())) << at;
    }
    // A trailer longer than the archive could hold.
    std::string tooLong = archive;
    tooLong[tooLong.size() - 24] = '\x7F';
    tooLong[tooLong.size() - 21] = '\x7F';
    EXPECT_EQ(lookUp(tooLong).state, TrailerState::Damaged);
}

}  // namespace
}  // namespace kelmo
