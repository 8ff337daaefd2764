// Archive hashes: the exact bytes of known archives, pinned by their SHA-256. Any change in the
// coder, the models or the filters that alters a single archive bit fails here, so work on the
// per-bit code can prove that it kept every archive the same. The integrity trailer behind the
// body holds file times, so the program's archives are pinned without it.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/ArchiveTestSupport.h"
#include "app/Sha256.h"
#include "coder/ArithmeticCoder.h"
#include "filter/Filter.h"
#include "model/CodingState.h"
#include "text/WordTransform.h"

namespace kelmo::test {
namespace {

// One file of the shared test data in an archive of its own, named "a", made by the program.
struct TestdataCase {
    const char* file;
    // A single digit, since the test builds the option from one character.
    int level;
    // SHA-256 of the whole archive less its trailer, so the level line and the table with the
    // file's name and size count too.
    const char* hash;
};

const TestdataCase testdataCases[] = {
    {"alice29.txt", 0, "29e407e74ad8a37a8d62422dd9a59eba698d2efbe2722c52770f5a5982c7ff97"},
    {"alice29.txt", 4, "838abde2e2c74ac0a96d4529e11fc8fd4c8f5cbcd0362a594da8b84a03bd1056"},
    {"alice29.txt", 8, "34ae2b0656e7e9d96a176ee9591777d5db551cfe1c91d150d2663f940a7e4990"},
    {"lcet10.txt", 0, "f6d97a0a14f7a500c1ae8ecf2a5a1734ef841199872a75774af3b597c1bb7910"},
    {"lcet10.txt", 4, "3f4daa5d422c4107e5abe847be92427fe054cc5faf2b9597b6096380c334d167"},
    {"lcet10.txt", 8, "4d62cd0960a4f9386240ffe7968d68916fd806e3c91fe7ad20b182a39d60a19f"},
    {"html", 0, "a9e3dcd44204f1de7baf4c6118a538f361328ab662c35db8775947b5b1d57935"},
    {"html", 4, "04b9446f6af2ad99d659a6473ce8cd4d380ab31b9a6794c8d83242015ce27835"},
    {"html", 8, "b0bbb044b70edd81c8a15cf131dcba7143ab8c65a448a036a7c25ae5f6b432f8"},
    {"urls.10K", 0, "077e9b4e1fb467ad28504414b1c608a89f7201f117adbdc2e7ef4b25ebf25743"},
    {"urls.10K", 4, "56973ce3e30fc04a1eaebc13135907a1beb86c2a3eda6ce764a10b950e6f96a1"},
    {"urls.10K", 8, "5aeb90ef16152288ee21c8f2de02793b08d44c9f0bcc51ac50d831db68417d1e"},
    {"geo.protodata", 0, "b1d96f73045f9cac8d450fb5ce3026b4c7f47c9ebae6b3b5eb3f8f553a72f9c4"},
    {"geo.protodata", 4, "79ed1c79f5935733f27c95da2806b8677e196022b84e6021630b092d87da69fa"},
    {"geo.protodata", 8, "793308f70750b58a02745c9c8522041adb1f691cd5c74ae47fda2ca2cf556e75"},
    {"kppkn.gtb", 0, "8928964bd3141a97a44f8a41e65c65c5f9d993e5c7a940e4b109490f370d6dc8"},
    {"kppkn.gtb", 4, "70891b58ae9adca12f51e31260eb77ac37993f6eff71ac6a844c5918238cd083"},
    {"kppkn.gtb", 8, "4b8af93b2049c6fe00a7d994a59539c22dd2b19a0cb9a68403f4d8ef6030fd87"},
    {"fireworks.jpeg", 0, "b9e4dc58fe34f7b6ffbe92f705ade57668dca4131fa89dead5bcbe65a582c305"},
    {"fireworks.jpeg", 4, "d564b21f4cdad0ba371ce3c608521f78d8a68e96b1e61214f64a204300d1bb11"},
    {"fireworks.jpeg", 8, "0c5fabd483a7eb64b9ee2e4a4889db166122da58d8e1070092722c573c09be18"},
    {"paper-100k.pdf", 0, "125692460536534a0c5644f0b769fa70ec33347a4322bbb71a4acb77b9dbceb5"},
    {"paper-100k.pdf", 4, "75ef50ee73debde475a5333206ba97533ffa8f209c409e06378628d570354e12"},
    {"paper-100k.pdf", 8, "727c53b6afabe63356f55bd97bf32be1320d0e8a6b929d671f44b106e92f62d8"},
};

// GoogleTest finds this overload by the argument's type and prints "alice29.txt -4" for a failing
// case instead of the raw bytes of the struct, which hold pointers.
void PrintTo(const TestdataCase& c, std::ostream* os) {
    *os << c.file << " -" << c.level;
}

class TestdataArchiveHash : public ::testing::TestWithParam<TestdataCase> {};

TEST_P(TestdataArchiveHash, SameBytesSlow) {
    const TestdataCase& c = GetParam();
    const std::string path = testdataPath(c.file);
    if (path.empty()) GTEST_SKIP() << "no test data";
    Workspace work;
    // The file is copied under its bare name because the name given to the program is stored in
    // the table, and so is part of the hash.
    work.write(c.file, readFile(path));
    // The braces build a string of two characters: level 4 gives "-4".
    const ProgramResult made =
        work.run({std::string{'-', static_cast<char>('0' + c.level)}, "a", c.file});
    // Stops here on a failed run, so that its message is shown rather than a hash that does not
    // match.
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_TRUE(hasTrailer(work.read("a")));
    EXPECT_EQ(sha256Hex(withoutTrailer(work.read("a"))), c.hash)
        << c.file << " at level " << c.level;
}

// GoogleTest accepts only letters, digits and underscores in these names and wants each one
// unique: "alice29.txt" at level 4 becomes "alice29_txt_level4". Two files that differ only in
// punctuation would clash at the same level.
std::string caseName(const ::testing::TestParamInfo<TestdataCase>& info) {
    std::string name;
    for (const char* p = info.param.file; *p != '\0'; ++p) {
        const char ch = *p;
        name.push_back(
            (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ? ch
                                                                                             : '_');
    }
    return name + "_level" + std::to_string(info.param.level);
}

INSTANTIATE_TEST_SUITE_P(Testdata, TestdataArchiveHash, ::testing::ValuesIn(testdataCases),
                         caseName);

// Small made-up files coded in process, filter and kind byte included, as a compress run codes
// one file: quick enough for the sanitizer build.
std::string syntheticText() {
    const char* words[] = {"the", "quick", "brown", "fox",  "jumps", "over", "lazy",
                           "dog", "and",   "then",  "runs", "into",  "a",    "world",
                           "of",  "text",  "with",  "more", "lines", "to",   "read"};
    std::string text;
    uint32_t x = 12345;
    for (int line = 0; line < 120; ++line) {
        for (int w = 0; w < 9; ++w) {
            // The unsigned product wraps at 32 bits, which gives the same sequence on every
            // platform. The word is picked from the upper half of x because the low bits of such a
            // generator repeat after short periods.
            x = x * 1103515245u + 12345u;
            std::string word = words[(x >> 16) % std::size(words)];
            // Turns the lower-case ASCII letter into its capital, 't' (116) into 'T' (84), so each
            // line reads as a sentence that ends in ".\n".
            if (w == 0) word[0] = static_cast<char>(word[0] - 32);
            text += word;
            text += w == 8 ? ".\n" : " ";
        }
    }
    return text;
}

std::string syntheticBinary() {
    // Records of a counter, a slowly changing field and noise.
    std::string bytes;
    const std::string noise = randomBytes(4096, 7);
    // Makes 1024 records of four bytes. The first byte wraps every 256 records, the second grows
    // by one every 64, the third is noise and the fourth is noise cut to 0..15. Record 300 starts
    // with 44 and 4.
    for (int i = 0; i < 1024; ++i) {
        bytes.push_back(static_cast<char>(i & 0xFF));
        bytes.push_back(static_cast<char>(i >> 6));
        bytes.push_back(noise[static_cast<size_t>(i)]);
        bytes.push_back(static_cast<char>(noise[static_cast<size_t>(i) + 1024] & 0x0F));
    }
    return bytes;
}

std::string syntheticExecutable() {
    // "MZ", then code-like bytes with relative CALLs whose targets repeat.
    std::string bytes = "MZ";
    // Fills up to 64 bytes, so the code-like part starts at offset 64.
    bytes.append(62, '\0');
    const std::string noise = randomBytes(6000, 11);
    for (int i = 0; i < 1500; ++i) {
        const uint8_t pick = static_cast<uint8_t>(noise[static_cast<size_t>(i)]);
        if (pick < 60) {
            // Subtracting i makes the operand depend on the step while operand + i stays one of
            // sixteen values, 0x1000 to 0x13C0. With pick 5 and i 10 it is 4096 + 320 - 10 = 4406,
            // stored low byte first as 36 11 00 00.
            const uint32_t target = 0x1000u + 64u * (pick % 16) - static_cast<uint32_t>(i);
            bytes.push_back(static_cast<char>(0xE8));
            for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<char>(target >> (8 * k)));
        } else if (pick < 140) {
            bytes += "\x8B\x45";
            bytes.push_back(static_cast<char>(pick & 0x1C));
        } else {
            bytes.push_back(static_cast<char>(0x50 + (pick & 7)));
        }
    }
    return bytes;
}

std::string syntheticBitmap() {
    // A 24-bit BMP of 20 x 12 pixels with smooth colours.
    const int width = 20, height = 12, rowBytes = (3 * width + 3) & ~3;
    std::string bytes;
    // Appends the low n bytes of v, lowest first, as BMP fields are stored: the file size 54 + 60
    // * 12 = 774 becomes 06 03 00 00.
    auto le = [&bytes](uint32_t v, int n) {
        for (int k = 0; k < n; ++k) bytes.push_back(static_cast<char>(v >> (8 * k)));
    };
    bytes += "BM";
    le(54 + rowBytes * height, 4);
    le(0, 4);
    le(54, 4);
    le(40, 4);
    le(width, 4);
    le(height, 4);
    le(1, 2);
    le(24, 2);
    le(0, 4);
    le(rowBytes * height, 4);
    le(2835, 4);
    le(2835, 4);
    le(0, 4);
    le(0, 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // At this size the three channels stay within 0..163, 0..185 and 95..185, so none
            // wraps and neighbouring pixels differ little. A larger picture could break that.
            bytes.push_back(static_cast<char>(8 * x + y));
            bytes.push_back(static_cast<char>(16 * y + x / 2));
            bytes.push_back(static_cast<char>(128 + 3 * (x - y)));
        }
        bytes.append(static_cast<size_t>(rowBytes - 3 * width), '\0');
    }
    return bytes;
}

// The coded body of one file at level, with the small test dictionary.
std::string codedBody(const std::string& name, const std::string& bytes, int level) {
    // Each call has its own folder, state and dictionary object, so the cases cannot affect one
    // another. No level line or table is written, so the hash covers the coded body alone.
    Workspace work;
    work.write(name, bytes);
    const std::string path = work / name;
    CodingState state;
    state.setLevel(level);
    WordTransform words;
    words.dictionaryDirectory = std::string(KELMO_SOURCE_DIR) + "/tests/files/text/";
    std::FILE* archive = std::tmpfile();
    if (archive == nullptr) return std::string();
    {
        // A first pass without a coder, its filter dropped at once, since a compress run also
        // looks at a file before it codes it. What it leaves in state and words is still there for
        // the second call, except the file kind, which is reset below.
        createFilter(path.c_str(), nullptr, state, words);
        ArithmeticCoder coder(CoderMode::Compress, archive, state);
        std::FILE* input = std::fopen(path.c_str(), "rb");
        if (input == nullptr) return std::string();
        state.fileKind = FileKind::Default;
        std::unique_ptr<Filter> filter = createFilter(path.c_str(), &coder, state, words);
        filter->compressFile(input, static_cast<int32_t>(bytes.size()), state);
        // The filter was given a pointer to the coder, so it goes first, and before flush ends the
        // coded data.
        filter.reset();
        std::fclose(input);
        // Must come before contentsOf reads the archive, or the body would lack its end.
        coder.flush();
    }
    const std::string body = contentsOf(archive);
    std::fclose(archive);
    return body;
}

TEST(SyntheticArchiveHash, CodedBodiesKeepTheirBytes) {
    struct Case {
        const char* name;
        // A function rather than the bytes, so each input is made only when its case runs.
        std::string (*make)();
        int level;
        const char* hash;
    };
    const Case cases[] = {
        {"text.txt", syntheticText, 0,
         "9485bcbb15a2f548f4d9d8063601590d085859e5c1a3a36ad23e430af774fba6"},
        {"text.txt", syntheticText, 1,
         "bf3073725a4f28dac3f4243d81db679486a44558871561608747ce356cb9b64a"},
        {"data.bin", syntheticBinary, 0,
         "98fb59cfa2f6086d488c36646d54cf73722a89ceb9bf12f2cffdce800e82bf3d"},
        {"data.bin", syntheticBinary, 1,
         "8d61e4f7919b37af8b811a029ba96b0f9ceef9a4e448d080dcbec8a5989381e1"},
        {"prog.exe", syntheticExecutable, 0,
         "54305b2af3b6be5aa6e7f0833fd89769993190d724d1b2401ddcaf0f64ce8b28"},
        {"prog.exe", syntheticExecutable, 1,
         "fb07a1f900454dee52a67baa645df836dea743c5bdb8791c1aa0f2a86ea05eca"},
        {"image.bmp", syntheticBitmap, 0,
         "efc7c62d3d3dd71e1c8b3030fee0df22a996008dc09da05da6e25cc161d05d2e"},
        {"image.bmp", syntheticBitmap, 1,
         "3a06bbbd9f5b3ed7590ac862c0969a7782b4e5e1671cbab250456ac5148639b9"},
    };
    for (const Case& c : cases) {
        const std::string body = codedBody(c.name, c.make(), c.level);
        EXPECT_EQ(sha256Hex(body), c.hash) << c.name << " at level " << c.level;
    }
}

// Checks the digest itself, on which all the pinned hashes rest. The last message has 56 bytes;
// with the 0x80 byte and the 8-byte length that makes 65, one more than a 64-byte block holds.
TEST(Sha256, KnownDigests) {
    EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Two padding blocks.
    EXPECT_EQ(sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

}  // namespace
}  // namespace kelmo::test
