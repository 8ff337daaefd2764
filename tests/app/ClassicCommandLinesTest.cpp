// The command lines of the classic form keep their output and their archives: what 0.1.0 printed
// for them (recorded here, with the run's time taken out) and the archive bytes it wrote, which
// now end in the integrity trailer. The statistics line is the one place that changes: it counts
// the trailer's bytes in the archive's size. And where the run may use two processors, a
// compression's exit line counts the buffers of its second thread too.

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "app/ArchiveTestSupport.h"
#include "app/Sha256.h"
#include "core/Platform.h"

namespace kelmo::test {
namespace {

// The output without the run's time and with the statistics line's figures, which depend on the
// trailer, replaced by the sizes they are about.
std::string normalized(const std::string& out) {
    std::string text =
        std::regex_replace(out, std::regex(" in [0-9.]+ sec \\([0-9.]+ KB/sec\\)"), "");
    text = std::regex_replace(text, std::regex("Time [0-9.]+ sec"), "Time _ sec");
    return std::regex_replace(text, std::regex("\n([0-9]+) -> ([0-9]+) \\([0-9.]+ bpc\\)\n"),
                              "\n$1 -> $2 (_ bpc)\n");
}

// The trailer of n files.
constexpr int trailerBytes(int files) {
    return 4 + 4 + 24 * files + 8 + 24;
}

// The memory of the exit line of 0.1.0's compression run, with what a second thread adds when
// the run takes one by default: measured by the same run on one and on two threads.
std::string compressionMemory(const Workspace& work, int64_t figure,
                              const std::vector<std::string>& args, const std::string& input) {
    if (usableProcessors() < 2) return std::to_string(figure);
    int64_t memory[2] = {};
    for (int threads = 1; threads <= 2; ++threads) {
        // New archives beside the classic one, named after it.
        std::vector<std::string> line = {threads == 1 ? "--threads=1" : "--threads=2", args[0],
                                         (threads == 1 ? "one-" : "two-") + args[1]};
        line.insert(line.end(), args.begin() + 2, args.end());
        memory[threads - 1] = exitLineMemory(work.run(line, input).out);
    }
    EXPECT_EQ(memory[0], figure) << "one thread";
    return std::to_string(figure + memory[1] - memory[0]);
}

TEST(ClassicCommandLines, SameOutputAndArchivesAs010) {
    Workspace work;
    for (const char* name : {"harbour.txt", "fields.bin", "program.exe"}) {
        work.write(name, readFile(goldenFolder + name));
    }
    const std::string a = std::to_string(2086 + trailerBytes(3));
    const std::string b = std::to_string(677 + trailerBytes(2));

    const std::vector<std::string> madeArgs = {"-0", "a.kelmo", "harbour.txt", "fields.bin",
                                               "program.exe"};
    const std::string madeMemory = compressionMemory(work, 30567753, madeArgs, "");
    const ProgramResult made = work.run(madeArgs);
    EXPECT_EQ(made.status, 0);
    EXPECT_EQ(made.err, "");
    EXPECT_EQ(normalized(made.out),
              "3093\tharbour.txt: -> 1983 (text)  ->  466   \n"
              "3588\tfields.bin: -> 2336 (binary+text)  ->  345   \n"
              "6001\tprogram.exe: -> 6009 (x86)  -> 1210   \n"
              "12682 -> " +
                  a +
                  " (_ bpc)\n"
                  "Time _ sec, memory " +
                  madeMemory + " bytes\n\n");
    EXPECT_EQ(sha256Hex(withoutTrailer(work.read("a.kelmo"))),
              "6cdcebb12dc94eec1df2f1e1fa893b5801f85a30a190d5c715d06e953767cae3");

    const ProgramResult compared = work.run({"a.kelmo"});
    EXPECT_EQ(compared.status, 0);
    EXPECT_EQ(normalized(compared.out),
              "3093\tharbour.txt: identical  \n"
              "3588\tfields.bin: identical  \n"
              "6001\tprogram.exe: identical  \n" +
                  a +
                  " -> 12682 (_ bpc)\n"
                  "Time _ sec, memory 30502153 bytes\n\n");

    const ProgramResult extracted = runKelmo({"../a.kelmo"}, work.folder("x"));
    EXPECT_EQ(extracted.status, 0);
    EXPECT_EQ(normalized(extracted.out),
              "3093\tharbour.txt: extracted  \n"
              "3588\tfields.bin: extracted  \n"
              "6001\tprogram.exe: extracted  \n" +
                  a +
                  " -> 12682 (_ bpc)\n"
                  "Time _ sec, memory 30502153 bytes\n\n");

    const std::string names = "fields.bin\nharbour.txt\n\n";
    const std::string namedMemory = compressionMemory(work, 39576025, {"-1", "b.kelmo"}, names);
    const ProgramResult named = work.run({"-1", "b.kelmo"}, names);
    EXPECT_EQ(named.status, 0);
    EXPECT_EQ(normalized(named.out),
              "Enter names of files to compress, followed by blank line\n"
              "3093\tharbour.txt: -> 1983 (text)  ->  452   \n"
              "3588\tfields.bin: -> 2336 (binary+text)  ->  178   \n"
              "6681 -> " +
                  b +
                  " (_ bpc)\n"
                  "Time _ sec, memory " +
                  namedMemory + " bytes\n\n");
    EXPECT_EQ(sha256Hex(withoutTrailer(work.read("b.kelmo"))),
              "47598cb705ced6645ed7f205b4d9a47d26abb0e9815c2cb6fddb3dcf1bf6d878");

    // Names after an existing archive: the same output; the warning is new, on standard error.
    const ProgramResult ignored = work.run({"a.kelmo", "extra"});
    EXPECT_EQ(ignored.status, 0);
    EXPECT_EQ(normalized(ignored.out),
              "3093\tharbour.txt: identical  \n"
              "3588\tfields.bin: identical  \n"
              "6001\tprogram.exe: identical  \n"
              "No more files to extract\n" +
                  a +
                  " -> 12682 (_ bpc)\n"
                  "Time _ sec, memory 30502153 bytes\n\n");
}

}  // namespace
}  // namespace kelmo::test
