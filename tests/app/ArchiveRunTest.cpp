// The archive runs end to end: creating archives, extracting and comparing their files, and the
// messages and exit status of each failure.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/ArchiveTestSupport.h"

namespace kelmo::test {
namespace {

const char progress16384[] = "     16384 \b\b\b\b\b\b\b\b\b\b\b";

TEST(ArchiveRun, ArchiveOfNoFiles) {
    // An empty first input line: the level line, 0x1A and the coder's one final byte, then the
    // padding and a trailer of no files (4 + 12 + 24 bytes).
    Workspace work;
    const ProgramResult result = work.run({"a.kelmo"}, "\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(
        result.out.rfind("Enter names of files to compress, followed by blank line\n0 -> 52\n", 0),
        0u)
        << result.out;
    const std::string archive = work.read("a.kelmo");
    ASSERT_EQ(archive.size(), 52u);
    EXPECT_EQ(withoutTrailer(archive).size(), 12u);
    EXPECT_EQ(archive.substr(0, 11), "kelmo -4\r\n\x1A");

    const ProgramResult read = work.run({"a.kelmo"});
    EXPECT_EQ(read.status, 0);
    EXPECT_EQ(read.out.rfind("52 -> 0\n", 0), 0u) << read.out;
}

TEST(ArchiveRun, FilesRoundTripThroughExtractionAndComparison) {
    Workspace work;
    const struct {
        std::string name;
        std::string bytes;
    } files[] = {
        {"one.bin", binary(1000, 1)},       {"empty", ""},  {"sub/deeper/two.bin", binary(3000, 2)},
        {"tab\tname", "a name with a TAB"}, {"small", "x"},
    };
    std::vector<std::string> args = {"../a.kelmo"};
    const std::string source = work.folder("source");
    for (const auto& f : files) {
        work.write("source/" + f.name, f.bytes);
        args.push_back(f.name);
    }
    const ProgramResult made = runKelmo(args, source);
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.err, "");
    const std::string archive = work.read("a.kelmo");
    const std::vector<std::string> expectedTable = {
        "1000\tone.bin", "0\tempty", "3000\tsub/deeper/two.bin", "17\ttab\tname", "1\tsmall"};
    EXPECT_EQ(tableLines(archive), expectedTable);
    EXPECT_NE(made.out.find("1000\tone.bin: "), std::string::npos);
    // The statistics line: the bits per byte follow when the run took at least a millisecond.
    const std::string statistics = "4018 -> " + std::to_string(archive.size());
    const size_t at = made.out.find(statistics);
    ASSERT_NE(at, std::string::npos) << made.out;
    char bitsPerByte[48];
    std::snprintf(bitsPerByte, sizeof bitsPerByte, " (%1.4f bpc) in ",
                  static_cast<double>(archive.size()) * 8.0 / 4018);
    const std::string rest = made.out.substr(at + statistics.size());
    EXPECT_TRUE(rest.rfind('\n', 0) == 0 || rest.rfind(bitsPerByte, 0) == 0) << rest;

    // Compare against the originals.
    const ProgramResult compared = runKelmo({"../a.kelmo"}, source);
    ASSERT_EQ(compared.status, 0) << compared.err;
    EXPECT_EQ(countOf(compared.out, "identical  \n"), 5) << compared.out;

    // Extract into an empty folder: parent folders are made as needed.
    const std::string target = work.folder("target");
    const ProgramResult extracted = runKelmo({"../a.kelmo"}, target);
    ASSERT_EQ(extracted.status, 0) << extracted.err;
    EXPECT_EQ(countOf(extracted.out, "extracted  \n"), 5) << extracted.out;
    for (const auto& f : files) {
        EXPECT_TRUE(work.exists("target/" + f.name)) << f.name;
        EXPECT_EQ(work.read("target/" + f.name), f.bytes) << f.name;
    }
    EXPECT_NE(extracted.out.find(std::to_string(archive.size()) + " -> 4018"), std::string::npos);
}

TEST(ArchiveRun, NamesFromStandardInput) {
    const struct {
        std::string input;
        std::vector<std::string> table;
    } cases[] = {
        {"a\nb\n\nc\n", {"1\ta", "2\tb"}},          // an empty line ends the names
        {"a\r\nb\r\n\r\nc\r\n", {"1\ta", "2\tb"}},  // carriage returns are dropped
        {"a\nb", {"1\ta"}},                         // a last line without a line feed is unused
        {"a\nb\x1A\nc\n", {"1\ta"}},                // so is one ended by 0x1A
        {"", {}},
    };
    for (const auto& c : cases) {
        Workspace work;
        work.write("a", "A");
        work.write("b", "BB");
        work.write("c", "CCC");
        const ProgramResult result = work.run({"x.kelmo"}, c.input);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out.rfind("Enter names of files to compress, followed by blank line\n", 0),
                  0u);
        EXPECT_EQ(tableLines(work.read("x.kelmo")), c.table) << c.input;
    }
}

