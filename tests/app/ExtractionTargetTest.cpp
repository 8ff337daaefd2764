// Extraction targets: which stored names are refused, and the exclusive creation.

#include "app/ExtractionTarget.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "TestSupport.h"

namespace kelmo {
namespace {

TEST(ExtractionTarget, UnsafeNames) {
    const struct {
        const char* name;
        bool unsafe;
    } cases[] = {
        {"a", false},   {"sub/a", false}, {"./a", false},     {"a//b", false},
        {"..a", false}, {"a..", false},   {"a/..b/c", false}, {"a/b..", false},
        {"/a", true},   {"/", true},      {"..", true},       {"../a", true},
        {"a/..", true}, {"a/../b", true}, {"a//../b", true},  {"./../a", true},
    };
    for (const auto& c : cases) EXPECT_EQ(isUnsafeName(c.name), c.unsafe) << c.name;
}

TEST(ExtractionTarget, CreatesFoldersAndOnlyNewFiles) {
    const test::Workspace work;
    const std::string& folder = work.path();
    ASSERT_FALSE(folder.empty());
    const std::string name = folder + "one/two/file";
    createParentFolders(name.c_str());
    std::FILE* file = createNewFile(name.c_str());
    ASSERT_NE(file, nullptr);
    std::fputs("first", file);
    std::fclose(file);

    errno = 0;
    EXPECT_EQ(createNewFile(name.c_str()), nullptr);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(test::readFile(name), "first");
}

}  // namespace
}  // namespace kelmo
