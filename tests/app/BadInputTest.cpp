// The named inputs of tests/files/ (good-*, bad-*, rebuilt by tools/make-test-files.sh) and the
// outcome of each: archives extracted into an empty folder, files that must survive a round
// trip however odd their headers, and transformed text streams fed to the text decoder.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "app/ArchiveTestSupport.h"
#include "app/ExtractionTarget.h"
#include "text/WordFilterHarness.h"

namespace kelmo::test {
namespace {

std::string namedFile(const std::string& name) {
    return readFile(std::string(KELMO_SOURCE_DIR) + "/tests/files/" + name);
}

// Names that the run's output reports as extracted.
std::vector<std::string> reportedExtracted(const std::string& out) {
    std::vector<std::string> names;
    for (size_t end = out.find(": "); end != std::string::npos; end = out.find(": ", end + 1)) {
        const size_t line = out.rfind('\n', end);
        const size_t tab = out.find('\t', line == std::string::npos ? 0 : line);
        if (tab == std::string::npos || tab > end) continue;
        const size_t next = out.find('\n', end);
        if (out.substr(end, next - end).find("extracted") == std::string::npos) continue;
        names.push_back(out.substr(tab + 1, end - tab - 1));
    }
    return names;
}

TEST(BadInput, ArchivesExtractIntoAnEmptyFolder) {
    const struct {
        const char* file;
        int status;
        const char* err;
        std::vector<std::string> extracted;
    } cases[] = {
        {"good-level0.kelmo", 0, "", {"good-gradient.bmp", "good-small.jpg"}},
        {"bad-empty.kelmo", 1, "../in.kelmo: not a kelmo file\n", {}},
        {"bad-first-line.kelmo", 1, "../in.kelmo: not a kelmo file\n", {}},
        {"bad-level-no-digit.kelmo", 1, "../in.kelmo: not a kelmo file\n", {}},
        {"bad-no-end-of-header.kelmo", 1, "Archive ../in.kelmo is incomplete\n", {}},
        // The body runs out within the second file: the first comes out whole, nothing of
        // the second is left, and the run says so.
        {"bad-truncated-body.kelmo",
         1,
         "Archive ../in.kelmo is incomplete\n",
         {"good-gradient.bmp"}},
        // A negative or huge size is a damaged table: it is reported before anything is
        // written, since the sizes place every file in the body.
        {"bad-negative-size.kelmo", 1, "Archive ../in.kelmo: damaged table line 1\n", {}},
        {"bad-huge-size.kelmo", 1, "Archive ../in.kelmo: damaged table line 1\n", {}},
        // Unsafe names are skipped, the files behind them still come out right, and the
        // status says that not every file came out.
        {"bad-dotdot-name.kelmo",
         1,
         "../good-gradient.bmp: unsafe file name, skipped\n",
         {"good-small.jpg"}},
        {"bad-absolute-name.kelmo",
         1,
         "/tmp/kelmo-absolute-name/good-gradient.bmp: unsafe file name, skipped\n",
         {"good-small.jpg"}},
    };
    for (const auto& c : cases) {
        Workspace work;
        work.write("in.kelmo", namedFile(c.file));
        const std::string target = work.folder("x");
        const ProgramResult result = runKelmo({"../in.kelmo"}, target);
        EXPECT_EQ(result.status, c.status) << c.file << "\n" << result.out;
        EXPECT_EQ(result.err, c.err) << c.file;
        EXPECT_GT(exitLineMemory(result.out), 0) << c.file;
        // Whatever is reported as extracted is the original file, byte for byte. A failure
        // here on the good archive after an intended format change: rebuild the files.
        const std::vector<std::string> extracted = reportedExtracted(result.out);
        EXPECT_EQ(extracted, c.extracted) << c.file << "\n" << result.out;
        for (const std::string& name : extracted) {
            EXPECT_TRUE(work.read("x/" + name) == namedFile(name)) << c.file << ": " << name;
        }
        // No other file is left behind, inside the folder or beside it.
        for (const char* name : {"good-gradient.bmp", "good-small.jpg"}) {
            const bool listed =
                std::find(extracted.begin(), extracted.end(), name) != extracted.end();
            EXPECT_EQ(work.exists(std::string("x/") + name), listed) << c.file << ": " << name;
            EXPECT_FALSE(work.exists(name)) << c.file << ": " << name;
        }
    }
    EXPECT_FALSE(fileExists("/tmp/kelmo-absolute-name/good-gradient.bmp"));
}

TEST(BadInput, StoredNameTable) {
    // tests/files/stored-names.tsv: each name replaces the first of good-level0.kelmo (which has
    // no trailer); tools/wine-test.sh runs the Windows column with kelmo.exe.
    const std::string good = namedFile("good-level0.kelmo");
    const std::string first = "kelmo -0\r\n270\tgood-gradient.bmp\r\n";
    ASSERT_EQ(good.compare(0, first.size(), first), 0);
    std::istringstream table(namedFile("stored-names.tsv"));
    for (std::string line; std::getline(table, line);) {
        if (line.empty() || line[0] == '#') continue;
        const size_t posixEnd = line.find('\t');
        const size_t windowsEnd = line.find('\t', posixEnd + 1);
        ASSERT_NE(windowsEnd, std::string::npos) << line;
        const bool posixUnsafe = line.substr(0, posixEnd) == "unsafe";
        const bool windowsUnsafe = line.substr(posixEnd + 1, windowsEnd - posixEnd - 1) == "unsafe";
        const std::string name = line.substr(windowsEnd + 1);
        EXPECT_EQ(isUnsafeName(name.c_str(), NameRules::Posix), posixUnsafe) << name;
        EXPECT_EQ(isUnsafeName(name.c_str(), NameRules::Windows), windowsUnsafe) << name;

        Workspace work;
        work.write("in.kelmo", "kelmo -0\r\n270\t" + name + "\r\n" + good.substr(first.size()));
        const ProgramResult result = runKelmo({"../in.kelmo"}, work.folder("x"));
        if (posixUnsafe) {
            EXPECT_EQ(result.status, 1) << name;
            EXPECT_EQ(result.err, name + ": unsafe file name, skipped\n");
            EXPECT_EQ(reportedExtracted(result.out), std::vector<std::string>{"good-small.jpg"})
                << name;
            EXPECT_FALSE(work.exists("good-gradient.bmp")) << name;
        } else {
            EXPECT_EQ(result.status, 0) << name << ": " << result.err;
            EXPECT_TRUE(work.read("x/" + withForwardSlashes(name)) ==
                        namedFile("good-gradient.bmp"))
                << name;
        }
    }
}

TEST(BadInput, OddImageHeadersRoundTrip) {
    // Dimensions of about 2^31 over a few hundred bytes, and Huffman tables that count more
    // codes than they hold: the models must stay in bounds and the bytes come back.
    const char* const files[] = {"good-gradient.bmp", "good-small.jpg", "bad-bitmap-dimensions.bmp",
                                 "bad-tiff-dimensions.tif", "bad-jpeg-tables.jpg"};
    for (const char* file : files) {
        for (const char* level : {"-0", "-2"}) {
            Workspace work;
            work.write(file, namedFile(file));
            const ProgramResult made = work.run({level, "a.kelmo", file});
            ASSERT_EQ(made.status, 0) << file << made.err;
            const std::string target = work.folder("x");
            const ProgramResult extracted = runKelmo({"../a.kelmo"}, target);
            EXPECT_EQ(extracted.status, 0) << file << extracted.err;
            EXPECT_TRUE(work.read(std::string("x/") + file) == namedFile(file)) << file << level;
        }
    }
}

TEST(BadInput, TransformedStreamsWithImpossibleLengths) {
    const struct {
        const char* file;
        const char* decoded;
        bool reported;
    } cases[] = {
        {"good-text-stream.vok", "plain bytes\n", false},
        {"bad-stream-total-too-long.vok", "", true},
        {"bad-stream-total-too-short.vok", "", true},
        {"bad-stream-side-length.vok", "", true},
    };
    for (const auto& c : cases) {
        WordTransform words;
        WordFilterHarness decoder(words);
        testing::internal::CaptureStderr();
        const std::string decoded = decoder.decodeStream(namedFile(c.file), 1 << 16);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(decoded, c.decoded) << c.file;
        EXPECT_EQ(err == "File is corrupted!\n", c.reported) << c.file << ": " << err;
    }
}

}  // namespace
}  // namespace kelmo::test
