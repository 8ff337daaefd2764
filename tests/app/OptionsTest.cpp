// The long options on the built program: help, version, listing, extraction into a folder, the
// combinations refused, and the two warnings of everyday use.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/ArchiveTestSupport.h"

namespace kelmo::test {
namespace {

TEST(Options, HelpAndVersion) {
    Workspace work;
    for (const char* option : {"--help", "-h"}) {
        const ProgramResult help = work.run({option});
        EXPECT_EQ(help.status, 0) << option;
        EXPECT_EQ(help.err, "") << option;
        EXPECT_EQ(help.out.rfind("kelmo " KELMO_VERSION " file compressor and archiver\n", 0), 0u);
        EXPECT_NE(help.out.find("kelmo --to DIR ARCHIVE"), std::string::npos) << help.out;
        EXPECT_NE(help.out.find("the names after it are ignored"), std::string::npos);
        // Only the text: no exit line behind it.
        EXPECT_EQ(exitLineMemory(help.out), -1) << help.out;
    }
    // Help wins over everything else on the line, also over an archive that does not exist.
    EXPECT_EQ(work.run({"--list", "--help", "a.kelmo"}).status, 0);
    EXPECT_FALSE(work.exists("a.kelmo"));

    const ProgramResult version = work.run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("kelmo " KELMO_VERSION "\n", 0), 0u) << version.out;
    EXPECT_NE(version.out.find("MIT licence"), std::string::npos);
}

TEST(Options, RefusedCombinationsAndUnknownOptions) {
    Workspace work;
    work.write("f", "data");
    ASSERT_EQ(work.run({"-0", "a.kelmo", "f"}).status, 0);
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"--to", "x", "--test", "a.kelmo"},
         "--test writes nothing: it cannot be combined with --to\n"},
        {{"--list", "--to", "x", "a.kelmo"},
         "--list writes nothing: it cannot be combined with --to\n"},
        {{"--list", "--test", "a.kelmo"}, "--list and --test cannot be combined\n"},
        {{"--list", "a.kelmo", "f"}, "--list takes the archive name only: kelmo --list ARCHIVE\n"},
        {{"--test"}, "--test takes the archive name only: kelmo --test ARCHIVE\n"},
        {{"--list", "-4", "a.kelmo"}, "--list takes the archive name only: kelmo --list ARCHIVE\n"},
        {{"--to"}, "Option --to needs a folder: kelmo --to DIR ARCHIVE\n"},
        {{"--to="}, "Option --to needs a folder: kelmo --to DIR ARCHIVE\n"},
        {{"--threads=3", "a.kelmo"},
         "Option --threads takes 1 or 2: kelmo --threads=1 ARCHIVE ...\n"},
        {{"--threads=", "b.kelmo", "f"},
         "Option --threads takes 1 or 2: kelmo --threads=1 ARCHIVE ...\n"},
        // An unknown long option is a bad option, as every option but a digit always was.
        {{"--lst", "a.kelmo"}, "Bad option -- (use -0 to -9)\n"},
        {{"--to", "x", "--frobnicate", "a.kelmo"}, "Bad option -- (use -0 to -9)\n"},
        // --to only extracts: an archive that does not exist is not created.
        {{"--to", "x", "new.kelmo", "f"}, "new.kelmo: No such file or directory\n"},
        {{"--test", "new.kelmo"}, "new.kelmo: No such file or directory\n"},
    };
    for (const auto& c : cases) {
        const ProgramResult result = work.run(c.args);
        EXPECT_EQ(result.status, 1) << c.args[0] << " " << c.args.back();
        EXPECT_EQ(result.err, c.err) << c.args[0] << " " << c.args.back();
    }
    EXPECT_FALSE(work.exists("x"));
    EXPECT_FALSE(work.exists("new.kelmo"));
}

TEST(Options, ListReadsTheHeaderAndTheTrailer) {
    Workspace work;
    work.write("notes.txt", "some notes\n");
    work.write("sub/data.bin", std::string(300, '\x07'));
    ASSERT_EQ(chmod((work / "sub/data.bin").c_str(), 0640), 0);
    const struct timespec times[2] = {{0, UTIME_NOW}, {1700000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (work / "notes.txt").c_str(), times, 0), 0);
    ASSERT_EQ(utimensat(AT_FDCWD, (work / "sub/data.bin").c_str(), times, 0), 0);
    ASSERT_EQ(work.run({"-2", "a.kelmo", "notes.txt", "sub/data.bin"}).status, 0);
    const ProgramResult listed = work.run({"--list", "a.kelmo"}, "", "TZ=UTC; export TZ;");
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out,
              "Archive a.kelmo: level 2, with checksums\n"
              "      size  mode  modified             name\n"
              "        11  0644  2023-11-14 22:13:20  notes.txt\n"
              "       300  0640  2023-11-14 22:13:20  sub/data.bin\n"
              "2 files, 311 bytes\n");

    // An archive of 0.1.0: sizes and names only.
    work.write("old.kelmo", readFile(goldenFolder + "archives/harbour.txt.4.kelmo"));
    const ProgramResult old = work.run({"--list", "old.kelmo"});
    EXPECT_EQ(old.status, 0);
    EXPECT_EQ(old.out,
              "Archive old.kelmo: level 4, without checksums\n"
              "      size  mode  modified             name\n"
              "      3093     -  -                    harbour.txt\n"
              "1 file, 3093 bytes\n");
    EXPECT_EQ(work.run({"--list", "none.kelmo"}).err, "none.kelmo: No such file or directory\n");
}

