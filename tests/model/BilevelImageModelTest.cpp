// Tests of BilevelImageModel: the state indexes on the first calls, where the pixels of the rows
// above land in the indexes, and the saturation of the states.
#include "model/BilevelImageModel.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "SubModelDriver.h"

namespace kelmo {
namespace {

using Driver = test::SubModelDriver<BilevelImageModel>;
constexpr int32_t rowPixels = 8 * BilevelImageModel::rowBytes;

TEST(BilevelImageModelTest, IndexesAndStatesOnTheFirstCalls) {
    struct Step {
        int bit;
        int32_t index0, index1, index2;
    };
    const Step steps[] = {{1, 1, 257, 513}, {0, 2, 256, 514}, {1, 5, 257, 517}, {1, 3, 257, 523},
                          {0, 6, 256, 534}, {0, 4, 256, 556}, {1, 1, 257, 537}};
    Driver driver;
    for (const Step& s : steps) {
        driver.codeBit(s.bit);
        EXPECT_EQ(driver.model().stateIndex(0), s.index0);
        EXPECT_EQ(driver.model().stateIndex(1), s.index1);
        EXPECT_EQ(driver.model().stateIndex(2), s.index2);
        if (&s == steps) {
            // Each map trained its entry of state 0 with the 1 bit (32768 to 32896) and then read
            // it again for the fresh state 0 of the new index.
            for (int k = 0; k < 3; ++k) EXPECT_EQ(driver.mixer().input(k), logit(32896 >> 4)) << k;
        }
    }
    // The first call advanced state 0 of the first space three times with its 1 bit: 0, 2, 6, 14.
    EXPECT_EQ(driver.model().stateAt(0), 14);
    // The second call found 513 empty and moved it on a 0 bit.
    EXPECT_EQ(driver.model().stateAt(513), 1);
    // 256 predicted the third, sixth and seventh bits (1, 0, 1): 0, 2, 4, 12.
    EXPECT_EQ(driver.model().stateAt(256), 12);
}

TEST(BilevelImageModelTest, AddsThreeInputsOnEveryBit) {
    Driver driver;
    for (int i = 0; i < 24; ++i) {
        driver.codeBit(i % 3 == 1);
        EXPECT_EQ(driver.lastInputCount(), 3);
    }
}

TEST(BilevelImageModelTest, PixelsOfTheRowsAboveLandNextToThePixelBelow) {
    // One black pixel in the middle of the first row, then three white rows: record which
    // index bits light up while the pixels of the later rows are predicted.
    const int32_t pixel = rowPixels / 2 + 3;
    std::string image(4 * BilevelImageModel::rowBytes, '\0');
    image[pixel / 8] = static_cast<char>(0x80 >> (pixel % 8));

    std::set<std::pair<int32_t, int32_t>> seen;       // (pixel offset from the black one, bits)
    std::set<std::pair<int32_t, int32_t>> seenLarge;  // the same for the large space
    Driver driver;
    for (size_t i = 0; i < image.size(); ++i) {
        for (int b = 7; b >= 0; --b) {
            driver.codeBit((static_cast<uint8_t>(image[i]) >> b) & 1);
            const int32_t next = 8 * driver.state().bytePosition + driver.state().bitIndex;
            if (next < rowPixels) continue;
            const int32_t rowAbove = driver.model().stateIndex(0) & 0xF8;
            const int32_t threeAbove = (driver.model().stateIndex(1) - 256) & 0x80;
            if (rowAbove != 0) seen.insert({next - pixel, rowAbove});
            if (threeAbove != 0) seen.insert({next - pixel, threeAbove});
            const int32_t large = driver.model().stateIndex(2) - 512;
            if (large != 0) seenLarge.insert({next - pixel, large});
        }
    }
    const std::set<std::pair<int32_t, int32_t>> expected = {
        // the row above: the pixels above right, above and above left
        {rowPixels - 1, 0x08},
        {rowPixels, 0x10},
        {rowPixels + 1, 0x20},
        // two rows above: the two pixels left of the one above
        {2 * rowPixels + 1, 0x40},
        {2 * rowPixels + 2, 0x80},
        // three rows above: the pixel right above
        {3 * rowPixels, 0x80},
    };
    EXPECT_EQ(seen, expected);

    // The large space sees 13 pixels of the row above (from 7 left to 5 right of the one above),
    // 7 of the row two above (2 left to 4 right) and 5 of the row three above (2 left to 2 right).
    std::set<std::pair<int32_t, int32_t>> expectedLarge;
    for (int j = 1; j <= 13; ++j) expectedLarge.insert({rowPixels + j - 8, 1 << j});
    for (int j = 6; j <= 12; ++j) expectedLarge.insert({2 * rowPixels + j - 8, 1 << (j + 2)});
    for (int j = 6; j <= 10; ++j) expectedLarge.insert({3 * rowPixels + j - 8, 1 << (j + 5)});
    EXPECT_EQ(seenLarge, expectedLarge);
}

TEST(BilevelImageModelTest, RunOfOnesDrivesEveryStateTo252AndKeepsItThere) {
    // With every register full of ones the large space combines its fields by XOR:
    // 0x3F ^ 0x3FFE ^ 0x7F00 ^ 0xF800 = 0xB8C1.
    const int32_t allOnesIndex[3] = {255, 511, 512 + 0xB8C1};
    Driver driver;
    for (int round = 0; round < 2; ++round) {
        driver.codeBytes(std::string(700, '\xFF'));
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(driver.model().stateIndex(k), allOnesIndex[k]) << k;
            EXPECT_EQ(driver.model().stateAt(driver.model().stateIndex(k)), 252) << k;
            // The map inputs go to the mixer at full scale: logit(4094) is 1984.
            EXPECT_GE(driver.mixer().input(k), 1984) << k;
        }
    }
}

}  // namespace
}  // namespace kelmo