TEST(ArchiveRun, NamesThatCannotBeStoredAreLeftOut) {
    Workspace work;
    work.write("good", "kept");
    work.write("line\nfeed", "1");
    work.write("carriage\rreturn", "2");
    work.write("end\x1Aof", "3");
    work.folder("folder");
    const ProgramResult result = work.run(
        {"a.kelmo", "missing", "line\nfeed", "good", "carriage\rreturn", "end\x1Aof", "folder"});
    // The archive holds what could be stored; the status says that not everything was.
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("missing: No such file or directory\n"), std::string::npos);
    EXPECT_NE(result.err.find("folder: not a regular file, skipped\n"), std::string::npos);
    EXPECT_EQ(countOf(result.err, "cannot be stored, skipped\n"), 3) << result.err;
    EXPECT_EQ(tableLines(work.read("a.kelmo")), std::vector<std::string>{"4\tgood"});
}

TEST(ArchiveRun, LongNamesUpToTheLineLimit) {
    // A table line holds at most 511 characters: "1", a TAB and a name of 509 fits, 510 not.
    Workspace work;
    const std::string folders = std::string(250, 'd') + "/" + std::string(250, 'e') + "/";
    const std::string fits = folders + std::string(7, 'f');
    const std::string tooLong = folders + std::string(8, 'g');
    work.write("src/" + fits, "1");
    work.write("src/" + tooLong, "2");
    const ProgramResult made = runKelmo({"../a.kelmo", tooLong, fits}, work / "src/");
    EXPECT_EQ(made.status, 1);
    EXPECT_EQ(made.err, tooLong + ": name too long to be stored, skipped\n");
    EXPECT_EQ(tableLines(work.read("a.kelmo")), std::vector<std::string>{"1\t" + fits});
    const ProgramResult extracted = runKelmo({"../a.kelmo"}, work.folder("t"));
    EXPECT_EQ(extracted.status, 0) << extracted.err;
    EXPECT_EQ(work.read("t/" + fits), "1");
}

TEST(ArchiveRun, TableIsSortedByKind) {
    // Executables (kind 1) come before files of kind 0; equal kinds keep the order given.
    Workspace work;
    work.write("first.bin", binary(100, 3));
    work.write("program.exe", "MZ" + binary(100, 4));
    work.write("second.bin", binary(100, 5));
    work.write("other.tar", "MZ" + binary(50, 6));  // "MZ" wins over the excluded extension
    const ProgramResult result =
        work.run({"a.kelmo", "first.bin", "program.exe", "second.bin", "other.tar"});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::vector<std::string> expected = {"102\tprogram.exe", "52\tother.tar",
                                               "100\tfirst.bin", "100\tsecond.bin"};
    EXPECT_EQ(tableLines(work.read("a.kelmo")), expected);
    const std::string target = work.folder("target");
    const ProgramResult extracted = runKelmo({"../a.kelmo"}, target);
    EXPECT_EQ(countOf(extracted.out, "extracted  \n"), 4) << extracted.out;
    for (const char* name : {"first.bin", "program.exe", "second.bin", "other.tar"}) {
        EXPECT_EQ(work.read(std::string("target/") + name), work.read(name)) << name;
    }
}

