// Damaged archives of every class, made at test time from small inputs: a header byte changed, a
// table size changed, truncation, a body byte flipped in a text, a binary, an x86 file and a
// JPEG, a damaged trailer and one cut off. Each is extracted into an empty folder and verified
// with --test: every damage ends with status 1 and its message, what is reported as extracted is
// the original, and nothing else is left behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/ArchiveTestSupport.h"

namespace kelmo::test {
namespace {

// Where the parts of an archive with a trailer lie.
struct Layout {
    std::string bytes;
    size_t bodyStart = 0;  // behind the 0x1A
    size_t bodyEnd = 0;    // the padding before the trailer
    size_t trailerStart = 0;
    size_t footerStart = 0;

    size_t inBody(double fraction) const {
        return bodyStart + static_cast<size_t>(static_cast<double>(bodyEnd - bodyStart) * fraction);
    }
};

struct Source {
    std::vector<std::string> files;
    Layout layout;
};

// The archives, each made once at level 0 from inputs of tests/files/golden/.
const std::map<std::string, std::vector<std::string>> archiveInputs = {
    {"text", {"harbour.txt"}},
    {"binary", {"fields.bin"}},
    {"x86", {"program.exe"}},
    {"jpeg", {"photo.jpg"}},
    // The table puts the text first, so damage in the last part of the body hits the JPEG.
    {"several", {"harbour.txt", "photo.jpg"}},
};

const Source& source(const std::string& label) {
    static std::map<std::string, Source> made;
    auto found = made.find(label);
    if (found != made.end()) return found->second;
    Source& source = made[label];
    source.files = archiveInputs.at(label);
    Workspace work;
    std::vector<std::string> args = {"-0", "a.kelmo"};
    for (const std::string& file : source.files) {
        work.write(file, readFile(goldenFolder + file));
        args.push_back(file);
    }
    const ProgramResult result = work.run(args);
    EXPECT_EQ(result.status, 0) << result.err;
    Layout& layout = source.layout;
    layout.bytes = work.read("a.kelmo");
    EXPECT_TRUE(hasTrailer(layout.bytes)) << label;
    layout.bodyStart = layout.bytes.find('\x1A') + 1;
    layout.bodyEnd = withoutTrailer(layout.bytes).size();
    layout.trailerStart = layout.bodyEnd + 4;
    layout.footerStart = layout.bytes.size() - 24;
    return source;
}

std::string replaced(const Layout& a, size_t at, size_t count, const std::string& by) {
    return std::string(a.bytes).replace(at, count, by);
}

std::string flipped(const Layout& a, size_t at, int bit) {
    std::string bytes = a.bytes;
    bytes[at] = static_cast<char>(bytes[at] ^ (1 << bit));
    return bytes;
}

// The first table line's size digits, for the archive of one file.
std::string withFirstSize(const Layout& a, const std::string& size) {
    return kelmo::test::withFirstSize(a.bytes, size);
}

// The names whose line of the run's output says "extracted".
std::vector<std::string> reportedExtracted(const std::string& out,
                                           const std::vector<std::string>& names) {
    std::vector<std::string> extracted;
    for (const std::string& name : names) {
        const size_t at = out.find("\t" + name + ": ");
        if (at == std::string::npos) continue;
        const std::string line = out.substr(at, out.find('\n', at) - at);
        if (line.find("extracted") != std::string::npos) extracted.push_back(name);
    }
    return extracted;
}

// Every file and link below folder, by its path relative to it.
std::vector<std::string> filesBelow(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_directory() || entry.is_symlink()) {
            found.push_back(std::filesystem::relative(entry.path(), folder).string());
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

TEST(DamagedArchive, EveryDamageEndsWithStatus1AndNoWrongFile) {
    const std::string header =
        "Archive ../a.kelmo is damaged: its header does not match its "
        "checksum\n";
    const std::string table1 = "Archive ../a.kelmo: damaged table line 1\n";
    const std::string incomplete = "Archive ../a.kelmo is incomplete\n";
    const std::string trailer = "Archive ../a.kelmo: trailer damaged: files cannot be verified\n";
    const struct {
        const char* archive;
        const char* damage;
        std::function<std::string(const Layout&)> damaged;
        int status;
        std::string err;
        std::vector<std::string> extracted = {};
    } cases[] = {
        // A header byte changed.
        {"text", "level digit 0 -> 5", [](const Layout& a) { return replaced(a, 7, 1, "5"); }, 1,
         header},
        {"x86", "size digit changed",
         [](const Layout& a) { return replaced(a, a.bytes.find("\r\n") + 2, 1, "7"); }, 1, header},
        {"several", "a name's first byte changed",
         [](const Layout& a) { return replaced(a, a.bytes.find("\tphoto") + 1, 1, "q"); }, 1,
         header},
        {"several", "0x1A -> x",
         [](const Layout& a) { return replaced(a, a.bodyStart - 1, 1, "x"); }, 1,
         "Archive ../a.kelmo: damaged table line 3\n"},
        // A table size changed.
        {"text", "size +1", [](const Layout& a) { return withFirstSize(a, "3094"); }, 1, header},
        {"binary", "size x10", [](const Layout& a) { return withFirstSize(a, "35880"); }, 1,
         header},
        {"text", "size -1", [](const Layout& a) { return withFirstSize(a, "-1"); }, 1, table1},
        {"jpeg", "size 2^31", [](const Layout& a) { return withFirstSize(a, "2147483648"); }, 1,
         table1},
        {"binary", "no size", [](const Layout& a) { return withFirstSize(a, ""); }, 1, table1},
        // Truncation.
        {"text", "cut in the level line", [](const Layout& a) { return a.bytes.substr(0, 5); }, 1,
         "../a.kelmo: not a kelmo file\n"},
        {"several", "cut before the 0x1A",
         [](const Layout& a) { return a.bytes.substr(0, a.bodyStart - 1); }, 1, incomplete},
        {"x86", "cut in the middle of the body",
         [](const Layout& a) { return a.bytes.substr(0, a.inBody(0.5)); }, 1, incomplete},
        {"several",
         "cut in the JPEG's part of the body",
         [](const Layout& a) { return a.bytes.substr(0, a.inBody(0.9)); },
         1,
         incomplete,
         {"harbour.txt"}},
        // A body byte flipped: the text decoder, the filter or the checksum finds it.
        {"text", "body byte flipped", [](const Layout& a) { return flipped(a, a.inBody(0.25), 0); },
         1,
         "File is corrupted! (RangeCoder)\n"
         "harbour.txt: cannot be restored from the archive, removed\n"},
        {"binary", "body byte flipped",
         [](const Layout& a) { return flipped(a, a.inBody(0.5), 0); }, 1,
         "fields.bin: cannot be restored from the archive, removed\n"},
        {"x86", "body byte flipped", [](const Layout& a) { return flipped(a, a.inBody(0.25), 0); },
         1, "program.exe: damaged in the archive (checksum mismatch), removed\n"},
        {"jpeg", "body byte flipped", [](const Layout& a) { return flipped(a, a.inBody(0.5), 4); },
         1, "photo.jpg: damaged in the archive (checksum mismatch), removed\n"},
        {"several",
         "body byte flipped in the JPEG's part",
         [](const Layout& a) { return flipped(a, a.inBody(0.9), 2); },
         1,
         "photo.jpg: damaged in the archive (checksum mismatch), removed\n",
         {"harbour.txt"}},
        // A damaged trailer: the files come out as from an archive without one, unverified.
        {"text",
         "padding byte changed",
         [](const Layout& a) { return flipped(a, a.bodyEnd + 1, 0); },
         1,
         trailer,
         {"harbour.txt"}},
        {"text",
         "checksum byte in the trailer flipped",
         [](const Layout& a) { return flipped(a, a.trailerStart + 4, 3); },
         1,
         trailer,
         {"harbour.txt"}},
        {"several",
         "trailer length in the footer flipped",
         [](const Layout& a) { return flipped(a, a.footerStart, 0); },
         1,
         trailer,
         {"harbour.txt", "photo.jpg"}},
        // A trailer that lost its footer: the body is followed by more bytes than a body leaves
        // behind, so the trailer is known to be gone.
        {"text",
         "cut in the middle of the trailer",
         [](const Layout& a) { return a.bytes.substr(0, a.trailerStart + 10); },
         1,
         trailer,
         {"harbour.txt"}},
        {"binary",
         "magic bytes of the footer changed",
         [](const Layout& a) { return flipped(a, a.bytes.size() - 1, 1); },
         1,
         trailer,
         {"fields.bin"}},
        {"x86",
         "bytes appended behind the footer",
         [](const Layout& a) { return a.bytes + "appended"; },
         1,
         trailer,
         {"program.exe"}},
        // The trailer cut off exactly where it begins: the archive is one made without it.
        {"several",
         "trailer cut off",
         [](const Layout& a) { return a.bytes.substr(0, a.bodyEnd); },
         0,
         "",
         {"harbour.txt", "photo.jpg"}},
    };
    for (const auto& c : cases) {
        const Source& from = source(c.archive);
        const std::string what = std::string(c.archive) + ", " + c.damage;
        const std::string damaged = c.damaged(from.layout);
        ASSERT_NE(damaged, from.layout.bytes) << what;
        Workspace work;
        work.write("a.kelmo", damaged);
        const std::string target = work.folder("x");
        const ProgramResult result = runKelmo({"../a.kelmo"}, target);
        EXPECT_EQ(result.status, c.status) << what << "\n" << result.out;
        EXPECT_EQ(result.err, c.err) << what;
        // What is reported as extracted is the original; nothing else is left, inside the
        // folder or beside it.
        const std::vector<std::string> extracted = reportedExtracted(result.out, from.files);
        EXPECT_EQ(extracted, c.extracted) << what << "\n" << result.out;
        for (const std::string& name : extracted) {
            EXPECT_TRUE(work.read("x/" + name) == readFile(goldenFolder + name)) << what;
        }
        EXPECT_EQ(filesBelow(target), extracted) << what;
        EXPECT_EQ(filesBelow(work.path()).size(), 1 + extracted.size()) << what;

        // --test finds the same damage and writes nothing; an archive without trailer cannot
        // be verified, so it fails there too.
        const std::string empty = work.folder("t");
        const ProgramResult tested = runKelmo({"--test", "../a.kelmo"}, empty);
        EXPECT_EQ(tested.status, 1) << what << "\n" << tested.out;
        EXPECT_TRUE(filesBelow(empty).empty()) << what;
    }
}

}  // namespace
}  // namespace kelmo::test
