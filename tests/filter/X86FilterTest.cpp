// Tests of the x86 address transform: the converted bytes of known instruction patterns, the
// header, the block and JFIF limits, the decoder's consumption, its safety on hostile streams,
// the trial decode of the compress direction and a real Windows executable.

#include "filter/X86Filter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "coder/ArithmeticCoder.h"
#include "core/Platform.h"
#include "model/CodingState.h"

namespace kelmo {
namespace {

using Bytes = std::vector<uint8_t>;

// Reaches the protected stream fields so that the filter runs without a coder.
class TestX86Filter : public X86Filter {
  public:
    TestX86Filter() : X86Filter(nullptr) {}
    void setTransformed(std::FILE* file) { transformed = file; }
    int32_t consumedBytes() const { return consumed; }
};

std::FILE* fileWith(const Bytes& bytes) {
    std::FILE* file = createTemporaryFile();
    EXPECT_NE(file, nullptr);
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::rewind(file);
    return file;
}

Bytes readAll(std::FILE* file) {
    std::rewind(file);
    Bytes bytes;
    for (int c = std::getc(file); c != EOF; c = std::getc(file))
        bytes.push_back(static_cast<uint8_t>(c));
    return bytes;
}

Bytes encodeBytes(const Bytes& input) {
    std::FILE* in = fileWith(input);
    std::FILE* out = createTemporaryFile();
    TestX86Filter filter;
    filter.setTransformed(out);
    filter.encode(in, static_cast<int32_t>(input.size()));
    Bytes result = readAll(out);
    std::fclose(out);
    std::fclose(in);
    return result;
}

struct Decoded {
    Bytes bytes;
    std::vector<int> ends;  // the calls that returned the end of the file (-1)
    int32_t consumed = 0;
    int32_t consumedByFirstCall = 0;
};

Decoded decodeBytes(const Bytes& stream, size_t calls) {
    std::FILE* in = fileWith(stream);
    TestX86Filter filter;
    filter.setTransformed(in);
    Decoded result;
    for (size_t i = 0; i < calls; ++i) {
        const int byte = filter.decode();
        if (byte < 0) result.ends.push_back(static_cast<int>(i));
        result.bytes.push_back(static_cast<uint8_t>(byte));
        if (i == 0) result.consumedByFirstCall = filter.consumedBytes();
    }
    result.consumed = filter.consumedBytes();
    std::fclose(in);
    return result;
}

Bytes header(uint32_t length, uint32_t limit) {
    return {static_cast<uint8_t>(length >> 24), static_cast<uint8_t>(length >> 16),
            static_cast<uint8_t>(length >> 8),  static_cast<uint8_t>(length),
            static_cast<uint8_t>(limit >> 24),  static_cast<uint8_t>(limit >> 16),
            static_cast<uint8_t>(limit >> 8),   static_cast<uint8_t>(limit)};
}

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// size bytes of NOP with the given byte runs placed at their positions.
Bytes patched(size_t size, const std::vector<std::pair<size_t, Bytes>>& runs) {
    Bytes bytes(size, 0x90);
    for (const auto& [at, run] : runs) std::copy(run.begin(), run.end(), bytes.begin() + at);
    return bytes;
}

const Bytes jfifStart = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46};

struct TransformCase {
    const char* name;
    Bytes input;
    Bytes data;  // the transformed bytes behind the header
    uint32_t limit;
};

const std::vector<TransformCase>& transformCases() {
    static const std::vector<TransformCase> cases = {
        {"call at the start of an MZ file",
         {0x4D, 0x5A, 0xE8, 0x00, 0x00, 0x00, 0x00, 0x90},
         {0x4D, 0x5A, 0xE8, 0x07, 0x00, 0x00, 0x00, 0x90},
         8},
        {"operand ending at the last byte is kept",
         {0x4D, 0x5A, 0xE8, 0x00, 0x00, 0x00, 0x00},
         {0x4D, 0x5A, 0xE8, 0x00, 0x00, 0x00, 0x00},
         7},
        {"top byte 0x12 is kept",
         {0xE8, 0x34, 0x56, 0x78, 0x12, 0x90},
         {0xE8, 0x34, 0x56, 0x78, 0x12, 0x90},
         6},
        {"backward jump",
         {0x90, 0xE9, 0xF0, 0xFF, 0xFF, 0xFF, 0x90},
         {0x90, 0xE9, 0xF6, 0xFF, 0xFF, 0xFF, 0x90},
         7},
        // 5 + 0xFFFFFF sets bit 24, so the top byte becomes 0xFF.
        {"target past 2^24",
         {0xE8, 0xFF, 0xFF, 0xFF, 0x00, 0x90},
         {0xE8, 0x04, 0x00, 0x00, 0xFF, 0x90},
         6},
        // The later operand is converted first; the earlier one then reads its new bytes.
        {"overlapping candidates",
         {0xE8, 0xE8, 0x00, 0x00, 0x00, 0x00, 0x90},
         {0xE8, 0xED, 0x06, 0x00, 0x00, 0x00, 0x90},
         7},
        {"file shorter than 5 bytes", {0xE8, 0x00, 0x00, 0x00}, {0xE8, 0x00, 0x00, 0x00}, 4},
        {"empty file", {}, {}, 0},
        // The image starts at 9 (marker's last byte at 18, limit 10): the operand ending at 9 and
        // every later one stay, the one ending at 4 is converted.
        {"JFIF image stops conversion",
         concat(concat({0xE8, 0x00, 0x00, 0x00, 0x00, 0xE8, 0x00, 0x00, 0x00}, jfifStart),
                {0xE8, 0x00, 0x00, 0x00, 0x00, 0x90}),
         concat(concat({0xE8, 0x05, 0x00, 0x00, 0x00, 0xE8, 0x00, 0x00, 0x00}, jfifStart),
                {0xE8, 0x00, 0x00, 0x00, 0x00, 0x90}),
         10},
        // The first marker counts, even one that ends at position 7 (limit -1): nothing is
        // converted, although a later marker would leave the call at 8 before the limit.
        {"first JFIF marker at the file start",
         concat(
             concat({0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46, 0xE8, 0x00, 0x00, 0x00, 0x00},
                    jfifStart),
             {0x90}),
         concat(
             concat({0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46, 0xE8, 0x00, 0x00, 0x00, 0x00},
                    jfifStart),
             {0x90}),
         0xFFFFFFFFu},
        // Opcodes at 65526 and 65540 are converted; the one at 65533 has its operand end in the
        // next 64 KiB block and is kept.
        {"operand across a block boundary",
         patched(65560, {{65526, {0xE8, 0x00, 0x00, 0x00, 0x00}},
                         {65533, {0xE8, 0x00, 0x00, 0x00, 0x00}},
                         {65540, {0xE8, 0x00, 0x00, 0x00, 0x00}}}),
         patched(65560, {{65526, {0xE8, 0xFB, 0xFF, 0x00, 0x00}},
                         {65533, {0xE8, 0x00, 0x00, 0x00, 0x00}},
                         {65540, {0xE8, 0x09, 0x00, 0x01, 0x00}}}),
         65560},
    };
    return cases;
}

TEST(X86FilterTest, ConvertsKnownPatternsAndRestoresThem) {
    for (const TransformCase& c : transformCases()) {
        SCOPED_TRACE(c.name);
        const uint32_t n = static_cast<uint32_t>(c.input.size());
        const Bytes stream = encodeBytes(c.input);
        EXPECT_EQ(stream, concat(header(n, c.limit), c.data));

        const Decoded decoded = decodeBytes(stream, c.input.size());
        EXPECT_EQ(decoded.bytes, c.input);
        // With no data byte to return, decode is never called and not even the header is read
        // (an empty file never starts with "MZ", so the program never tries the filter on it).
        EXPECT_EQ(decoded.consumed, n == 0 ? 0 : static_cast<int32_t>(n + 8));
    }
}

TEST(X86FilterTest, FirstDecodeTakesHeaderAndUpToFiveBytes) {
    struct Case {
        size_t length;
        int32_t firstCall;
    };
    for (const Case c : {Case{3, 11}, Case{5, 13}, Case{9, 13}}) {
        SCOPED_TRACE(c.length);
        Bytes input(c.length);
        for (size_t i = 0; i < c.length; ++i) input[i] = static_cast<uint8_t>(0x41 + i);
        const Decoded decoded = decodeBytes(encodeBytes(input), c.length);
        EXPECT_EQ(decoded.consumedByFirstCall, c.firstCall);
        EXPECT_EQ(decoded.bytes, input);
    }
}

// Dense CALL/JMP opcodes and 0x00/0xFF bytes over three blocks, with an image in the middle.
TEST(X86FilterTest, RoundTripsDenseCandidates) {
    const std::string noise = test::randomBytes(200000, 7);
    Bytes input(noise.size());
    const uint8_t alphabet[] = {0xE8, 0xE9, 0x00, 0xFF, 0x12, 0x90};
    for (size_t i = 0; i < noise.size(); ++i)
        input[i] = alphabet[static_cast<uint8_t>(noise[i]) % 6];
    std::copy(jfifStart.begin(), jfifStart.end(), input.begin() + 150000);

    const Bytes stream = encodeBytes(input);
    EXPECT_EQ(Bytes(stream.begin(), stream.begin() + 8), header(200000, 150001));
    EXPECT_NE(Bytes(stream.begin() + 8, stream.end()), input);
    const Decoded decoded = decodeBytes(stream, input.size());
    EXPECT_EQ(decoded.bytes, input);
    EXPECT_EQ(decoded.consumed, 200008);
}

// An archive may declare any length and limit: the decoder stays inside its window, and once
// the declared bytes are used up it returns the end of the file (-1) without taking more, so that
// a size raised in the archive's table cannot fill the file with made-up bytes.
TEST(X86FilterTest, DecoderIsSafeOnHostileStreams) {
    const std::string noise = test::randomBytes(4096, 11);
    Bytes tail(noise.begin(), noise.end());
    struct Case {
        uint32_t length;
        uint32_t limit;
    };
    for (const Case c : {Case{0, 0}, Case{2, 0x7FFFFFFF}, Case{0x80000000u, 5},
                         Case{0xFFFFFFFFu, 0}, Case{100, 0x80000000u}}) {
        SCOPED_TRACE(c.length);
        const size_t calls = 300;
        const Decoded decoded = decodeBytes(concat(header(c.length, c.limit), tail), calls);
        const size_t declared = c.length <= 0x7FFFFFFF ? std::min<size_t>(c.length, calls) : 0;
        EXPECT_EQ(decoded.consumed, static_cast<int32_t>(8 + declared));
        ASSERT_EQ(decoded.ends.size(), calls - declared);
        if (!decoded.ends.empty()) {
            EXPECT_EQ(decoded.ends.front(), static_cast<int>(declared));
        }
    }
}

// Codes bytes through a fresh coder at the given level and returns the archive bytes.
// transform runs the file through compressFile as the program does, with its trial decode.
struct Coded {
    Bytes archive;
    std::string output;
};

Coded codeWithFilter(const Bytes& input, int32_t level) {
    CodingState state;
    state.setLevel(level);
    state.fileKind = FileKind::X86;
    std::FILE* archive = createTemporaryFile();
    std::FILE* in = fileWith(input);
    Coded coded;
    {
        ArithmeticCoder coder(CoderMode::Compress, archive, state);
        X86Filter filter(&coder);
        testing::internal::CaptureStdout();
        filter.compressFile(in, static_cast<int32_t>(input.size()), state);
        std::fflush(stdout);
        coded.output = testing::internal::GetCapturedStdout();
        coder.flush();
    }
    coded.archive = readAll(archive);
    std::fclose(in);
    std::fclose(archive);
    return coded;
}

// Codes a kind byte and then bytes, with the models seeing fileKind as given.
Bytes codeBytes(const Bytes& bytes, int32_t level, int32_t kind, int32_t modelKind) {
    CodingState state;
    state.setLevel(level);
    std::FILE* archive = createTemporaryFile();
    {
        ArithmeticCoder coder(CoderMode::Compress, archive, state);
        state.fileKind = FileKind::Default;
        coder.encodeByte(kind);
        state.fileKind = modelKind;
        for (const uint8_t b : bytes) coder.encodeByte(b);
        coder.flush();
    }
    Bytes result = readAll(archive);
    std::fclose(archive);
    return result;
}

// Decodes the kind byte and the file from an archive written by codeWithFilter.
Bytes decodeWithFilter(const Bytes& archiveBytes, size_t length, int32_t level) {
    CodingState state;
    state.setLevel(level);
    std::FILE* archive = fileWith(archiveBytes);
    Bytes result;
    {
        ArithmeticCoder coder(CoderMode::Decompress, archive, state);
        state.fileKind = FileKind::Default;
        state.fileKind = coder.decodeByte();
        EXPECT_EQ(state.fileKind, FileKind::X86);
        X86Filter filter(&coder);
        for (size_t i = 0; i < length; ++i) result.push_back(static_cast<uint8_t>(filter.decode()));
    }
    std::fclose(archive);
    return result;
}

// The trial decode accepts the transform (n + 8 bytes written and taken), and the coded file
// decodes through a fresh filter.
TEST(X86FilterTest, TrialDecodeAcceptsTransformAndFileDecodes) {
    const std::string noise = test::randomBytes(3000, 3);
    Bytes input(noise.begin(), noise.end());
    input[0] = 'M';
    input[1] = 'Z';
    for (size_t at = 100; at + 5 < input.size(); at += 97) {
        const Bytes call = {0xE8, static_cast<uint8_t>(at), 0x01, 0x00, 0x00};
        std::copy(call.begin(), call.end(), input.begin() + at);
    }
    const Coded coded = codeWithFilter(input, 0);
    EXPECT_EQ(coded.output, "-> 3008 (x86) ");
    EXPECT_EQ(decodeWithFilter(coded.archive, input.size(), 0), input);
}

// A Windows program with many calls between its functions, built by the MinGW cross compiler
// into dir; empty when the compiler is not installed.
std::string buildWindowsExecutable(const std::string& dir) {
    if (std::system("command -v i686-w64-mingw32-gcc >/dev/null 2>&1") != 0) return "";
    std::string source = "#include <stdio.h>\n#include <stdlib.h>\n#include <string.h>\n";
    source += "static int table[4096];\n";
    source +=
        "__attribute__((noinline)) int f0(int x, const char* s) { return x + (int)strlen(s); }\n";
    // Each function calls three earlier ones and the C library.
    for (int k = 1; k < 240; ++k) {
        char function[512];
        std::snprintf(function, sizeof function,
                      "__attribute__((noinline)) int f%d(int x, const char* s) {\n"
                      "  int y = x * %d + table[(x + %d) & 4095];\n"
                      "  if (y & 1) y += f%d(y >> 1, s);\n"
                      "  else y ^= f%d(y + %d, s + 1);\n"
                      "  if (y %% 3 == 0) printf(\"f%d %%d %%s\\n\", y, s);\n"
                      "  table[y & 4095] = y;\n"
                      "  return f%d(y - 1, s) + (int)strlen(s);\n}\n",
                      k, 2 * k + 1, k, k / 2, (k * 7 / 3) % k, k, k, k - 1);
        source += function;
    }
    source += "int main(int argc, char** argv) {\n";
    source += "  char* p = malloc(64);\n  snprintf(p, 64, \"%d\", argc);\n";
    source += "  printf(\"%d\\n\", f239(argc, argc > 1 ? argv[1] : p));\n";
    source += "  free(p);\n  return 0;\n}\n";
    test::writeFile(dir + "prog.c", source);
    std::string command = "i686-w64-mingw32-gcc -O1 -s -o '";
    command.append(dir).append("prog.exe' '").append(dir).append("prog.c' >/dev/null 2>&1");
    if (std::system(command.c_str()) != 0) return "";
    return dir + "prog.exe";
}

// The built program detects the executable, reports n + 8 and restores it at levels 0 and 4.
TEST(X86FilterTest, WindowsExecutableRoundTripsSlow) {
    const test::Workspace work;
    const std::string& dir = work.path();
    const std::string exe = buildWindowsExecutable(dir);
    if (exe.empty()) GTEST_SKIP() << "i686-w64-mingw32-gcc is not installed";
    const std::string original = test::readFile(exe);
    ASSERT_EQ(original.substr(0, 2), "MZ");
    const std::string message = "-> " + std::to_string(original.size() + 8) + " (x86) ";

    for (const char* level : {"-0", "-4"}) {
        SCOPED_TRACE(level);
        const test::ProgramResult packed = test::runKelmo({level, "prog.kmo", "prog.exe"}, dir);
        ASSERT_EQ(packed.status, 0) << packed.err;
        EXPECT_NE(packed.out.find(message), std::string::npos) << packed.out;

        const test::Workspace other;
        const std::string& elsewhere = other.path();
        test::writeFile(elsewhere + "prog.kmo", test::readFile(dir + "prog.kmo"));
        const test::ProgramResult unpacked = test::runKelmo({"prog.kmo"}, elsewhere);
        ASSERT_EQ(unpacked.status, 0) << unpacked.err;
        EXPECT_EQ(test::readFile(elsewhere + "prog.exe"), original);
        std::remove((dir + "prog.kmo").c_str());
    }
}

// The transform and the x86 model together make the executable smaller than plain coding.
// Transform alone and model alone are coded too, for the record.
TEST(X86FilterTest, WindowsExecutableCodesSmallerWithTransformAndModelSlow) {
    const test::Workspace work;
    const std::string& dir = work.path();
    const std::string exe = buildWindowsExecutable(dir);
    if (exe.empty()) GTEST_SKIP() << "i686-w64-mingw32-gcc is not installed";
    const std::string file = test::readFile(exe);
    const Bytes input(file.begin(), file.end());

    const int32_t level = 4;
    const size_t plain = codeBytes(input, level, FileKind::Default, FileKind::Default).size();
    const size_t modelOnly = codeBytes(input, level, FileKind::X86, FileKind::X86).size();
    const size_t transformOnly =
        codeBytes(encodeBytes(input), level, FileKind::X86, FileKind::Default).size();
    const Coded both = codeWithFilter(input, level);
    std::printf("executable %zu bytes: plain %zu, x86 model %zu, transform %zu, both %zu\n",
                input.size(), plain, modelOnly, transformOnly, both.archive.size());
    EXPECT_LT(both.archive.size(), plain);
    EXPECT_EQ(decodeWithFilter(both.archive, input.size(), level), input);
}

}  // namespace
}  // namespace kelmo