TEST(ArchiveRun, EachFileIsDetectedAgainWhenItIsCoded) {
    // While the names are sorted no dictionary has been loaded, so the capital \xDC of
    // "\xDCBER" is not lowered, the bytes hit no dictionary word and caps.bin is of kind 0.
    // Coding the German story first loads its dictionary, whose capitals lower \xDC; detected
    // again, caps.bin is binary text, and it keeps its place in the table.
    Workspace work;
    std::string story;
    while (story.size() < 6000) story += "ich bin f\xFCr das nicht ";
    std::string caps;
    while (caps.size() < 3000)
        caps +=
            "\xDC"
            "BER ";
    work.write("story.txt", story);
    work.write("caps.bin", caps);
    const ProgramResult result = work.run({"a.kelmo", "caps.bin", "story.txt"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(countOf(result.out, "(text)"), 1) << result.out;
    EXPECT_EQ(countOf(result.out, "(binary+text)"), 1) << result.out;
    const std::vector<std::string> expected = {std::to_string(story.size()) + "\tstory.txt",
                                               std::to_string(caps.size()) + "\tcaps.bin"};
    EXPECT_EQ(tableLines(work.read("a.kelmo")), expected);
    const std::string target = work.folder("target");
    const ProgramResult extracted = runKelmo({"../a.kelmo"}, target);
    EXPECT_EQ(work.read("target/caps.bin"), caps);
    EXPECT_EQ(work.read("target/story.txt"), story);
}

TEST(ArchiveRun, ComparisonReportsTheFirstDifference) {
    const struct {
        std::string onDisk;
        std::string message;
    } cases[] = {
        {"hello world", "identical  \n"},
        {"hello", "differ at 5: file=-1 archive=32\n"},
        {"hello world!", "file is longer\n"},
        {"hellO wOrld", "differ at 4: file=79 archive=111\n"},
        {"", "differ at 0: file=-1 archive=104\n"},
    };
    for (const auto& c : cases) {
        Workspace work;
        work.write("f", "hello world");
        work.write("g", "after");
        ASSERT_EQ(work.run({"a.kelmo", "f", "g"}).status, 0);
        work.write("f", c.onDisk);
        const ProgramResult result = work.run({"a.kelmo"});
        EXPECT_EQ(result.status, 0);
        EXPECT_NE(result.out.find("11\tf: " + c.message), std::string::npos) << result.out;
        EXPECT_LE(countOf(result.out, "differ at"), 1) << result.out;
        // The file behind it still decodes right.
        EXPECT_NE(result.out.find("5\tg: identical  \n"), std::string::npos) << result.out;
    }
}

TEST(ArchiveRun, ExistingArchiveWithNamesIgnoresTheNames) {
    Workspace work;
    work.write("f", "content");
    ASSERT_EQ(work.run({"a.kelmo", "f"}).status, 0);
    const ProgramResult result = work.run({"a.kelmo", "other", "names"});
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.out.find("7\tf: identical  \nNo more files to extract\n"), std::string::npos)
        << result.out;
    EXPECT_EQ(countOf(work.run({"a.kelmo"}).out, "No more files"), 0);
}

TEST(ArchiveRun, ProgressCounterEvery16384Bytes) {
    // The compress side counts the bytes it codes: for an executable the transformed stream of
    // n + 8 bytes. Extraction and comparison count the file's own bytes. The console shows the
    // table line, the filter's message, the counters, then the file's line.
    const std::string counter = progress16384;
    const struct {
        std::string bytes;
        int codedCounters;
        int fileCounters;
        std::string console;  // before the file's line
    } cases[] = {
        {binary(16384, 7), 0, 0, "16384\tf: "},
        {binary(16385, 7), 1, 1, "16385\tf: " + counter},
        {"MZ" + binary(16378, 9), 1, 0, "16380\tf: -> 16388 (x86) " + counter},
        {"1", 0, 0, "1\tf: "},
    };
    for (const auto& c : cases) {
        const size_t size = c.bytes.size();
        Workspace work;
        work.write("f", c.bytes);
        const ProgramResult made = work.run({"-0", "a.kelmo", "f"});
        ASSERT_EQ(made.status, 0);
        EXPECT_EQ(countOf(made.out, "\b\b\b\b\b\b\b\b\b\b\b"), c.codedCounters) << size;
        if (c.codedCounters > 0) {
            EXPECT_NE(made.out.find(progress16384), std::string::npos);
        }
        // The file's line ends with the archive bytes written while it was coded: all of the
        // body but the final byte, at least four columns wide.
        const std::string archive = withoutTrailer(work.read("a.kelmo"));
        char fileLine[32];
        std::snprintf(fileLine, sizeof fileLine, " -> %4d   \n",
                      static_cast<int>(archive.size() - archiveHeader(archive).size() - 2));
        EXPECT_NE(made.out.find(c.console + fileLine), std::string::npos) << made.out;

        const std::string target = work.folder("t");
        const ProgramResult extracted = runKelmo({"../a.kelmo"}, target);
        EXPECT_EQ(countOf(extracted.out, "\b\b\b\b\b\b\b\b\b\b\b"), c.fileCounters) << size;
        EXPECT_EQ(work.read("t/f"), c.bytes) << size;
        const ProgramResult compared = work.run({"a.kelmo"});
        EXPECT_EQ(countOf(compared.out, "\b\b\b\b\b\b\b\b\b\b\b"), c.fileCounters) << size;
        EXPECT_EQ(countOf(compared.out, "identical  \n"), 1);
    }
}

TEST(ArchiveRun, FileShorterThanItsSizeEndsTheRun) {
    // Kernel attribute files are regular files that claim 4096 bytes and hold a few: the bytes
    // the table promises cannot all be read, which must not pass as a stored file.
    std::string shortFile;
    for (const char* path : {"/sys/devices/system/cpu/online", "/sys/kernel/profiling",
                             "/sys/kernel/mm/transparent_hugepage/enabled"}) {
        struct stat info;
        if (stat(path, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
            readFile(path).size() < static_cast<size_t>(info.st_size)) {
            shortFile = path;
            break;
        }
    }
    if (shortFile.empty()) GTEST_SKIP() << "no file shorter than its size";
    Workspace work;
    const ProgramResult result = work.run({"a.kelmo", shortFile});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "kelmo: removing leading '/' from names\n" + shortFile +
                              ": file ended before its stored size\n");
    EXPECT_FALSE(work.exists("a.kelmo"));
}

TEST(ArchiveRun, NotAKelmoFile) {
    const std::string cases[] = {"",
                                 "hello\r\n\x1A",
                                 "kelmo\r\n\x1A",
                                 "kelmo 4\r\n\x1A",
                                 "kelmo -\r\n\x1A",
                                 "kelmo -x\r\n\x1A",
                                 "kelmo -4"};
    for (const std::string& bytes : cases) {
        Workspace work;
        work.write("a.kelmo", bytes);
        const ProgramResult result = work.run({"a.kelmo"});
        EXPECT_EQ(result.status, 1) << bytes;
        EXPECT_EQ(result.err, "a.kelmo: not a kelmo file\n") << bytes;
        EXPECT_GT(exitLineMemory(result.out), 0) << bytes;
    }
}

TEST(ArchiveRun, ArchiveWithoutEndOfHeaderIsIncomplete) {
    Workspace work;
    work.write("a.kelmo", "kelmo -4\r\n5\tname\r\n");
    const ProgramResult result = work.run({"a.kelmo"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "Archive a.kelmo is incomplete\n");
    EXPECT_GT(exitLineMemory(result.out), 0);
}

TEST(ArchiveRun, TotalOf2GigabytesIsRefused) {
    // Sparse files: the sizes count, the disk holds nothing.
    Workspace work;
    work.write("small", "abc");
    work.write("big", "");
    ASSERT_EQ(truncate((work / "big").c_str(), 2147483645), 0);
    const ProgramResult result = work.run({"a.kelmo", "small", "big"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "File sizes must total less than 2 gigabytes\n");
    // The archive begun is removed, so the next run starts afresh.
    EXPECT_FALSE(work.exists("a.kelmo"));
    std::remove((work / "big").c_str());
    EXPECT_EQ(work.run({"a.kelmo", "small"}).status, 0);
}

TEST(ArchiveRun, NamesThatCouldNotBeExtractedAreMadeRelativeOrRefused) {
    // An absolute name is stored without its leading slashes (said once), so that it extracts
    // inside the folder; a name with ".." could never be extracted, so it is not stored, nor
    // one that starts with "\\", which extraction takes for absolute. A "\\" inside a name is
    // stored as it is and extracted as a folder separator.
    Workspace work;
    const std::string inner = work.folder("a/b");
    work.write("outside.txt", "outside");
    work.write("absolute.txt", "absolute");
    work.write("a/b/plain", "plain");
    work.write("a/b/in\\side", "side");
    work.write("a/b/\\lead", "lead");
    const std::string absolute = work / "absolute.txt";
    const ProgramResult made = runKelmo({"../arc.kelmo", "../../outside.txt", absolute, "plain",
                                         "//" + absolute, "in\\side", "\\lead", "/", ""},
                                        inner);
    EXPECT_EQ(made.status, 1);
    EXPECT_EQ(made.err,
              "../../outside.txt: a name with a \"..\" component could never be extracted, "
              "skipped\nkelmo: removing leading '/' from names\n"
              "\\lead: a name that starts with \"\\\" could never be extracted, skipped\n"
              "/: not a regular file, skipped\nNo such file or directory\n");
    const std::string stored = absolute.substr(1);
    EXPECT_EQ(
        tableLines(work.read("a/arc.kelmo")),
        (std::vector<std::string>{"8\t" + stored, "5\tplain", "8\t" + stored, "4\tin\\side"}));

    const std::string target = work.folder("a/c");
    const ProgramResult extracted = runKelmo({"../arc.kelmo"}, target);
    EXPECT_EQ(extracted.status, 0) << extracted.err;
    EXPECT_EQ(work.read("a/c/" + stored), "absolute");
    EXPECT_EQ(work.read("a/c/plain"), "plain");
    EXPECT_EQ(work.read("a/c/in/side"), "side");
    // The second copy under the same name is compared with the first.
    EXPECT_EQ(countOf(extracted.out, "identical  \n"), 1) << extracted.out;
}

TEST(ArchiveRun, ExtractionCreatesOnlyNewFiles) {
    Workspace work;
    work.write("src/one", "1111");
    work.write("src/dir/two", "2222");
    work.write("src/three", "3333");
    ASSERT_EQ(runKelmo({"../a.kelmo", "one", "dir/two", "three"}, work / "src/").status, 0);

    // "one" is a dangling link: it cannot be opened for comparing, and extracting must not
    // follow it. A file where the folder "dir" should be makes "dir/two" impossible to create.
    // Both are skipped and "three" behind them still extracts; the run ends with status 1.
    const std::string target = work.folder("t");
    ASSERT_EQ(symlink((work / "victim").c_str(), (target + "one").c_str()), 0);
    work.write("t/dir", "not a folder");
    const ProgramResult result = runKelmo({"../a.kelmo"}, target);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "one: File exists\ndir/two: Not a directory\n");
    EXPECT_FALSE(work.exists("victim"));
    EXPECT_EQ(work.read("t/dir"), "not a folder");
    EXPECT_NE(result.out.find("4\tone: skipped    \n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("4\tdir/two: skipped    \n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("4\tthree: extracted  \n"), std::string::npos) << result.out;
    EXPECT_EQ(work.read("t/three"), "3333");
}

TEST(ArchiveRun, ExistingUnreadableArchiveIsNotReplaced) {
    Workspace work;
    work.write("f", "data");
    ASSERT_EQ(symlink((work / "elsewhere").c_str(), (work / "a.kelmo").c_str()), 0);
    const ProgramResult result = work.run({"a.kelmo", "f"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "a.kelmo: File exists\n");
    EXPECT_FALSE(work.exists("elsewhere"));
}

TEST(ArchiveRun, FailedWritesEndTheRun) {
    // A file size limit of 2048 bytes makes every write past it fail.
    const std::string limit = "trap '' XFSZ; ulimit -f 4;";
    Workspace work;
    work.write("big", binary(6000, 8));
    const ProgramResult made = work.run({"a.kelmo", "big"}, "", limit);
    EXPECT_EQ(made.status, 1);
    EXPECT_EQ(made.err, "a.kelmo: File too large\n");
    // The half-written archive is gone, so the next run creates it again.
    EXPECT_FALSE(work.exists("a.kelmo"));

    std::remove((work / "a.kelmo").c_str());
    ASSERT_EQ(work.run({"a.kelmo", "big"}).status, 0);
    const std::string target = work.folder("t");
    const ProgramResult extracted = runKelmo({"../a.kelmo"}, target, "", limit);
    EXPECT_EQ(extracted.status, 1);
    EXPECT_EQ(extracted.err, "big: File too large\n");
    EXPECT_EQ(countOf(extracted.out, "extracted"), 0);
}

}  // namespace
}  // namespace kelmo::test