TEST(Options, ExtractionIntoAFolder) {
    Workspace work;
    work.write("src/one.txt", "one");
    work.write("src/deep/two.bin", std::string(500, '\x02'));
    ASSERT_EQ(runKelmo({"../a.kelmo", "one.txt", "deep/two.bin"}, work / "src/").status, 0);

    // A new folder, several levels deep, is created.
    const ProgramResult fresh = work.run({"--to", "out/new", "a.kelmo"});
    EXPECT_EQ(fresh.status, 0) << fresh.err;
    EXPECT_EQ(work.read("out/new/one.txt"), "one");
    EXPECT_EQ(work.read("out/new/deep/two.bin"), std::string(500, '\x02'));
    EXPECT_FALSE(work.exists("one.txt"));

    // In an existing folder the files there are compared, never replaced.
    work.write("old/one.txt", "ONE");
    const ProgramResult existing = work.run({"--to=old", "a.kelmo"});
    EXPECT_EQ(existing.status, 0) << existing.err;
    EXPECT_NE(existing.out.find("3\tone.txt: differ at 0: file=79 archive=111\n"),
              std::string::npos)
        << existing.out;
    EXPECT_EQ(work.read("old/one.txt"), "ONE");
    EXPECT_EQ(work.read("old/deep/two.bin"), std::string(500, '\x02'));

    // The safety rules hold inside the folder: a link there is not followed, and unsafe
    // stored names are skipped.
    work.folder("outside");
    work.folder("linked");
    ASSERT_EQ(symlink("../outside", (work / "linked/deep").c_str()), 0);
    const ProgramResult linked = work.run({"--to", "linked", "a.kelmo"});
    EXPECT_EQ(linked.status, 1);
    EXPECT_EQ(linked.err, "deep/two.bin: the path passes through a symbolic link, skipped\n");
    EXPECT_FALSE(work.exists("outside/two.bin"));
    EXPECT_EQ(work.read("linked/one.txt"), "one");

    work.write("unsafe.kelmo",
               readFile(std::string(KELMO_SOURCE_DIR) + "/tests/files/bad-dotdot-name.kelmo"));
    const ProgramResult unsafe = work.run({"--to", "u/v", "unsafe.kelmo"});
    EXPECT_EQ(unsafe.status, 1);
    EXPECT_EQ(unsafe.err, "../good-gradient.bmp: unsafe file name, skipped\n");
    EXPECT_FALSE(work.exists("u/good-gradient.bmp"));
    EXPECT_TRUE(work.exists("u/v/good-small.jpg"));
}

TEST(Options, WarningsOfEverydayUse) {
    Workspace work;
    work.write("f", "data");
    ASSERT_EQ(work.run({"-0", "a.kelmo", "f"}).status, 0);
    // Names after an existing archive are not added: said once, and the run compares.
    const ProgramResult ignored = work.run({"a.kelmo", "newfile"});
    EXPECT_EQ(ignored.status, 0);
    EXPECT_EQ(ignored.err,
              "a.kelmo exists: the names after it are ignored (an archive is never added to)\n");
    EXPECT_NE(ignored.out.find("identical  \nNo more files to extract\n"), std::string::npos);

    // A bare copy of the program finds no dictionaries and says where it looked.
    const std::string bare = work.folder("bin") + "kelmo";
    ASSERT_EQ(std::system(("cp " + shellQuote(KELMO_BINARY) + " " + shellQuote(bare)).c_str()), 0);
    const std::string command = "cd " + shellQuote(work.path()) + " && " + shellQuote(bare) +
                                " -0 c.kelmo f >/dev/null 2>bare.err";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(work.read("bare.err"),
              "kelmo: no dictionary folder found (looked in " + work.path() + "bin/Lexomat/ and " +
                  work.path() +
                  "bin/../share/kelmo/Lexomat/): texts are coded without the word "
                  "transform\n");
    // With its dictionaries beside it, nothing is said.
    EXPECT_EQ(work.run({"-0", "b.kelmo", "f"}).err, "");
}

}  // namespace
}  // namespace kelmo::test
