// The filter framework: the trial decode with its two "skipping" outcomes, the kind byte, the
// kind detection and the construction of a file's filter.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "TestSupport.h"
#include "coder/ArithmeticCoder.h"
#include "filter/Filter.h"
#include "filter/IdentityFilter.h"
#include "filter/KindDetection.h"
#include "filter/WordFilter.h"
#include "filter/X86Filter.h"
#include "model/CodingState.h"
#include "text/WordTransform.h"

namespace kelmo {
namespace {

// Test filters of a chosen fault: an encoding that the decoder does not undo at byte 0, a
// stream with one byte that the decoder leaves unread, or a decoder that reads one too many.
enum class Fault { None, WrongFirstByte, UnreadByte, ExtraRead };

class TestFilter : public Filter {
  public:
    TestFilter(ArithmeticCoder* coder, Fault fault) : Filter(coder), fault_(fault) {}
    void encode(std::FILE* input, int32_t length) override {
        for (int32_t i = 0; i < length; ++i) std::putc(std::getc(input) ^ 0x20, transformed);
        if (fault_ == Fault::UnreadByte) std::putc(0, transformed);
        length_ = length;
    }
    int decode() override {
        int c = nextTransformedByte() ^ 0x20;
        if (fault_ == Fault::WrongFirstByte && consumed == 1) c ^= 1;
        if (fault_ == Fault::ExtraRead && consumed == length_) nextTransformedByte();
        return c;
    }

