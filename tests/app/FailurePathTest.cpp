// Failures of the file system under a run: a full disk and a folder that cannot be written,
// while creating an archive and while extracting one, and an archive that cannot be read. Each
// ends with the system's error text and status 1, and leaves nothing that passes for a
// complete file. The full disk is a 16 KiB tmpfs and the read-only folder a read-only bind
// mount, both in a private mount namespace of the run (skipped where none can be made).

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/ArchiveTestSupport.h"

namespace kelmo::test {
namespace {

// Runs script under sh in a new user and mount namespace; its output goes to files in work.
int runInMountNamespace(const Workspace& work, const std::string& script) {
    const std::string command = "unshare -rm sh -c " + shellQuote(script) + " >" +
                                shellQuote(work / "sh.out") + " 2>" + shellQuote(work / "sh.err");
    const int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

bool mountNamespacesWork() {
    Workspace work;
    work.folder("m");
    return runInMountNamespace(work,
                               "mount -t tmpfs -o size=64k tmpfs " + shellQuote(work / "m")) == 0;
}

TEST(FailurePath, FullDiskAndReadOnlyFolder) {
    if (!mountNamespacesWork()) GTEST_SKIP() << "no private mount namespace here";
    const std::string kelmo = shellQuote(KELMO_BINARY);
    const struct {
        const char* name;
        const char* mount;  // how the folder m is made unwritable
        const char* err;
        // The input is named by its absolute path (a name with ".." is never stored); where
        // the archive can be begun, its names are read and the slash is said to go.
        const char* createErr;
    } folders[] = {
        {"full disk", "mount -t tmpfs -o size=16k tmpfs m", "No space left on device",
         "kelmo: removing leading '/' from names\na.kelmo: No space left on device\n"},
        {"read-only folder", "mount --bind m m && mount -o remount,bind,ro m",
         "Read-only file system", "a.kelmo: Read-only file system\n"},
    };
    for (const auto& f : folders) {
        Workspace work;
        work.write("big", randomBytes(24000, 5));
        ASSERT_EQ(work.run({"-0", "good.kelmo", "big"}).status, 0);
        work.folder("m");
        work.folder("copy");
        // Creating an archive in m, then extracting good.kelmo into m; each run's status,
        // standard error and the files it left are recorded outside m.
        const std::string script =
            "cd " + shellQuote(work.path()) + " && " + f.mount + " && cd m && " + kelmo +
            " -0 a.kelmo \"$(cd .. && pwd)/big\" >../create.out 2>../create.err; echo $? "
            ">../create.status; "
            "cp a.kelmo ../copy/ 2>/dev/null; rm -f a.kelmo; " +
            kelmo +
            " ../good.kelmo >../extract.out 2>../extract.err; echo $? >../extract.status; " +
            "ls >../extract.files";
        ASSERT_EQ(runInMountNamespace(work, script), 0) << work.read("sh.err");

        EXPECT_EQ(work.read("create.status"), "1\n") << f.name;
        EXPECT_EQ(work.read("create.err"), f.createErr) << f.name;
        if (work.exists("copy/a.kelmo")) {
            // What a full disk left of the archive is not taken for a whole one.
            const ProgramResult read = runKelmo({"../copy/a.kelmo"}, work.folder("t"));
            EXPECT_EQ(read.status, 1) << f.name << read.out;
            EXPECT_EQ(countOf(read.out, "extracted"), 0) << f.name << read.out;
        }

        EXPECT_EQ(work.read("extract.status"), "1\n") << f.name;
        EXPECT_EQ(work.read("extract.err"), std::string("big: ") + f.err + "\n") << f.name;
        EXPECT_EQ(countOf(work.read("extract.out"), "extracted"), 0) << f.name;
        EXPECT_EQ(work.read("extract.files"), "") << f.name;
    }
}

TEST(FailurePath, FullTemporaryFolder) {
    // The text transform spools through anonymous files in $TMPDIR; when it is full, the run says
    // so with the system's error instead of blaming the archive, and leaves nothing behind.
    if (!mountNamespacesWork()) GTEST_SKIP() << "no private mount namespace here";
    const std::string kelmo = shellQuote(KELMO_BINARY);
    Workspace work;
    std::string text;
    const std::string paragraph =
        readFile(std::string(KELMO_SOURCE_DIR) + "/tests/files/golden/harbour.txt");
    while (text.size() < 100000) text += paragraph;
    work.write("text.txt", text);
    ASSERT_EQ(work.run({"-0", "good.kelmo", "text.txt"}).status, 0);
    work.folder("x");
    work.folder("m");
    const std::string script =
        "cd " + shellQuote(work.path()) +
        " && mount -t tmpfs -o size=16k tmpfs m && export TMPDIR=\"$PWD/m\" && " + kelmo +
        " -0 a.kelmo text.txt >create.out 2>create.err; " + "echo $? >create.status; cd x && " +
        kelmo + " ../good.kelmo >../extract.out 2>../extract.err; " +
        "echo $? >../extract.status; ls >../x.files";
    ASSERT_EQ(runInMountNamespace(work, script), 0) << work.read("sh.err");
    EXPECT_EQ(work.read("create.status"), "1\n");
    EXPECT_EQ(work.read("create.err"), "temporary file: No space left on device\n");
    EXPECT_FALSE(work.exists("a.kelmo"));
    EXPECT_EQ(work.read("extract.status"), "1\n");
    EXPECT_EQ(work.read("extract.err"),
              "temporary file of the text decoder: No space left on device\n");
    EXPECT_EQ(work.read("x.files"), "");
}

TEST(FailurePath, ArchiveThatCannotBeRead) {
    // A folder opens for reading but gives an error at the first read.
    Workspace work;
    work.folder("a.kelmo");
    const ProgramResult result = work.run({"a.kelmo"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "a.kelmo: Is a directory\n");
    EXPECT_GT(exitLineMemory(result.out), 0);
}

}  // namespace
}  // namespace kelmo::test
