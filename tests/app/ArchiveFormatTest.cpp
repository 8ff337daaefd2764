// The archive header: the writers' exact bytes, the line reader's rules and the table line
// parser.

#include "app/ArchiveFormat.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "model/CodingState.h"

namespace kelmo {
namespace {

// Checks the header of an archive from both sides: the bytes its writers produce, and what the
// line reader, the table line parser and the level reader make of given input. The reading tests
// loop over tables of cases, and those that need a stream put the input in a temporary file and
// read it through a LineBuffer.
TEST(ArchiveFormat, HeaderBytes) {
    std::FILE* file = std::tmpfile();
    writeLevelLine(file, '4');
    writeTableLine(file, 152089, "alice29.txt");
    writeTableLine(file, 0, "a\tb");
    writeEndOfHeader(file);
    EXPECT_EQ(test::contentsOf(file), "kelmo -4\r\n152089\talice29.txt\r\n0\ta\tb\r\n\x1A");
    std::fclose(file);
}

TEST(ArchiveFormat, LineReader) {
    // 511 characters are the most one line can return. Of 1022, the first 511 come back, the 512th
    // is lost and 510 form the next line. A carriage return after 511 is not counted as the 512th,
    // or an empty line would follow.
    const std::string long511(511, 'x');
    const struct {
        std::string input;
        std::vector<std::string> lines;  // the lines before the reader reports no line
    } cases[] = {
        {"", {}},
        {"abc", {}},  // the end of input drops a line without its line feed
        {"abc\n", {"abc"}},
        {"a\r\nb\rc\n\n", {"a", "bc", ""}},
        {"abc\x1A"
         "def\n",
         {}},
        {"abc\ndef\x1A\n", {"abc"}},
        {long511 + "\n", {long511}},
        {long511 + "\r\n", {long511}},
        {long511 + "yz\n", {long511, "z"}},  // the 512th character is lost
        {long511 + long511 + "\n", {long511, std::string(510, 'x')}},
    };
    for (const auto& c : cases) {
        std::FILE* file = test::fileWith(c.input);
        LineBuffer buffer;
        std::vector<std::string> lines;
        while (const char* line = readLine(file, buffer)) lines.emplace_back(line);
        EXPECT_EQ(lines, c.lines) << c.input.substr(0, 20);
        std::fclose(file);
    }
}

// The number may have blanks and a sign before it and ends at the first other character; without
// digits it is 0, and a huge one is held at INT64_MAX / 2. The name is everything after the first
// TAB, later TABs included.
TEST(ArchiveFormat, TableLineParsing) {
    const struct {
        std::string line;
        int64_t size;
        std::string name;
    } cases[] = {
        {"12\tname", 12, "name"},
        {"-1\tError: over 2 GB", -1, "Error: over 2 GB"},
        {"5\tname\twith\ttabs", 5, "name\twith\ttabs"},
        {"  +7x\tname", 7, "name"},
        {"noNumber\tname", 0, "name"},
        {"42", 42, ""},
        {"", 0, ""},
        {"99999999999999999999999\tbig", INT64_MAX / 2, "big"},
    };
    for (const auto& c : cases) {
        const TableLine parsed = parseTableLine(c.line.c_str());
        EXPECT_EQ(parsed.size, c.size) << c.line;
        EXPECT_EQ(std::string(parsed.name), c.name) << c.line;
    }
}

// The level is the last character of the line, not the one behind the dash, hence '9' in the third
// case. The memory unit is 65536 << level: level 7 gives 65536 * 128 = 8388608, and a history of
// eight times that.
TEST(ArchiveFormat, LevelLineGivesTheHistorySize) {
    const struct {
        std::string line;
        char level;
        int32_t memoryUnit;
    } cases[] = {{"kelmo -7\r\n", '7', 8388608},
                 {"kelmo -0\r\n", '0', 65536},
                 {"kelmo -4 and more 9\r\n", '9', 33554432}};
    for (const auto& c : cases) {
        std::FILE* file = test::fileWith(c.line + "\x1A");
        LineBuffer buffer;
        const char level = readLevelLine(file, "a.kelmo", buffer);
        EXPECT_EQ(level, c.level);
        CodingState state;
        state.setLevel(level - '0');
        EXPECT_EQ(state.memoryUnit, c.memoryUnit);
        EXPECT_EQ(state.historySize(), 8 * c.memoryUnit);
        std::fclose(file);
    }
}

}  // namespace
}  // namespace kelmo
