// A compression with its models partly on a second thread (--threads=2) writes the archive that
// one thread writes (--threads=1), byte for byte, for inputs of every kind and mode; its exit
// line adds the pipeline's buffers to the figure of one thread.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/ArchiveTestSupport.h"
#include "model/ModelPipeline.h"

namespace kelmo::test {
namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

// Compresses files at level with each thread count; expects the same archive, and returns the
// memory of the exit lines (one thread, two threads).
std::pair<int64_t, int64_t> compressBothWays(const std::string& label, int level,
                                             const Files& files) {
    Workspace work;
    std::vector<std::string> names;
    for (const auto& [name, bytes] : files) {
        work.write(name, bytes);
        names.push_back(name);
    }
    int64_t memory[2] = {};
    std::string archives[2];
    for (int threads = 1; threads <= 2; ++threads) {
        const std::string archive = threads == 1 ? "one" : "two";
        std::vector<std::string> args = {threads == 1 ? "--threads=1" : "--threads=2",
                                         std::string{'-', static_cast<char>('0' + level)}, archive};
        args.insert(args.end(), names.begin(), names.end());
        const ProgramResult made = work.run(args);
        EXPECT_EQ(made.status, 0) << label << ": " << made.err;
        memory[threads - 1] = exitLineMemory(made.out);
        archives[threads - 1] = work.read(archive);
    }
    EXPECT_FALSE(archives[0].empty()) << label;
    EXPECT_TRUE(archives[0] == archives[1]) << label << ": the archives differ";
    return {memory[0], memory[1]};
}

Files goldenInputs() {
    Files files;
    for (const char* name : {"harbour.txt", "fields.bin", "program.exe", "picture.bmp",
                             "picture.tif", "photo.jpg", "records.dat"}) {
        files.emplace_back(name, readFile(goldenFolder + name));
    }
    return files;
}

// Every mode: text, x86 code, bitmaps and TIFF (image mode), JPEG data, records, long matches
// (a block repeated), random data; an empty file, and files that end a batch exactly or not.
TEST(Pipeline, SameArchiveOnOneAndTwoThreads) {
    std::string repeated;
    for (int i = 0; i < 6; ++i) repeated += binary(5000, 9);
    const struct {
        const char* name;
        int level;
        Files files;
    } cases[] = {
        {"golden inputs, level 0", 0, goldenInputs()},
        {"golden inputs, level 4", 4, goldenInputs()},
        {"random and repeated", 2, {{"random", binary(300001, 5)}, {"repeated", repeated}}},
        {"batch edges", 1, {{"empty", ""}, {"one batch", binary(1024, 7)}, {"byte", "x"}}},
    };
    for (const auto& c : cases) {
        const auto [one, two] = compressBothWays(c.name, c.level, c.files);
        // The second thread's batches are counted, with the small arrays of its stages.
        const int64_t buffers = ModelPipeline::bufferBytes(65536 << c.level);
        EXPECT_GE(two - one, buffers) << c.name;
        EXPECT_LT(two - one, buffers + 4096) << c.name;
    }
}

TEST(Pipeline, SameArchiveOfTheTestDataOnOneAndTwoThreadsSlow) {
    Files files;
    for (const char* name : {"alice29.txt", "fireworks.jpeg", "geo.protodata", "html", "kppkn.gtb",
                             "lcet10.txt", "paper-100k.pdf", "urls.10K"}) {
        const std::string path = testdataPath(name);
        if (path.empty()) GTEST_SKIP() << "no test data";
        files.emplace_back(name, readFile(path));
    }
    compressBothWays("test data, level 4", 4, files);
}

}  // namespace
}  // namespace kelmo::test