  private:
    Fault fault_;
    int32_t length_ = 0;
};

// Compresses data through a test filter of the given kind; returns the archive body and what
// the framework printed.
struct Compressed {
    std::string body;
    std::string printed;
    int32_t kindAfter = -1;
};

Compressed compressWith(Fault fault, int32_t kind, const std::string& data, int32_t level = 0) {
    CodingState state;
    state.setLevel(level);
    std::FILE* archive = std::tmpfile();
    std::FILE* input = test::fileWith(data);
    Compressed result;
    {
        ArithmeticCoder coder(CoderMode::Compress, archive, state);
        TestFilter filter(&coder, fault);
        state.fileKind = kind;
        testing::internal::CaptureStdout();
        filter.compressFile(input, static_cast<int32_t>(data.size()), state);
        std::fflush(stdout);
        result.printed = testing::internal::GetCapturedStdout();
        result.kindAfter = state.fileKind;
        coder.flush();
    }
    result.body = test::contentsOf(archive);
    std::fclose(input);
    std::fclose(archive);
    return result;
}

// Decodes the kind byte and count bytes the way the extraction does.
struct Decoded {
    int32_t kind = -1;
    std::string data;
};

Decoded decodeBody(const std::string& body, size_t count, int32_t level = 0) {
    CodingState state;
    state.setLevel(level);
    WordTransform words;
    std::FILE* archive = test::fileWith(body);
    ArithmeticCoder coder(CoderMode::Decompress, archive, state);
    Decoded decoded;
    state.fileKind = 0;
    decoded.kind = coder.decodeByte();
    state.fileKind = decoded.kind;
    std::unique_ptr<Filter> filter = createFilter(nullptr, &coder, state, words);
    for (size_t i = 0; i < count; ++i) decoded.data.push_back(static_cast<char>(filter->decode()));
    std::fclose(archive);
    return decoded;
}

TEST(FilterFramework, FailedTrialCodesTheFilePlainly) {
    const std::string data = "kelmo filter trial";
    const struct {
        Fault fault;
        int32_t kind;
        std::string message;
    } cases[] = {
        {Fault::WrongFirstByte, 2, "filter 2 failed at 0: 107 -> 106, skipping\n"},
        {Fault::UnreadByte, 3, "filter 3 reads 18/19 bytes, skipping\n"},
        {Fault::ExtraRead, 1, "filter 1 reads 19/18 bytes, skipping\n"},
    };
    for (const auto& c : cases) {
        const Compressed compressed = compressWith(c.fault, c.kind, data);
        EXPECT_EQ(compressed.printed, c.message);
        EXPECT_EQ(compressed.kindAfter, 0);
        const Decoded decoded = decodeBody(compressed.body, data.size());
        EXPECT_EQ(decoded.kind, 0) << c.message;
        EXPECT_EQ(decoded.data, data) << c.message;
    }
}

TEST(FilterFramework, SuccessfulTrialCodesKindByteThenTransformedStream) {
    // The kind byte is coded while the kind is 0; the kind holds from the first data bit on.
    const char bytes[] = "MZ\x90\x90\xE8\x10\x00\x00\x00 and some bytes after it";
    const std::string data(bytes, sizeof bytes - 1);
    const struct {
        int32_t kind;
        std::string message;
    } cases[] = {{1, "-> 33 (x86) "}, {2, "-> 33 (binary+text) "}, {3, "-> 33 (text) "}};
    for (const auto& c : cases) {
        const int32_t level = 1;  // the x86 model only runs from level 1 on
        const Compressed compressed = compressWith(Fault::None, c.kind, data, level);
        EXPECT_EQ(compressed.printed, c.message);
        EXPECT_EQ(compressed.kindAfter, c.kind);

        CodingState state;
        state.setLevel(level);
        std::FILE* archive = std::tmpfile();
        {
            ArithmeticCoder coder(CoderMode::Compress, archive, state);
            coder.encodeByte(c.kind);
            state.fileKind = c.kind;
            for (char b : data) coder.encodeByte(static_cast<uint8_t>(b) ^ 0x20);
            coder.flush();
        }
        EXPECT_EQ(compressed.body, test::contentsOf(archive)) << c.kind;
        std::fclose(archive);
    }
}

TEST(FilterFramework, KindZeroNeedsNoTrial) {
    const std::string data(40000, 'a');
    const Compressed compressed = compressWith(Fault::WrongFirstByte, 0, data);
    // Only the progress counters of the data loop: one at 16384, one at 32768.
    EXPECT_EQ(compressed.printed,
              "     16384 \b\b\b\b\b\b\b\b\b\b\b     32768 \b\b\b\b\b\b\b\b\b\b\b");
    const Decoded decoded = decodeBody(compressed.body, data.size());
    EXPECT_EQ(decoded.kind, 0);
    EXPECT_EQ(decoded.data, data);
}

TEST(FilterFramework, FilterOfEachKind) {
    CodingState state;
    state.setLevel(0);
    WordTransform words;
    std::FILE* archive = std::tmpfile();
    ArithmeticCoder coder(CoderMode::Compress, archive, state);
    for (int32_t kind : {0, 1, 2, 3, 4, 7, 255, -1}) {
        state.fileKind = kind;
        std::unique_ptr<Filter> filter = createFilter(nullptr, &coder, state, words);
        const bool x86 = dynamic_cast<X86Filter*>(filter.get()) != nullptr;
        const bool text = dynamic_cast<WordFilter*>(filter.get()) != nullptr;
        const bool identity = dynamic_cast<IdentityFilter*>(filter.get()) != nullptr;
        EXPECT_EQ(x86, kind == 1) << kind;
        EXPECT_EQ(text, kind == 2 || kind == 3) << kind;
        EXPECT_EQ(identity, kind == 0 || kind > 3 || kind < 0) << kind;
        EXPECT_EQ(state.fileKind, kind);
        EXPECT_EQ(createFilter(nullptr, nullptr, state, words), nullptr);
    }
    std::fclose(archive);
}

// Stands in for the text analysis: counts its calls and answers as told.
struct AnalysisSpy {
    uint32_t options = 0;
    int32_t result = 0;
    uint32_t optionsAfter = 0;
    int prepared = 0;
    int analysed = 0;
    void prepareTextAnalysis() { ++prepared; }
    int32_t analyzeText(std::FILE* file) {
        EXPECT_NE(file, nullptr);
        ++analysed;
        options = optionsAfter;
        return result;
    }
};

TEST(FilterFramework, KindDetection) {
    const test::Workspace work;
    ASSERT_FALSE(work.path().empty());
    work.folder("dir.tar");
    const uint32_t text = OPTION_PLAIN_TEXT | OPTION_LINE_END_MODEL;
    const uint32_t binaryText = OPTION_DICTIONARY_WORDS;
    const struct {
        std::string name;
        std::string content;  // nullptr-like: "-" for a file that does not exist
        int32_t result;
        uint32_t optionsAfter;
        int32_t kind;
        bool analysed;
    } cases[] = {
        {"program.exe", "MZ rest", text, text, 1, false},
        {"archive.TAR", "MZ rest", text, text, 1, false},  // "MZ" comes first
        {"archive.tar", "plain", text, text, 0, false},
        {"table.DbF", "plain", text, text, 0, false},
        {"base.Mdb", "plain", text, text, 0, false},
        {"notes", "plain", text, text, 3, true},  // no "." at all
        {"notes.txt", "plain", text, text, 3, true},
        {"mixed.txt", "plain", binaryText, binaryText, 2, true},
        {"binary.dat", "plain", 0, 0, 0, true},
        {"archive.tarx", "plain", text, text, 3, true},  // the whole extension must match
        {"archive.ta", "plain", text, text, 3, true},
        {"dir.tar/file", "plain", text, text, 3, true},  // folders count: ".tar/file"
        {"M", "M", text, text, 3, true},
        {"missing.txt", "-", text, text, 0, false},
    };
    for (const auto& c : cases) {
        if (c.content != "-") work.write(c.name, c.content);
        AnalysisSpy spy;
        spy.result = c.result;
        spy.optionsAfter = c.optionsAfter;
        EXPECT_EQ(detectFileKind((work / c.name).c_str(), spy), c.kind) << c.name;
        EXPECT_EQ(spy.analysed, c.analysed ? 1 : 0) << c.name;
        EXPECT_EQ(spy.prepared, spy.analysed) << c.name;
    }
}

TEST(FilterFramework, KindByteAbove3ExtractsAsKind0) {
    // An archive whose kind byte is 7: the data is the plain bytes.
    const std::string data = "seven";
    CodingState state;
    state.setLevel(0);
    std::FILE* body = std::tmpfile();
    {
        ArithmeticCoder coder(CoderMode::Compress, body, state);
        coder.encodeByte(7);
        state.fileKind = 7;
        for (char b : data) coder.encodeByte(b);
        coder.flush();
    }
    std::string archive = "kelmo -0\r\n5\tseven.txt\r\n\x1A";
    archive += test::contentsOf(body);
    std::fclose(body);

    const test::Workspace work;
    work.write("a.kelmo", archive);
    const test::ProgramResult result = work.run({"a.kelmo"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(work.read("seven.txt"), data);
}

}  // namespace
}  // namespace kelmo
