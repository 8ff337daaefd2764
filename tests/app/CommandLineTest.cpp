// The command line end to end: usage text, option rules and levels, and the exit line that ends
// every run.

#include <gtest/gtest.h>

#include "app/ArchiveTestSupport.h"

namespace kelmo::test {
namespace {

const char usageLines[] =
    "\n"
    "To compress: kelmo [-option] archive files...  (archive will be created)\n"
    "Or (Windows): dir/b | kelmo archive  (file names read from input)\n"
    "To decompress/compare: kelmo archive [files...] (defaults to stored names)\n"
    "To view contents: more < archive\n"
    "\n"
    "Options are -0 (fast, 18MB) to -9 (slow, 4GB memory, best compr.), default: -4\n"
    "You can't add/extract single files.  Max total file size is 2GB\n";

// The charge of the tables built at start-up: the random generator, log2Table, stretchTable.
constexpr int64_t startUpMemory = 320 + 65600 + 8256;

TEST(CommandLine, UsageAndBadOptions) {
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{}, 0, ""},
        {{"-5"}, 0, ""},  // an option without an archive name
        {{"-x"}, 1, "Bad option -x (use -0 to -9)\n"},
        {{"-x", "a.kelmo", "file"}, 1, "Bad option -x (use -0 to -9)\n"},
        {{"-", "a.kelmo"}, 1, "Bad option -  (use -0 to -9)\n"},
        {{"-\t", "a.kelmo"}, 1, "Bad option -  (use -0 to -9)\n"},
        {{"--", "a.kelmo"}, 1, "Bad option -- (use -0 to -9)\n"},
    };
    for (const auto& c : cases) {
        Workspace work;
        const ProgramResult result = work.run(c.args);
        const std::string label = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(result.status, c.status) << label;
        EXPECT_EQ(result.err, c.err) << label;
        EXPECT_EQ(exitLineMemory(result.out), startUpMemory) << label << "\n" << result.out;
        if (c.status == 0) {
            EXPECT_EQ(result.out.rfind("kelmo ", 0), 0u) << result.out;
            EXPECT_NE(result.out.find("\nkelmo is free software under the MIT licence.\n" +
                                      std::string(usageLines) + "Time "),
                      std::string::npos)
                << result.out;
        }
        EXPECT_FALSE(work.exists("a.kelmo")) << label;
    }
}

TEST(CommandLine, LevelDigitSetsTheHistorySize) {
    // An archive of no files at each level codes nothing, so the memory is the start-up charge
    // and the history of 8 x 65536 x 2^d bytes (plus 64), also when the archive is read back,
    // where the option is ignored.
    for (int level = 0; level <= 9; ++level) {
        Workspace work;
        const std::string digit(1, static_cast<char>('0' + level));
        const ProgramResult made = work.run({"-" + digit, "a.kelmo"}, "\n");
        ASSERT_EQ(made.status, 0) << made.err;
        EXPECT_EQ(work.read("a.kelmo").substr(0, 10), "kelmo -" + digit + "\r\n");
        const int64_t history = (int64_t{8} * 65536 << level) + 64;
        EXPECT_EQ(exitLineMemory(made.out), startUpMemory + history) << made.out;
        const ProgramResult read = work.run({"-0", "a.kelmo"});
        ASSERT_EQ(read.status, 0) << read.err;
        EXPECT_EQ(exitLineMemory(read.out), startUpMemory + history) << read.out;
    }
}

TEST(CommandLine, DefaultLevelIsFour) {
    Workspace work;
    ASSERT_EQ(work.run({"a.kelmo"}, "\n").status, 0);
    EXPECT_EQ(work.read("a.kelmo").substr(0, 10), "kelmo -4\r\n");
}

}  // namespace
}  // namespace kelmo::test
