// Tests of the code bytes, the escape table, the size of the codeword space and the codewords.

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "text/WordTransform.h"

namespace kelmo {
namespace {

// Code tables with the given bytes as lower-case letters of pair 0 and the given header count.
void buildTables(WordTransform& words, int firstLetter, int lastLetter, int32_t headerWordCount,
                 uint32_t options = MODE3_PRESET_OPTIONS) {
    words.options = options;
    words.charsetIndex = 0;
    words.headerWordCount = headerWordCount;
    for (int c = firstLetter; c <= lastLetter; ++c) words.lowerPosition[0][c] = c - firstLetter + 1;
    ASSERT_TRUE(words.buildCodeTables());
}

// Reads a codeword from the given bytes; -1 once they are used up.
int32_t readCodeword(WordTransform& words, const std::vector<int>& bytes) {
    size_t next = 1;
    return words.readCodeword(bytes[0], [&] { return next < bytes.size() ? bytes[next++] : -1; });
}

TEST(CodeTablesTest, WorkedCodewordsWithAllHighBytes) {
    WordTransform words;
    buildTables(words, 0, -1, 0);
    EXPECT_EQ(words.classSize[0], 64);
    EXPECT_EQ(words.classSize[1], 32);
    EXPECT_EQ(words.classSize[2], 16);
    EXPECT_EQ(words.classSize[3], 16);
    EXPECT_EQ(words.maxWords, 559168);
    const std::pair<int32_t, std::vector<uint8_t>> cases[] = {
        {1, {0x80}},
        {64, {0xBF}},
        {65, {0xC0, 0x80}},
        {2112, {0xDF, 0xBF}},
        {2113, {0xE0, 0xC0, 0x80}},
        {34881, {0xF0, 0xE0, 0xC0, 0x80}},
        {559168, {0xFF, 0xEF, 0xDF, 0xBF}},
    };
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    for (const auto& [number, expected] : cases) {
        std::rewind(file);
        words.writeCodeword(number, file);
        const long length = std::ftell(file);
        std::rewind(file);
        std::vector<uint8_t> written;
        for (long i = 0; i < length; ++i) written.push_back(static_cast<uint8_t>(std::getc(file)));
        EXPECT_EQ(written, expected) << number;
    }
    std::fclose(file);
}

TEST(CodeTablesTest, SizesTheClassesByRangeOrByTheWordCount) {
    struct Case {
        int firstLetter, lastLetter;
        int32_t headerWordCount;
        int32_t s1, s2, s3, s4, maxWords;
    };
    const Case cases[] = {
        // Every range keeps 4 code bytes or more: the ranges are the classes.
        {0xE0, 0xEB, 0, 64, 32, 4, 16, 64 + 2048 + 8192 + 131072},
        // Three code bytes left in E0..EF: the smallest b with b^3 (n - 3b) > W decides.
        {0xE0, 0xEC, 10000, 100, 5, 5, 5, 100 + 500 + 2500 + 12500},
        // 8 code bytes (F8..FF): b = 1 gives 5 > 4 ...
        {0x80, 0xF7, 4, 5, 1, 1, 1, 20},
        // ... but not 5 > 5, and no b below n / 4 = 2 is enough: all four classes get 2.
        {0x80, 0xF7, 5, 2, 2, 2, 2, 30},
        // A negative count is met by b = 0: one-byte codewords only.
        {0x80, 0xF7, -1, 8, 0, 0, 0, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.firstLetter << ".." << c.lastLetter
                                        << std::dec << " W=" << c.headerWordCount);
        WordTransform words;
        buildTables(words, c.firstLetter, c.lastLetter, c.headerWordCount);
        EXPECT_EQ(words.classSize[0], c.s1);
        EXPECT_EQ(words.classSize[1], c.s2);
        EXPECT_EQ(words.classSize[2], c.s3);
        EXPECT_EQ(words.classSize[3], c.s4);
        EXPECT_EQ(words.maxWords, c.maxWords);
    }
}

TEST(CodeTablesTest, EveryCodewordReadsBackAsItsNumber) {
    struct Case {
        int firstLetter, lastLetter;
        int32_t headerWordCount;
    };
    const Case cases[] = {{0, -1, 0}, {0xE0, 0xEC, 10000}, {0x80, 0xF7, 5}, {0x80, 0xF7, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << c.firstLetter << std::dec << " W=" << c.headerWordCount);
        WordTransform words;
        buildTables(words, c.firstLetter, c.lastLetter, c.headerWordCount);
        words.lastWordNumber = words.maxWords;
        for (int32_t number = 1; number <= words.maxWords; ++number) {
            uint8_t bytes[4];
            const int32_t count = words.codewordBytes(number, bytes);
            ASSERT_EQ(words.isCodeByte[bytes[0]], 1);
            const std::vector<int> sequence(bytes, bytes + count);
            ASSERT_EQ(readCodeword(words, sequence), number);
        }
    }
}

TEST(CodeTablesTest, DamagedCodewords) {
    WordTransform words;
    buildTables(words, 0, -1, 0);
    words.lastWordNumber = 40000;
    struct Case {
        std::vector<int> bytes;
        int32_t number;
        const char* message;
    };
    const Case cases[] = {
        // A continuation byte that is no code byte has rank 0 and ends the codeword.
        {{0xC0, 'a'}, 65, ""},
        {{0xE0, 0xC1, 'a'}, 2113 + 64, ""},
        // A second byte above class 2 counts in units of P2; a third one above class 2 adds
        // nothing.
        {{0xE0, 0xF1, 0x80}, 2113 + 17 * 2048, ""},
        {{0xF0, 0xE1, 0xE5, 0x81}, 34881 + 2048 + 1, ""},
        // A fourth byte above class 1 ends the codeword as if it were rank 0.
        {{0xF0, 0xE0, 0xC0, 0xC5}, 34881, "error\n"},
        // Cut off by the end of the body.
        {{0xC0}, 0, "File is corrupted!\n"},
        {{0xF0, 0xE0, 0xC0}, 0, "File is corrupted!\n"},
        // A number beyond the loaded words.
        {{0xF1, 0xE0, 0xC0, 0x80}, 0, "File is corrupted!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.bytes[0] << " " << c.bytes.size());
        testing::internal::CaptureStderr();
        EXPECT_EQ(readCodeword(words, c.bytes), c.number);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    }
}

TEST(CodeTablesTest, EscapesMarksAndCodeBytes) {
    struct Case {
        uint32_t options;
        int byte;
        int codeByte, escape;
    };
    const uint32_t preset = MODE3_PRESET_OPTIONS;
    const uint32_t noWords = preset & ~OPTION_DICTIONARY_WORDS;
    const uint32_t noSpacing = preset & ~OPTION_WORD_SURROROUNDING_MODELING;
    const uint32_t noCase = preset & ~OPTION_CASE_MARKS;
    const Case cases[] = {
        {preset, 0x80, 1, 1},
        {noWords, 0x80, 1, 0},
        {preset, 0xE9, 0, 0},
        {preset, 0xC9, 1, 1},
        {noCase, 0xC9, 0, 0},
        {preset, 'a', 0, 0},
        {preset, MARK_ESCAPE, 0, 1},
        {noWords, MARK_CRLF, 0, 1},
        {preset, MARK_NO_SPACE_AFTER, 0, 1},
        {preset, MARK_ALL_CAPITALS, 0, 1},
        {noWords, MARK_CAPITAL, 0, 1},
        {preset, MARK_NO_SPACE_BEFORE, 0, 1},
        {noSpacing, MARK_NO_SPACE_BEFORE, 0, 0},
        {preset, 9, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.options << " byte " << c.byte);
        WordTransform words;
        words.options = c.options;
        words.charsetIndex = 0;
        words.lowerPosition[0][0xE9] = 1;  // é and É as in Latin-1
        words.upperPosition[0][0xC9] = 1;
        ASSERT_TRUE(words.buildCodeTables());
        EXPECT_EQ(words.isCodeByte[c.byte], c.codeByte);
        EXPECT_EQ(words.needsEscape[c.byte], c.escape);
    }
}

}  // namespace
}  // namespace kelmo
