// A file that cannot be restored is reported, removed and ends the run with status 1, while the
// files behind it still come out.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>

#include "TestSupport.h"

namespace kelmo::test {
namespace {

TEST(UnrestorableFile, MissingDictionaryFailsTheExtraction) {
    const std::string text =
        readFile(std::string(KELMO_SOURCE_DIR) + "/tests/files/golden/harbour.txt");
    ASSERT_FALSE(text.empty());
    const Workspace work;
    work.write("harbour.txt", text);
    work.write("after.bin", randomBytes(3000, 9));
    const ProgramResult made = work.run({"archive", "harbour.txt", "after.bin"});
    ASSERT_EQ(made.status, 0) << made.err;
    ASSERT_NE(made.out.find("(text)"), std::string::npos) << made.out;

    // A copy of the program with no dictionary folder beside it.
    const Workspace lonely;
    ASSERT_EQ(std::system(
                  ("cp " + shellQuote(KELMO_BINARY) + " " + shellQuote(lonely / "kelmo")).c_str()),
              0);
    const Workspace out;
    const std::string command = "cd " + shellQuote(out.path()) + " && " +
                                shellQuote(lonely / "kelmo") + " " + shellQuote(work / "archive") +
                                " >log 2>err";
    const int raw = std::system(command.c_str());
    EXPECT_EQ(WEXITSTATUS(raw), 1);
    EXPECT_NE(
        readFile(out / "err").find("harbour.txt: cannot be restored from the archive, removed"),
        std::string::npos);
    EXPECT_NE(readFile(out / "log").find("failed"), std::string::npos);
    EXPECT_FALSE(fileExists(out / "harbour.txt"));
    EXPECT_EQ(readFile(out / "after.bin"), readFile(work / "after.bin"));
}

}  // namespace
}  // namespace kelmo::test
