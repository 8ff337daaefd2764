// Every file of the shared test data goes into one archive and comes back byte for byte when
// extracted into an empty folder.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ArchiveTestSupport.h"

namespace kelmo::test {
namespace {

TEST(TestdataRoundTrip, AllFilesInOneArchiveSlow) {
    const char* names[] = {"alice29.txt",   "lcet10.txt", "html",           "urls.10K",
                           "geo.protodata", "kppkn.gtb",  "fireworks.jpeg", "paper-100k.pdf"};
    Workspace work;
    std::vector<std::string> args = {"a.kelmo"};
    for (const char* name : names) {
        const std::string path = testdataPath(name);
        if (path.empty()) GTEST_SKIP() << "no test data";
        work.write(name, readFile(path));
        args.push_back(name);
    }
    const ProgramResult made = work.run(args);
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(tableLines(work.read("a.kelmo")).size(), std::size(names));

    const std::string target = work.folder("t");
    const ProgramResult extracted = runKelmo({"../a.kelmo"}, target);
    ASSERT_EQ(extracted.status, 0) << extracted.err;
    for (const char* name : names) {
        EXPECT_TRUE(work.read(std::string("t/") + name) == work.read(name)) << name;
    }
}

}  // namespace
}  // namespace kelmo::test
