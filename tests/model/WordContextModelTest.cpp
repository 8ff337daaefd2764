// Tests of WordContextModel: word hashing with folded case, the word shifts, the letter stream
// and the line and column contexts.
#include "model/WordContextModel.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "SubModelDriver.h"

namespace kelmo {
namespace {

using Driver = test::SubModelDriver<WordContextModel>;

// "word" folded: ((('w' * 1052 + 'o') * 1052 + 'r') * 1052 + 'd') modulo 2^32.
constexpr uint32_t wordHash = 0x4951650Cu;
constexpr uint32_t abHash = 'a' * 1052u + 'b';

uint32_t wordHashAfter(const std::string& bytes) {
    Driver driver;
    driver.codeBytes(bytes);
    return driver.model().currentWordHash();
}

TEST(WordContextModelTest, CurrentWordHashFoldsCaseAndTakesHighBytes) {
    struct Case {
        const char* bytes;
        uint32_t hash;
    };
    const Case cases[] = {
        {"word", wordHash},
        {"Word", wordHash},
        {"WORD", wordHash},
        {"x word", wordHash},
        {"word2", 0},                   // a digit ends the word
        {"word[", 0},                   // so do the bytes between 'Z' and 'a'
        {"word{", 0},                   // and those above 'z' below 128
        {"a\xC3", 'a' * 1052u + 0xC3},  // a high byte extends the word unchanged
        {"\xC3\xA9", 0xC3u * 1052 + 0xA9},
        {"@", 0},
        {"ab", abHash},
    };
    for (const Case& c : cases) EXPECT_EQ(wordHashAfter(c.bytes), c.hash) << c.bytes;
}

TEST(WordContextModelTest, WordShiftsAccumulateFactorsAndSkipEmptyWords) {
    struct Case {
        const char* bytes;
        uint32_t w1, w2, w3, w4;
    };
    const uint32_t a = 'a', b = 'b', c = 'c', d = 'd', e = 'e';
    const Case cases[] = {
        {"word2", wordHash * 3, 0, 0, 0},
        {"ab ", abHash * 3, 0, 0, 0},
        {"ab  ", abHash * 3, 0, 0, 0},  // the second space finds no word
        {"ab \r\n\t", abHash * 3, 0, 0, 0},
        {"a b ", b * 3, a * 3 * 5, 0, 0},
        {"a b c d e ", e * 3, d * 3 * 5, c * 3 * 5 * 7, b * 3 * 5 * 7 * 11},
        {"a b c d e f", e * 3, d * 3 * 5, c * 3 * 5 * 7, b * 3 * 5 * 7 * 11},
    };
    for (const Case& t : cases) {
        Driver driver;
        driver.codeBytes(t.bytes);
        const WordContextModel& m = driver.model();
        EXPECT_EQ(m.previousWordHash(1), t.w1) << t.bytes;
        EXPECT_EQ(m.previousWordHash(2), t.w2) << t.bytes;
        EXPECT_EQ(m.previousWordHash(3), t.w3) << t.bytes;
        EXPECT_EQ(m.previousWordHash(4), t.w4) << t.bytes;
    }
}

TEST(WordContextModelTest, ContextValuesAtAByteBoundary) {
    // Two words behind, "cd" being read: the table is keyed with these values.
    Driver driver;
    driver.codeBytes("x ab cd");
    const WordContextModel& m = driver.model();
    const uint32_t cd = 'c' * 1052u + 'd';
    const uint32_t h = cd * 271 + 'd';
    const uint32_t w1 = abHash * 3, w2 = 'x' * 3u * 5;
    const uint32_t letters =
        (((('x' * 15952u + 'a') * 15952u + 'b') * 15952u + 'c') * 15952u) + 'd';
    // Before the first line end the column is p + 2 and the byte above lies at column - 3,
    // which is the last byte.
    const uint32_t column = 7 + 2, above = 'd';
    const uint32_t expected[WordContextModel::contextCount] = {h,
                                                               cd,
                                                               w1 + h,
                                                               cd + 17 * w1,
                                                               w2 + h,
                                                               w2 + w1 + h,
                                                               h,
                                                               h,
                                                               letters & 0xFFFF,
                                                               letters & 0xFFFFF,
                                                               above | (column << 8),
                                                               (column << 8) | 'd',
                                                               ('d' << 8) | above,
                                                               column};
    for (int i = 0; i < WordContextModel::contextCount; ++i)
        EXPECT_EQ(m.contextValue(i), expected[i]) << "context " << i;
}

TEST(WordContextModelTest, LetterStreamSkipsOtherBytesAndFoldsCase) {
    Driver plain, mixed;
    plain.codeBytes("ab");
    mixed.codeBytes("1A\r\n 2b,");
    EXPECT_EQ(plain.model().letterHash(), 'a' * 15952u + 'b');
    EXPECT_EQ(mixed.model().letterHash(), plain.model().letterHash());
}

TEST(WordContextModelTest, CrLfEndsTheWordAndStartsALineAtColumnOne) {
    Driver driver;
    driver.codeBytes("ab\r");
    EXPECT_EQ(driver.model().currentWordHash(), 0u);
    EXPECT_EQ(driver.model().previousWordHash(1), abHash * 3);
    EXPECT_EQ(driver.model().lastLineEnd(), -2);
    driver.codeBytes("\n");
    EXPECT_EQ(driver.model().lastLineEnd(), 3);
    EXPECT_EQ(driver.model().previousLineEnd(), -2);
    EXPECT_EQ(driver.model().column(), 1u);
    EXPECT_EQ(driver.model().previousWordHash(2), 0u);  // the LF shifted no word
    driver.codeBytes("x");
    EXPECT_EQ(driver.model().column(), 2u);
}

TEST(WordContextModelTest, ColumnStopsAt255OnLongLines) {
    struct Case {
        int lineBytes;  // bytes of the line coded after its LF
        uint32_t column;
    };
    const Case cases[] = {{0, 1}, {1, 2}, {253, 254}, {254, 255}, {255, 255}, {400, 255}};
    for (const Case& c : cases) {
        Driver driver;
        driver.codeBytes("\n");
        driver.codeBytes(std::string(c.lineBytes, 'x'));
        EXPECT_EQ(driver.model().column(), c.column) << c.lineBytes;
    }
    // Before any line end the column counts from p + 2.
    Driver driver;
    driver.codeBytes(std::string(252, 'x'));
    EXPECT_EQ(driver.model().column(), 254u);
    driver.codeBytes("x");
    EXPECT_EQ(driver.model().column(), 255u);
    // Far into a long run the distance to the last line end still caps at 255.
    Driver far;
    far.state().bytePosition = INT32_MAX - 3;
    far.codeBytes("abc");
    EXPECT_EQ(far.model().column(), 255u);
    EXPECT_EQ(far.model().contextValue(11), (255u << 8) | 'c');
}

TEST(WordContextModelTest, AboveIsTheByteAtTheSameColumnOfThePreviousLine) {
    Driver driver;
    driver.codeBytes("abcd\nwxyz\nk");
    const WordContextModel& m = driver.model();
    EXPECT_EQ(m.lastLineEnd(), 9);
    EXPECT_EQ(m.previousLineEnd(), 4);
    EXPECT_EQ(m.column(), 2u);                                  // the byte to come is column 2
    EXPECT_EQ(m.contextValue(10), 'x' | (2u << 8));             // above | column << 8
    EXPECT_EQ(m.contextValue(11), (2u << 8) | 'k');             // column << 8 | c1
    EXPECT_EQ(m.contextValue(12), ('k' << 8) | uint32_t('x'));  // c1 << 8 | above
}

TEST(WordContextModelTest, InputsAreThoseOfOneTableKeyedWithTheContextValues) {
    // A table of the model's size, keyed with its values at every byte boundary and drawing
    // from a random sequence of its own, gives the same inputs bit for bit.
    Driver driver;
    RandomGenerator random;
    ContextHashTable table(32 * (65536 << 1), WordContextModel::contextCount, random);
    LogisticMixer mixer(WordContextModel::inputCount, 1, 1, 0);
    std::string text;
    for (int i = 0; i < 40; ++i) text += "The cat sat on the mat.\nThe DOG sat on the log.\r\n";
    int32_t bitIndex = 0;
    for (const char byte : text) {
        for (int k = 7; k >= 0; --k) {
            const int bit = (static_cast<uint8_t>(byte) >> k) & 1;
            driver.codeBit(bit);
            bitIndex = (bitIndex + 1) & 7;
            mixer.train(bit);
            if (bitIndex == 0) {
                for (int i = 0; i < WordContextModel::contextCount; ++i)
                    table.setContext(i, driver.model().contextValue(i));
            }
            table.mixInto(mixer, bit);
            mixer.selectWeightSet(0, 1);
            mixer.computeOutput(bit);
            for (int i = 0; i < WordContextModel::inputCount; ++i)
                ASSERT_EQ(driver.mixer().input(i), mixer.input(i)) << "input " << i;
        }
    }
    EXPECT_EQ(driver.model().table().bucketCount(), table.bucketCount());
}

TEST(WordContextModelTest, AddsSixInputsPerContextOnEveryBit) {
    Driver driver;
    for (int i = 0; i < 24; ++i) {
        driver.codeBit(i % 3 == 0);
        EXPECT_EQ(driver.lastInputCount(), 84);
    }
}

}  // namespace
}  // namespace kelmo
