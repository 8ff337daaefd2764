// The runs that a user must be able to trust: what extraction restores beside the bytes, damage
// found by the checksums, and the inputs and folders that must neither hang a run nor lead it
// outside its folder.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "app/ArchiveTestSupport.h"

namespace kelmo::test {
namespace {

TEST(IntegrityRun, PermissionBitsAndTimesAreRestored) {
    Workspace work;
    work.write("script", "#!/bin/sh\necho hi\n");
    work.write("data", binary(3000, 1));
    ASSERT_EQ(chmod((work / "script").c_str(), 04751), 0);  // set-user-ID is never restored
    ASSERT_EQ(chmod((work / "data").c_str(), 0600), 0);
    const struct timespec times[2] = {{1000000000, 0}, {978307200, 123456789}};
    ASSERT_EQ(utimensat(AT_FDCWD, (work / "data").c_str(), times, 0), 0);
    ASSERT_EQ(work.run({"-0", "a.kelmo", "script", "data"}).status, 0);

    const ProgramResult extracted = runKelmo({"../a.kelmo"}, work.folder("x"));
    ASSERT_EQ(extracted.status, 0) << extracted.err;
    struct stat script, data;
    ASSERT_EQ(stat((work / "x/script").c_str(), &script), 0);
    ASSERT_EQ(stat((work / "x/data").c_str(), &data), 0);
    EXPECT_EQ(script.st_mode & 07777, 0751u);
    EXPECT_EQ(data.st_mode & 07777, 0600u);
    EXPECT_EQ(data.st_mtim.tv_sec, 978307200);
    EXPECT_EQ(data.st_mtim.tv_nsec, 123456789);
    EXPECT_EQ(work.read("x/data"), work.read("data"));
}

TEST(IntegrityRun, DamageFoundByTheChecksumIsNotADifference) {
    // A byte of the body changed: comparing, extracting and testing all blame the archive, and
    // nothing damaged is left behind.
    Workspace work;
    const std::string original = binary(20000, 2);
    work.write("f", original);
    ASSERT_EQ(work.run({"-0", "a.kelmo", "f"}).status, 0);
    std::string archive = work.read("a.kelmo");
    const size_t body = archive.find('\x1A') + 1;
    archive[body + 9000] = static_cast<char>(archive[body + 9000] ^ 0x04);
    work.write("a.kelmo", archive);

    const ProgramResult compared = work.run({"a.kelmo"});
    EXPECT_EQ(compared.status, 1);
    EXPECT_EQ(compared.err, "f: damaged in the archive (checksum mismatch)\n");
    EXPECT_EQ(countOf(compared.out, "differ at"), 0) << compared.out;
    EXPECT_NE(compared.out.find("damaged    \n"), std::string::npos) << compared.out;

    const ProgramResult extracted = runKelmo({"../a.kelmo"}, work.folder("x"));
    EXPECT_EQ(extracted.status, 1);
    EXPECT_EQ(extracted.err, "f: damaged in the archive (checksum mismatch), removed\n");
    EXPECT_FALSE(work.exists("x/f"));

    const ProgramResult tested = work.run({"--test", "a.kelmo"});
    EXPECT_EQ(tested.status, 1);
    EXPECT_EQ(tested.err, "f: damaged in the archive (checksum mismatch)\n");

    // A file on disk that differs from a sound entry is still a difference, told as before.
    work.write("b", "abcdef");
    ASSERT_EQ(work.run({"-0", "b.kelmo", "b"}).status, 0);
    work.write("b", "abcXef");
    const ProgramResult differs = work.run({"b.kelmo"});
    EXPECT_EQ(differs.status, 0);
    EXPECT_NE(differs.out.find("6\tb: differ at 3: file=88 archive=100\n"), std::string::npos)
        << differs.out;
}

TEST(IntegrityRun, TestModeVerifiesWithoutWriting) {
    Workspace work;
    work.write("one", "first file");
    work.write("two", binary(5000, 3));
    ASSERT_EQ(work.run({"-1", "a.kelmo", "one", "two"}).status, 0);
    std::remove((work / "one").c_str());
    const ProgramResult tested = work.run({"--test", "a.kelmo"});
    EXPECT_EQ(tested.status, 0) << tested.err;
    EXPECT_EQ(countOf(tested.out, "verified   \n"), 2) << tested.out;
    EXPECT_FALSE(work.exists("one"));

    // An archive of 0.1.0 has no checksums: its files decode, but nothing can be verified.
    Workspace old;
    old.write("a.kelmo", readFile(goldenFolder + "archives/harbour.txt.0.kelmo"));
    const ProgramResult unverified = old.run({"--test", "a.kelmo"});
    EXPECT_EQ(unverified.status, 1);
    EXPECT_NE(unverified.out.find("decoded (no checksum)\n"), std::string::npos);
    EXPECT_NE(unverified.err.find("cannot be verified"), std::string::npos) << unverified.err;
    EXPECT_FALSE(old.exists("harbour.txt"));
}

TEST(IntegrityRun, TrailerCutOffOrDamaged) {
    Workspace work;
    const std::string original = binary(4000, 4);
    work.write("f", original);
    ASSERT_EQ(work.run({"-0", "a.kelmo", "f"}).status, 0);
    const std::string archive = work.read("a.kelmo");

    // Cut off: the archive of a writer without trailer, which extracts as it always did.
    work.write("cut.kelmo", withoutTrailer(archive));
    const ProgramResult cut = runKelmo({"../cut.kelmo"}, work.folder("cut"));
    EXPECT_EQ(cut.status, 0) << cut.err;
    EXPECT_EQ(cut.err, "");
    EXPECT_EQ(work.read("cut/f"), original);

    // Damaged: said once; the files still come out, but the run cannot vouch for them.
    std::string damaged = archive;
    damaged[damaged.size() - 30] = static_cast<char>(damaged[damaged.size() - 30] ^ 1);
    work.write("damaged.kelmo", damaged);
    const ProgramResult read = runKelmo({"../damaged.kelmo"}, work.folder("damaged"));
    EXPECT_EQ(read.status, 1);
    EXPECT_EQ(read.err, "Archive ../damaged.kelmo: trailer damaged: files cannot be verified\n");
    EXPECT_EQ(work.read("damaged/f"), original);
}

TEST(IntegrityRun, RaisedSizeOfAFilteredFileEndsThatFile) {
    // The x86 stream knows its own length: a larger size in a table without checksum ends the
    // file as not restorable (instead of filling it up with made-up bytes) and the run goes on.
    Workspace work;
    work.write("program.exe", readFile(goldenFolder + "program.exe"));
    work.write("z.bin", binary(3000, 5));
    ASSERT_EQ(work.run({"-0", "a.kelmo", "program.exe", "z.bin"}).status, 0);
    const std::string plain = withoutTrailer(work.read("a.kelmo"));
    ASSERT_NE(plain.find("\r\n6001\tprogram.exe\r\n"), std::string::npos);
    for (const char* size : {"6100", "2000000000"}) {
        work.write("raised.kelmo", withFirstSize(plain, size));
        const ProgramResult result =
            runKelmo({"../raised.kelmo"}, work.folder(std::string("x") + size), "", "", 120);
        EXPECT_EQ(result.status, 1) << size;
        EXPECT_EQ(result.err, "program.exe: cannot be restored from the archive, removed\n")
            << size;
        EXPECT_FALSE(work.exists(std::string("x") + size + "/program.exe")) << size;
    }
    // With the trailer the header's checksum catches the change before anything is written.
    work.write("checked.kelmo", withFirstSize(work.read("a.kelmo"), "6100"));
    const ProgramResult checked = runKelmo({"../checked.kelmo"}, work.folder("y"));
    EXPECT_EQ(checked.status, 1);
    EXPECT_EQ(checked.err,
              "Archive ../checked.kelmo is damaged: its header does not match its checksum\n");
    EXPECT_FALSE(work.exists("y/program.exe"));
    EXPECT_FALSE(work.exists("y/z.bin"));
}

TEST(IntegrityRun, DamagedTableLinesAreReported) {
    Workspace work;
    work.write("f", binary(100, 6));
    ASSERT_EQ(work.run({"-0", "a.kelmo", "f"}).status, 0);
    const std::string body = withoutTrailer(work.read("a.kelmo")).substr(17);
    ASSERT_EQ(body[0], '\x1A');
    const struct {
        const char* table;
        int line;
    } cases[] = {
        {"-1\tf\r\n", 1},         {"\tf\r\n", 1},          {"x\tf\r\n", 1},
        {"2147483648\tf\r\n", 1}, {"100 f\r\n", 1},        {"100\t\r\n", 1},
        {"100\tf\n", 1},          {"100\tf\r\n100\tg", 2}, {"100\tf\r\n2147483600\tg\r\n", 2},
    };
    for (const auto& c : cases) {
        work.write("bad.kelmo", std::string("kelmo -0\r\n") + c.table + body);
        const ProgramResult result = runKelmo({"../bad.kelmo"}, work.folder("x"));
        EXPECT_EQ(result.status, 1) << c.table;
        EXPECT_EQ(result.err,
                  "Archive ../bad.kelmo: damaged table line " + std::to_string(c.line) + "\n")
            << c.table;
        EXPECT_FALSE(work.exists("x/f")) << c.table;
    }
}

TEST(IntegrityRun, FoldersThatAreLinksAreNeverFollowed) {
    Workspace work;
    work.write("src/link/a.txt", "inside");
    work.write("src/b.txt", "b");
    ASSERT_EQ(runKelmo({"../a.kelmo", "link/a.txt", "b.txt"}, work / "src/").status, 0);
    const std::string target = work.folder("x");
    work.folder("outside");
    ASSERT_EQ(symlink("../outside", (target + "link").c_str()), 0);
    const ProgramResult result = runKelmo({"../a.kelmo"}, target);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "link/a.txt: the path passes through a symbolic link, skipped\n");
    EXPECT_FALSE(work.exists("outside/a.txt"));
    EXPECT_EQ(work.read("x/b.txt"), "b");
}

TEST(IntegrityRun, FifosNeitherHangNorAreRead) {
    Workspace work;
    work.write("plain", "plain bytes");
    ASSERT_EQ(mkfifo((work / "pipe").c_str(), 0600), 0);
    const ProgramResult made = runKelmo({"a.kelmo", "pipe", "plain"}, work.path(), "", "", 60);
    EXPECT_EQ(made.status, 1);
    EXPECT_EQ(made.err, "pipe: not a regular file, skipped\n");
    EXPECT_EQ(tableLines(work.read("a.kelmo")), std::vector<std::string>{"11\tplain"});

    // A FIFO under a stored name is neither compared nor replaced.
    const std::string target = work.folder("x");
    ASSERT_EQ(mkfifo((target + "plain").c_str(), 0600), 0);
    const ProgramResult read = runKelmo({"../a.kelmo"}, target, "", "", 60);
    EXPECT_EQ(read.status, 1);
    EXPECT_EQ(read.err, "plain: not a regular file, skipped\n");
}

TEST(IntegrityRun, FileThatGrowsWhileReadIsReported) {
    Workspace work;
    const std::string start = binary(400000, 7);
    work.write("g", start);
    // Appends a byte every 50 ms for 4 s, from before the run starts until after it ends.
    const std::string grow = "( for i in $(seq 80); do printf x >>" + shellQuote(work / "g") +
                             "; sleep 0.05; done ) 2>/dev/null &";
    const ProgramResult made = runKelmo({"-0", "a.kelmo", "g"}, work.path(), "", grow);
    EXPECT_EQ(made.status, 1);
    EXPECT_EQ(made.err, "g: changed while being read; the archive holds it as it was first read\n");
    // What was stored is the file as its table line gives it, and it verifies.
    const ProgramResult tested = work.run({"--test", "a.kelmo"});
    EXPECT_EQ(tested.status, 0) << tested.err;
    const std::vector<std::string> table = tableLines(work.read("a.kelmo"));
    ASSERT_EQ(table.size(), 1u);
    const size_t size = std::stoul(table[0]);
    EXPECT_GE(size, start.size());
    const ProgramResult extracted = runKelmo({"../a.kelmo"}, work.folder("x"));
    EXPECT_EQ(extracted.status, 0);
    EXPECT_EQ(work.read("x/g").size(), size);
    EXPECT_EQ(work.read("x/g").substr(0, start.size()), start);
}

}  // namespace
}  // namespace kelmo::test
