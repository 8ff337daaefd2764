// The frozen format: the archives of the golden inputs (one of every kind) at levels 0, 4 and 9
// keep their SHA-256 up to the integrity trailer (which holds file times, so it differs from run
// to run), and the archives recorded by earlier versions, without trailer (among them one for
// each dictionary of 0.1.0), still extract to the inputs.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/ArchiveTestSupport.h"
#include "app/Sha256.h"

namespace kelmo::test {
namespace {

struct GoldenArchive {
    std::string hash;
    int level = 0;
    std::string input;
};

std::vector<GoldenArchive> goldenArchives() {
    std::vector<GoldenArchive> archives;
    std::ifstream list(goldenFolder + "archives.sha256");
    GoldenArchive entry;
    while (list >> entry.hash >> entry.level >> entry.input) archives.push_back(entry);
    return archives;
}

const char* const allInputs[] = {"harbour.txt", "fields.bin", "program.exe", "picture.bmp",
                                 "picture.tif", "photo.jpg",  "records.dat"};

TEST(GoldenArchives, EveryKindAtLevels0And4And9Slow) {
    const std::vector<GoldenArchive> archives = goldenArchives();
    ASSERT_EQ(archives.size(), 22u);
    for (const GoldenArchive& golden : archives) {
        if (golden.input == "all") continue;
        const std::string input = readFile(goldenFolder + golden.input);
        ASSERT_FALSE(input.empty()) << golden.input;
        Workspace work;
        work.write(golden.input, input);
        const ProgramResult made =
            work.run({std::string{'-', static_cast<char>('0' + golden.level)}, "a", golden.input});
        ASSERT_EQ(made.status, 0) << made.err;
        EXPECT_TRUE(hasTrailer(work.read("a")));
        EXPECT_EQ(sha256Hex(withoutTrailer(work.read("a"))), golden.hash)
            << golden.input << " at level " << golden.level << ": the archive format changed";

        // The recorded archive extracts with this version.
        Workspace out;
        out.write("a", readFile(goldenFolder + "archives/" + golden.input + "." +
                                std::to_string(golden.level) + ".kelmo"));
        const ProgramResult extracted = out.run({"a"});
        EXPECT_EQ(extracted.status, 0) << extracted.err;
        EXPECT_EQ(out.read(golden.input), input) << golden.input << " at level " << golden.level;
    }
}

// All inputs in one archive: each file's kind byte is coded right after the file before it, with
// that file's kind still set while the first bit is predicted.
TEST(GoldenArchives, KindChangesBetweenFilesSlow) {
    const std::vector<GoldenArchive> archives = goldenArchives();
    const auto all = std::find_if(archives.begin(), archives.end(),
                                  [](const GoldenArchive& g) { return g.input == "all"; });
    ASSERT_NE(all, archives.end());
    Workspace work;
    std::vector<std::string> args = {"-4", "a"};
    for (const char* input : allInputs) {
        work.write(input, readFile(goldenFolder + input));
        args.emplace_back(input);
    }
    const ProgramResult made = work.run(args);
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_TRUE(hasTrailer(work.read("a")));
    EXPECT_EQ(sha256Hex(withoutTrailer(work.read("a"))), all->hash) << "the archive format changed";

    Workspace out;
    out.write("a", readFile(goldenFolder + "archives/all.4.kelmo"));
    const ProgramResult extracted = out.run({"a"});
    EXPECT_EQ(extracted.status, 0) << extracted.err;
    for (const char* input : allInputs) {
        EXPECT_EQ(out.read(input), readFile(goldenFolder + input)) << input;
    }
}

// Archives made by 0.1.0 name its dictionaries, which stay shipped beside the later ones: each
// extracts to its text (one archive per 0.1.0 dictionary; English names the short one too).
TEST(GoldenArchives, Release010DictionaryArchivesExtract) {
    const std::string folder =
        std::string(KELMO_SOURCE_DIR) + "/tests/files/dictionaries/release-0.1.0/";
    const char* const texts[] = {
        "dict-0.1.0-en-ascii.txt",   "dict-0.1.0-de-latin-1.txt", "dict-0.1.0-fr-latin-1.txt",
        "dict-0.1.0-es-latin-1.txt", "dict-0.1.0-it-latin-1.txt", "dict-0.1.0-pl-iso8859-2.txt",
        "dict-0.1.0-ru-cp1251.txt",  "dict-0.1.0-ru-koi8-r.txt",
    };
    for (const std::string text : texts) {
        SCOPED_TRACE(text);
        const std::string archive = text.substr(0, text.size() - 4) + ".kelmo";
        Workspace out;
        out.write("a", readFile(folder + archive));
        const ProgramResult extracted = out.run({"a"});
        EXPECT_EQ(extracted.status, 0) << extracted.err;
        const std::string expected = readFile(folder + text);
        ASSERT_FALSE(expected.empty());
        EXPECT_TRUE(out.read(text) == expected);
    }
}

}  // namespace
}  // namespace kelmo::test
