// Tests of dictionary loading: word numbers, the word hash, the charset pairs and their choice,
// the loader's messages.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "text/WordTransform.h"

namespace kelmo {
namespace {

const std::string kDictionaries = std::string(KELMO_SOURCE_DIR) + "/tests/files/dictionaries/";

int32_t find(const WordTransform& words, const std::string& word) {
    return words.findWord(reinterpret_cast<const uint8_t*>(word.data()),
                          static_cast<int32_t>(word.size()));
}

// Loads the named fixtures (either may be empty) as the encoder does.
bool load(WordTransform& words, const std::string& main, const std::string& shortName = "",
          bool chooseCharset = true) {
    const std::string mainPath = kDictionaries + main;
    const std::string shortPath = kDictionaries + shortName;
    return words.loadDictionaries(main.empty() ? nullptr : mainPath.c_str(),
                                  shortName.empty() ? nullptr : shortPath.c_str(), chooseCharset);
}

struct WordNumberCase {
    const char* file;
    std::vector<std::pair<std::string, int32_t>> expected;
    int32_t wordCount;
};

TEST(DictionaryLoaderTest, NumbersWordsInFileOrder) {
    const WordNumberCase cases[] = {
        // Words of one and two bytes and a repeated word take no number; the last word has no
        // line end and is not loaded; a CR LF line end is one terminator.
        {"loader/vok-basic.dic",
         {{"the", 1}, {"and", 2}, {"tree", 3}, {"of", -1}, {"a", -1}, {"to", -1}, {"house", -1}},
         4},
        // bKcd, abin and alkf take the three probe slots of abcd, which then takes no number.
        {"loader/vok-probe.dic",
         {{"bKcd", 1}, {"abin", 2}, {"alkf", 3}, {"abcd", -1}, {"next", 4}},
         5},
        // c4cd finds its first slot taken by bKcd and goes to the second.
        {"loader/vok-second-slot.dic", {{"bKcd", 1}, {"c4cd", 2}}, 3},
    };
    for (const WordNumberCase& c : cases) {
        SCOPED_TRACE(c.file);
        WordTransform words;
        words.options = MODE3_PRESET_OPTIONS;
        ASSERT_TRUE(load(words, c.file));
        EXPECT_EQ(words.wordCount, c.wordCount);
        EXPECT_EQ(words.lastWordNumber, c.wordCount - 1);
        for (const auto& [word, number] : c.expected) EXPECT_EQ(find(words, word), number) << word;
    }
}

TEST(DictionaryLoaderTest, StopsAtMaxWords) {
    // 124 letters of pair 0 leave the four code bytes FC..FF: one per class, 4 word numbers.
    WordTransform words;
    words.options = MODE3_PRESET_OPTIONS;
    ASSERT_TRUE(load(words, "loader/vok-limit.dic"));
    EXPECT_EQ(words.maxWords, 4);
    EXPECT_EQ(words.wordCount, 4);
    EXPECT_EQ(find(words, "aaa"), 1);
    EXPECT_EQ(find(words, "ccc"), 3);
    // Number 4 is given out and stored but is never coded; loading stopped before eee.
    EXPECT_EQ(find(words, "ddd"), -1);
    EXPECT_EQ(words.lastWordNumber, 4);
    EXPECT_STREQ(reinterpret_cast<const char*>(words.wordAt(4)), "ddd");
    EXPECT_EQ(find(words, "eee"), -1);
}

TEST(DictionaryLoaderTest, RefusesWordsLongerThan255Bytes) {
    const test::Workspace work;
    const std::string& folder = work.path();
    test::writeFile(folder + "vok-long.dic", "0\n" + std::string(12, '\n') + std::string(300, 'x') +
                                                 "\n" + std::string(255, 'y') + "\nafter\n");
    WordTransform words;
    words.options = MODE3_PRESET_OPTIONS;
    ASSERT_TRUE(words.loadDictionaries((folder + "vok-long.dic").c_str(), nullptr, true));
    EXPECT_EQ(find(words, std::string(300, 'x')), -1);
    EXPECT_EQ(find(words, std::string(255, 'y')), 1);
    EXPECT_EQ(find(words, "after"), 2);
}

TEST(DictionaryLoaderTest, ChoosesThePairOfTheTextsLetters) {
    struct Case {
        const char* file;
        std::vector<std::pair<int, int32_t>> frequencies;  // byte and count in the sample
        int32_t charsetIndex;
    };
    const Case cases[] = {
        {"charsets/vok-pairs.dic", {{0xA2, 50}}, 2},  // only letters of pair 2
        {"charsets/vok-pairs.dic", {{0xA0, 50}}, 2},  // its capitals score as well
        {"charsets/vok-pairs.dic", {{0x92, 50}}, 1},  // pair 1
        {"charsets/vok-pairs.dic", {{0xE9, 50}}, 0},  // pair 0
        // The k-th letter of a line weighs 101 - k: letter 1 of pair 1 beats letter 2 of pair 0
        // (1000 against 990); on a tie the lower pair wins.
        {"charsets/vok-pairs.dic", {{0xE9, 10}, {0x92, 10}}, 1},
        {"charsets/vok-pairs.dic", {{0xE0, 10}, {0x92, 10}}, 0},
        {"charsets/vok-pairs.dic", {}, 5},             // no pair letters, pair 5 has letters
        {"charsets/vok-nopair5.dic", {}, 0},           // no pair letters, pair 5 empty
        {"charsets/vok-nopair5.dic", {{'x', 50}}, 0},  // only ASCII letters
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.file << " " << c.frequencies.size() << " bytes "
                                        << (c.frequencies.empty() ? 0 : c.frequencies[0].first));
        WordTransform words;
        words.options = MODE3_PRESET_OPTIONS;
        for (const auto& [byte, count] : c.frequencies) words.byteFrequency[byte] = count;
        ASSERT_TRUE(load(words, c.file));
        EXPECT_EQ(words.charsetIndex, c.charsetIndex);
    }
}

TEST(DictionaryLoaderTest, ChosenPairDecidesTheCodeBytes) {
    WordTransform words;
    words.options = MODE3_PRESET_OPTIONS;
    words.byteFrequency[0xA2] = 10;
    ASSERT_TRUE(load(words, "charsets/vok-pairs.dic"));
    ASSERT_EQ(words.charsetIndex, 2);
    // Lower-case letters of pair 2 are letters; with case marks its capitals stay code bytes,
    // as do the letters of the other pairs.
    EXPECT_EQ(words.isCodeByte[0xA2], 0);
    EXPECT_EQ(words.needsEscape[0xA2], 0);
    EXPECT_EQ(words.isCodeByte[0xA0], 1);
    EXPECT_EQ(words.isCodeByte[0xE0], 1);
    EXPECT_EQ(find(words,
                   "\xe0"
                   "bc"),
              1);
}

TEST(DictionaryLoaderTest, TranscodingPairConvertsWordsAndEmptiesTheTables) {
    // The encoder chooses pair 5; the decoder is told it by the stream: both read the words
    // through pair 5 and afterwards know no letters beyond ASCII.
    for (const bool chooseCharset : {true, false}) {
        SCOPED_TRACE(chooseCharset);
        WordTransform words;
        words.options = MODE3_PRESET_OPTIONS;
        words.charsetIndex = chooseCharset ? 0 : 5;
        ASSERT_TRUE(load(words, "charsets/vok-pairs.dic", "", chooseCharset));
        ASSERT_EQ(words.charsetIndex, 5);
        EXPECT_EQ(find(words,
                       "\xb2"
                       "bc"),
                  1);
        EXPECT_EQ(find(words,
                       "d\xb3"
                       "f"),
                  2);
        EXPECT_EQ(find(words,
                       "\xe0"
                       "bc"),
                  -1);
        for (int32_t g = 0; g < CHARSET_PAIRS; ++g) {
            for (int c = 0; c < 256; ++c) {
                ASSERT_EQ(words.lowerPosition[g][c], 0);
                ASSERT_EQ(words.upperPosition[g][c], 0);
                ASSERT_EQ(words.lowerLetter[g][c], 0);
                ASSERT_EQ(words.upperLetter[g][c], 0);
            }
        }
    }
}

TEST(DictionaryLoaderTest, PairLineEndsAtASpace) {
    WordTransform words;
    words.options = MODE3_PRESET_OPTIONS;
    ASSERT_TRUE(load(words, "charsets/vok-space.dic"));
    EXPECT_EQ(words.upperCount[0], 3);
    EXPECT_EQ(words.upperLetter[0][1], 'A');
    EXPECT_EQ(words.upperLetter[0][2], 'B');
    EXPECT_EQ(words.lowerLetter[0][1], 'a');
    EXPECT_EQ(words.lowerLetter[0][2], 'b');
    EXPECT_EQ(words.upperPosition[1][0x91], 2);
    EXPECT_EQ(words.lowerPosition[1][0x93], 2);
    EXPECT_EQ(find(words, "first"), 1);
    EXPECT_EQ(find(words, "second"), 2);
}

TEST(DictionaryLoaderTest, ShortDictionaryComesFirstAndExtendsThePairs) {
    WordTransform words;
    words.options = MODE3_PRESET_OPTIONS;
    ASSERT_TRUE(load(words, "charsets/vok-nopair5.dic", "charsets/vok-short-extra.dic"));
    EXPECT_EQ(words.lowerCount[0], 4);
    EXPECT_EQ(words.upperCount[0], 4);
    EXPECT_EQ(words.lowerPosition[0][0xE1], 3);
    EXPECT_EQ(words.upperLetter[0][3], 0xC1);
    EXPECT_EQ(find(words, "short"), 1);
    EXPECT_EQ(find(words, "words"), 2);
    EXPECT_EQ(find(words, "ghi"), 5);
    EXPECT_EQ(words.headerWordCount, 3);  // only the main dictionary's number is read

    // A short dictionary alone is loaded as the main one.
    WordTransform alone;
    alone.options = MODE3_PRESET_OPTIONS;
    ASSERT_TRUE(load(alone, "", "charsets/vok-short-extra.dic"));
    EXPECT_EQ(find(alone, "short"), 1);
    EXPECT_EQ(alone.headerWordCount, 0);
}

TEST(DictionaryLoaderTest, ReportsFilesItCannotUse) {
    struct Case {
        std::string main, shortName;
        int frequentByte;
        std::string message;
    };
    const std::string d = kDictionaries;
    const Case cases[] = {
        {"charsets/vok-missing.dic", "", -1,
         "Can't open dictionary " + d + "charsets/vok-missing.dic\n"},
        {"charsets/vok-nopair5.dic", "charsets/vok-short-missing.dic", -1,
         "Can't open dictionary " + d + "charsets/vok-short-missing.dic\n"},
        {"charsets/vok-badfirst.dic", "", -1,
         "Bad the first charset in " + d +
             "charsets/vok-badfirst.dic (the 2nd and the 3rd line length are different)\n"},
        {"charsets/vok-badsecond.dic", "", 0xA2,
         "Bad the second charset in " + d +
             "charsets/vok-badsecond.dic (the 6th and the 7th line length are different)\n"},
        // After the short file's pairs the first check names the short file.
        {"charsets/vok-nopair5.dic", "charsets/vok-short-badfirst.dic", -1,
         "Bad the first charset in " + d +
             "charsets/vok-short-badfirst.dic (the 2nd and the 3rd line length are different)\n"},
        // ... and the second check the main file: the short file lengthens pair 0 only.
        {"charsets/vok-pairs.dic", "charsets/vok-short-extra.dic", 0xA2,
         "Bad the second charset in " + d +
             "charsets/vok-pairs.dic (the 6th and the 7th line length are different)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.main + " " + c.shortName);
        WordTransform words;
        words.options = MODE3_PRESET_OPTIONS;
        if (c.frequentByte >= 0) words.byteFrequency[c.frequentByte] = 10;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(load(words, c.main, c.shortName));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    }
}

TEST(DictionaryLoaderTest, RejectsAPairNumberBeyondFive) {
    // The decoder takes the pair number from the stream, where it may be damaged.
    WordTransform words;
    words.options = MODE3_PRESET_OPTIONS;
    words.charsetIndex = 7;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(load(words, "charsets/vok-nopair5.dic", "", false));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Bad the second charset in " + kDictionaries +
                  "charsets/vok-nopair5.dic (the 16th and the 17th line length are different)\n");
    EXPECT_TRUE(words.loadDictionaries(nullptr, nullptr, false));
    EXPECT_EQ(words.maxWords, 559168);
}

TEST(DictionaryLoaderTest, ReadsTheWordCountLikeFormattedInput) {
    WordTransform words;
    words.options = MODE3_PRESET_OPTIONS;
    ASSERT_TRUE(load(words, "header/vok-no-number.dic"));
    EXPECT_EQ(words.headerWordCount, 0);
    // Leading line ends and blanks are skipped, the rest of the line after the number too.
    ASSERT_TRUE(load(words, "header/vok-blank-header.dic"));
    EXPECT_EQ(words.headerWordCount, 12);
    EXPECT_EQ(find(words, "word"), 1);
    // Without digits the number stays what it was.
    ASSERT_TRUE(load(words, "header/vok-no-number.dic"));
    EXPECT_EQ(words.headerWordCount, 12);
    EXPECT_EQ(find(words, "word"), 1);
}

TEST(DictionaryLoaderTest, WithoutDictionaryWordsOrPathsNoWordIsFound) {
    WordTransform words;
    words.options = MODE3_PRESET_OPTIONS;
    ASSERT_TRUE(load(words, "loader/vok-basic.dic"));
    ASSERT_EQ(find(words, "the"), 1);
    // A later load without paths forgets the words but still sizes the codeword space.
    ASSERT_TRUE(words.loadDictionaries(nullptr, nullptr, true));
    EXPECT_EQ(find(words, "the"), -1);
    EXPECT_EQ(words.wordCount, 0);
    EXPECT_EQ(words.maxWords, 559168);
    words.options = MODE3_PRESET_OPTIONS & ~OPTION_DICTIONARY_WORDS;
    ASSERT_TRUE(load(words, "loader/vok-basic.dic"));
    EXPECT_EQ(find(words, "the"), -1);
}

// A load from the same files, pair and codeword space as the last one that read words takes
// that load's tables; anything else reads the words again. Each step checks the numbers.
TEST(DictionaryLoaderTest, LoadsAgainOnlyWhatChanged) {
    const test::Workspace work;
    const std::string path = work.path() + "vok-a.dic";
    // Pair 0: the capital C9 of E9, which is a code byte only while the case marks are on.
    const std::string pairs = "\xC9\n\xE9\n" + std::string(10, '\n');
    WordTransform words;
    words.options = MODE3_PRESET_OPTIONS;
    const auto expect = [&](const char* step, int32_t alpha, int32_t bravo, int32_t count) {
        SCOPED_TRACE(step);
        EXPECT_EQ(find(words, "alpha"), alpha);
        EXPECT_EQ(find(words, "bravo"), bravo);
        EXPECT_EQ(words.wordCount, count);
    };
    test::writeFile(path, "0\n" + pairs + "alpha\nbravo\n");
    ASSERT_TRUE(words.loadDictionaries(path.c_str(), nullptr, true));
    expect("first load", 1, 2, 3);
    const uint8_t* const firstWord = words.wordAt(1);
    ASSERT_TRUE(words.loadDictionaries(path.c_str(), nullptr, false));
    expect("same source", 1, 2, 3);
    EXPECT_EQ(words.wordAt(1), firstWord);  // the same tables, not read again
    ASSERT_TRUE(load(words, "loader/vok-basic.dic"));
    expect("another file", -1, -1, 4);
    words.options = MODE3_PRESET_OPTIONS & ~OPTION_DICTIONARY_WORDS;
    ASSERT_TRUE(words.loadDictionaries(path.c_str(), nullptr, true));
    expect("without words", -1, -1, 0);
    words.options = MODE3_PRESET_OPTIONS;
    ASSERT_TRUE(words.loadDictionaries(path.c_str(), nullptr, true));
    expect("back to the file", 1, 2, 3);
    // The same size, other bytes.
    test::writeFile(path, "0\n" + pairs + "bravo\nalpha\n");
    ASSERT_TRUE(words.loadDictionaries(path.c_str(), nullptr, true));
    expect("changed file", 2, 1, 3);
    // Without the case marks C9 is no code byte: another codeword space, so the words are read
    // again up to its end.
    const int32_t maxWords = words.maxWords;
    words.options = MODE3_PRESET_OPTIONS & ~OPTION_CASE_MARKS;
    ASSERT_TRUE(words.loadDictionaries(path.c_str(), nullptr, true));
    EXPECT_LT(words.maxWords, maxWords);
    expect("other codeword space", 2, 1, 3);
}

}  // namespace
}  // namespace kelmo
