// The build and the installed layout: the program alone configures without GoogleTest, and
// `cmake --install` into a fresh prefix gives a program that finds its dictionaries under
// share/kelmo/Lexomat/ and round-trips a text, and the manual page.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>

#include "app/ArchiveTestSupport.h"

namespace kelmo::test {
namespace {

// Runs a shell command in directory with its output in the file "log" there; returns the status.
int runShell(const std::string& directory, const std::string& command) {
    const std::string line = "cd " + shellQuote(directory) + " && " + command + " >log 2>&1";
    const int raw = std::system(line.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// English sentences of common words on one line. Without line breaks only the dictionary
// words can make the file text, so "(text)" shows that the dictionaries were found.
std::string englishTextWithoutLineBreaks() {
    static const char* const words[] = {"you",  "the",   "that", "and",   "what", "this",  "for",
                                        "your", "have",  "know", "was",   "not",  "can",   "are",
                                        "all",  "with",  "just", "there", "they", "right", "like",
                                        "she",  "about", "him",  "come",  "well", "want",  "think",
                                        "good", "time",  "look", "take",  "man",  "where", "would"};
    std::string text;
    uint32_t x = 12345;
    for (int sentence = 0; text.size() < 12000; ++sentence) {
        const int length = 6 + sentence % 7;
        for (int i = 0; i < length; ++i) {
            x = x * 1103515245u + 12345u;
            std::string word = words[(x >> 16) % std::size(words)];
            if (i == 0) word[0] = static_cast<char>(word[0] - 32);
            text += word;
            text += i + 1 < length ? " " : ". ";
        }
    }
    return text;
}

TEST(Install, InstalledProgramFindsDictionariesAndRoundTripsText) {
    if (std::system("command -v cmake >/dev/null 2>&1") != 0) GTEST_SKIP() << "no cmake on PATH";
    Workspace prefix;
    ASSERT_EQ(runShell(prefix.path(), "cmake --install " + shellQuote(KELMO_BUILD_DIR) +
                                          " --prefix " + shellQuote(prefix.path())),
              0)
        << prefix.read("log");
    // The manual page names the version that the usage banner shows.
    EXPECT_NE(prefix.read("share/man/man1/kelmo.1").find("\"kelmo " KELMO_VERSION "\""),
              std::string::npos);
    const std::string program = prefix / "bin/kelmo";
    ASSERT_TRUE(prefix.exists("bin/kelmo"));

    Workspace work;
    const std::string text = englishTextWithoutLineBreaks();
    work.write("story.txt", text);
    ASSERT_EQ(runShell(work.path(), shellQuote(program) + " -0 story.kelmo story.txt"), 0)
        << work.read("log");
    EXPECT_NE(work.read("log").find("(text)"), std::string::npos) << work.read("log");

    const std::string target = work.folder("out");
    ASSERT_EQ(runShell(target, shellQuote(program) + " ../story.kelmo"), 0) << work.read("out/log");
    EXPECT_NE(work.read("out/log").find("extracted"), std::string::npos);
    EXPECT_TRUE(work.read("out/story.txt") == text);
}

// The README's program-only build: configuring with the defaults must not look for GoogleTest or
// Google Benchmark (a package disabled here makes a REQUIRED search for it fail).
TEST(Install, ProgramBuildConfiguresWithoutTestLibraries) {
    Workspace build;
    const std::string command =
        shellQuote(KELMO_CMAKE_COMMAND) + " -S " + shellQuote(KELMO_SOURCE_DIR) + " -B . -G " +
        shellQuote(KELMO_CMAKE_GENERATOR) + " -DCMAKE_BUILD_TYPE=Release" +
        " -DCMAKE_CXX_COMPILER=" + shellQuote(KELMO_CXX_COMPILER) +
        " -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON";
    ASSERT_EQ(runShell(build.path(), command), 0) << build.read("log");
    EXPECT_NE(build.read("CMakeCache.txt").find("KELMO_BUILD_TESTS:BOOL=OFF"), std::string::npos);
}

TEST(Install, ChangelogHasAnEntryForTheVersion) {
    EXPECT_NE(
        readFile(std::string(KELMO_SOURCE_DIR) + "/CHANGELOG.md").find("\n## " KELMO_VERSION " - "),
        std::string::npos);
}

}  // namespace
}  // namespace kelmo::test
