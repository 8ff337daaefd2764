// Extraction targets: which stored names are refused, and the walk to a file's folder that
// creates folders but never follows a symbolic link.

#include "app/ExtractionTarget.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "TestSupport.h"

namespace kelmo {
namespace {

TEST(ExtractionTarget, UnsafeNames) {
    // Each name with its verdict under the POSIX rules and under the Windows rules; "\\"
    // separates folders under both.
    const struct {
        const char* name;
        bool posix;
        bool windows;
    } cases[] = {
        {"a", false, false},
        {"sub/a", false, false},
        {"./a", false, false},
        {"a//b", false, false},
        {"..a", false, false},
        {"a..", false, true},
        {"a/..b/c", false, false},
        {"a/b..", false, true},
        {"/a", true, true},
        {"/", true, true},
        {"..", true, true},
        {"../a", true, true},
        {"a/..", true, true},
        {"a/../b", true, true},
        {"a//../b", true, true},
        {"./../a", true, true},
        // Backslashes.
        {"sub\\a", false, false},
        {"\\a", true, true},
        {"..\\a", true, true},
        {"a\\..\\b", true, true},
        {"a/..\\b", true, true},
        {"\\\\server\\share\\a", true, true},
        // Windows forms: drive letters, alternate data streams, device names, trailing dots
        // and spaces.
        {"C:x", false, true},
        {"C:\\x", false, true},
        {"c:/x", false, true},
        {"a/b:stream", false, true},
        {"a.txt:$DATA", false, true},
        {"CON", false, true},
        {"con.txt", false, true},
        {"sub/Nul", false, true},
        {"aux/a", false, true},
        {"COM1", false, true},
        {"lpt9.log", false, true},
        {"CONOUT$", false, true},
        {"NUL .txt", false, true},
        {"COM0", false, false},
        {"COM10", false, false},
        {"CONSOLE", false, false},
        {"nul_", false, false},
        {"a.", false, true},
        {"a ", false, true},
        {"sub./a", false, true},
        {" a", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isUnsafeName(c.name, NameRules::Posix), c.posix) << c.name;
        EXPECT_EQ(isUnsafeName(c.name, NameRules::Windows), c.windows) << c.name;
    }
}

TEST(ExtractionTarget, WalksFoldersWithoutFollowingLinks) {
    const test::Workspace work;
    const int root = open(work.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(root, 0);
    work.folder("outside");
    work.folder("inside");
    ASSERT_EQ(symlink("../outside", (work / "inside/link").c_str()), 0);
    work.write("inside/plain", "x");
    const int inside = open((work / "inside").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(inside, 0);

    using Outcome = TargetFolder::Outcome;
    const struct {
        const char* name;
        Outcome outcome;
        const char* leaf;
    } cases[] = {
        {"file", Outcome::Opened, "file"},
        {"one/two/file", Outcome::Opened, "file"},
        {"./one//two/./file", Outcome::Opened, "file"},
        {"link/file", Outcome::ThroughLink, ""},
        {"link/deeper/file", Outcome::ThroughLink, ""},
        {"plain/file", Outcome::Failed, ""},
        {"one/", Outcome::NotAFileName, ""},
        {"one/.", Outcome::NotAFileName, ""},
        {"one\\two\\file", Outcome::Opened, "file"},
        {"link\\file", Outcome::ThroughLink, ""},
        {"one\\", Outcome::NotAFileName, ""},
    };
    for (const auto& c : cases) {
        const TargetFolder target = openTargetFolder(inside, c.name);
        EXPECT_EQ(target.outcome, c.outcome) << c.name;
        EXPECT_EQ(target.leaf, c.leaf) << c.name;
        if (target.descriptor >= 0) close(target.descriptor);
    }
    // The walk made the folders it needed, below the root only.
    EXPECT_TRUE(test::fileExists(work / "inside/one/two"));
    struct stat info;
    EXPECT_NE(stat((work / "outside/deeper").c_str(), &info), 0);
    EXPECT_NE(stat((work / "outside/file").c_str(), &info), 0);

    // The folder descriptor that comes back is the one that holds the leaf.
    const TargetFolder target = openTargetFolder(root, "inside/one/two/file");
    ASSERT_EQ(target.outcome, Outcome::Opened);
    const int file = openat(target.descriptor, "file", O_WRONLY | O_CREAT | O_EXCL, 0600);
    EXPECT_GE(file, 0);
    close(file);
    close(target.descriptor);
    EXPECT_TRUE(test::fileExists(work / "inside/one/two/file"));
    close(inside);
    close(root);
}

}  // namespace
}  // namespace kelmo
