// The built program on the shared test data: every file comes back byte for byte, and the two
// English texts are coded through the word transform.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"

namespace kelmo {
namespace {

const std::vector<std::string> testdataNames = {"alice29.txt",    "lcet10.txt",    "html",
                                                "urls.10K",       "geo.protodata", "kppkn.gtb",
                                                "fireworks.jpeg", "paper-100k.pdf"};

// The console line of a file: from its name up to the end of the line.
std::string lineOf(const std::string& out, const std::string& name) {
    const size_t at = out.find(name + ":");
    if (at == std::string::npos) return std::string();
    return out.substr(at, out.find('\n', at) - at);
}

// Compresses the files into one archive at the level, extracts it in a fresh folder and compares
// every file; returns the compress run's standard output.
std::string roundTripAtLevel(const std::vector<std::string>& names, int level) {
    const test::Workspace source;
    const test::Workspace target;
    std::string levelOption = "-";
    levelOption += std::to_string(level);
    std::vector<std::string> args = {levelOption, "archive"};
    for (const std::string& name : names) {
        source.write(name, test::readFile(test::testdataPath(name)));
        args.push_back(name);
    }
    const test::ProgramResult compress = source.run(args);
    EXPECT_EQ(compress.status, 0) << compress.err;
    const test::ProgramResult extract = target.run({source / "archive"});
    EXPECT_EQ(extract.status, 0) << extract.err;
    for (const std::string& name : names) {
        EXPECT_TRUE(target.read(name) == source.read(name)) << name << " at level " << level;
    }
    return compress.out;
}

TEST(TextTransformEndToEnd, TestDataRoundTripsAtLevels0And4Slow) {
    for (const std::string& name : testdataNames) {
        if (test::testdataPath(name).empty()) GTEST_SKIP() << "no test data";
    }
    for (const int level : {0, 4}) {
        const std::string out = roundTripAtLevel(testdataNames, level);
        for (const std::string name : {"alice29.txt", "lcet10.txt"}) {
            EXPECT_NE(lineOf(out, name).find("(text)"), std::string::npos) << lineOf(out, name);
        }
    }
}

TEST(TextTransformEndToEnd, TextRoundTripsAtLevel9Slow) {
    if (test::testdataPath("alice29.txt").empty()) GTEST_SKIP() << "no test data";
    const std::string out = roundTripAtLevel({"alice29.txt"}, 9);
    EXPECT_NE(lineOf(out, "alice29.txt").find("(text)"), std::string::npos);
}

}  // namespace
}  // namespace kelmo
