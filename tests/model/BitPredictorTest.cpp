// The bit predictor and model set: coding state, order hashes, mode inputs, and exact
// reproduction of every probability by a fresh decoder.

#include "model/BitPredictor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "coder/ArithmeticCoder.h"

namespace kelmo {
namespace {

void feedByte(BitPredictor& predictor, int byte) {
    for (int i = 7; i >= 0; --i) predictor.update((byte >> i) & 1);
}

TEST(BitPredictor, CodingStateAfterTheFirstBitsAndBytes) {
    CodingState state;
    state.setLevel(0);
    BitPredictor predictor(state);
    predictor.update(1);
    EXPECT_EQ(state.partialByte, 3);
    EXPECT_EQ(state.bitIndex, 1);
    EXPECT_EQ(state.bytePosition, 0);
    for (int bit : {0, 0, 0, 0, 0, 0, 1}) predictor.update(bit);
    EXPECT_EQ(state.partialByte, 1);
    EXPECT_EQ(state.bitIndex, 0);
    EXPECT_EQ(state.bytePosition, 1);
    EXPECT_EQ(state.history(1), 0x81);
    EXPECT_EQ(state.recentBytes & 0xFF, 0x81u);
    EXPECT_GE(predictor.probability(), 0);
    EXPECT_LE(predictor.probability(), 4095);
}

TEST(ModelSet, OrderHashesFollowTheLastBytes) {
    CodingState state;
    state.setLevel(0);
    BitPredictor predictor(state);
    const uint32_t* hashes = predictor.models().orderHashes();
    feedByte(predictor, 'a');
    EXPECT_EQ(hashes[0], 0u);
    EXPECT_EQ(hashes[1], 'a' + 1u);
    feedByte(predictor, 'b');
    EXPECT_EQ(hashes[1], 'b' + 1u);
    EXPECT_EQ(hashes[2], ('a' + 1u) * 257u + 'b' + 1u);
    EXPECT_EQ(hashes[3], ((0u * 257u + 'a' + 1u) * 257u) + 'b' + 1u);
}

TEST(ModelSet, ConstantInputComesFirst) {
    CodingState state;
    state.setLevel(0);
    BitPredictor predictor(state);
    feedByte(predictor, 'x');
    ASSERT_NE(predictor.models().mainMixer(), nullptr);
    // After computeOutput the inputs of the bit are still in place until the next train.
    EXPECT_EQ(predictor.models().mainMixer()->input(0), 256);
}

TEST(ModelSet, GeneralModeSelectsFourWeightSets) {
    CodingState state;
    state.setLevel(0);
    BitPredictor predictor(state);
    for (int i = 0; i < 3; ++i) feedByte(predictor, 'x');
    const LogisticMixer& mixer = *predictor.models().mainMixer();
    ASSERT_EQ(mixer.selectedCount(), 4);
    const int32_t c1 = 'x';
    EXPECT_EQ(mixer.selectedSet(0), 8 + c1);
    EXPECT_EQ(mixer.selectedSet(1), 264 + 1);  // partial byte 1 at the byte boundary
    const int32_t third = mixer.selectedSet(2) - (520 + 8 * (c1 >> 5) + 64);  // c1 equals c2
    EXPECT_GE(third, 0);
    EXPECT_LE(third, 7);
    EXPECT_EQ(mixer.selectedSet(3), 648 + c1);
}

TEST(ModelSet, LongMatchModeAboveFourHundredBytes) {
    CodingState state;
    state.setLevel(0);
    BitPredictor predictor(state);
    const std::string block = test::randomBytes(600, 3);
    for (unsigned char c : block) feedByte(predictor, c);
    const LogisticMixer& mixer = *predictor.models().mainMixer();
    // The repeat is found after a few bytes; the mode switches once the length passes 400.
    int switchedAt = -1;
    for (size_t i = 0; i < block.size(); ++i) {
        feedByte(predictor, static_cast<unsigned char>(block[i]));
        if (switchedAt < 0 && mixer.selectedCount() == 1) switchedAt = static_cast<int>(i);
    }
    ASSERT_GT(switchedAt, 390);
    EXPECT_LT(switchedAt, 420);
    EXPECT_EQ(mixer.selectedCount(), 1);
    EXPECT_EQ(mixer.selectedSet(0), 0);
}

// Codes bytes at a level, then decodes them with a fresh state and predictor; every bit must
// come back, which needs every probability to be reproduced exactly.
void expectRoundTrip(const std::string& data, int level) {
    std::FILE* archive = std::tmpfile();
    ASSERT_NE(archive, nullptr);
    {
        CodingState state;
        state.setLevel(level);
        ArithmeticCoder coder(CoderMode::Compress, archive, state);
        for (unsigned char c : data) coder.encodeByte(c);
        coder.flush();
    }
    const long size = std::ftell(archive);
    std::rewind(archive);
    CodingState state;
    state.setLevel(level);
    ArithmeticCoder coder(CoderMode::Decompress, archive, state);
    size_t mismatches = 0;
    for (unsigned char c : data) mismatches += coder.decodeByte() != c;
    std::fclose(archive);
    EXPECT_EQ(mismatches, 0u) << "level " << level;
    if (data.size() > 10000) {
        EXPECT_LT(size, static_cast<long>(data.size()));
    }
}

TEST(BitPredictor, RoundTripOfSmallInputs) {
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += "the quick brown fox jumps over the lazy dog " + std::to_string(i) + "\n";
    for (int level : {0, 1, 4}) {
        expectRoundTrip("", level);
        expectRoundTrip(std::string(5000, 'z'), level);
        expectRoundTrip(test::randomBytes(3000, 7), level);
        expectRoundTrip(text, level);
    }
}

TEST(BitPredictor, RoundTripOfTestDataSlow) {
    for (const char* name : {"alice29.txt", "kppkn.gtb", "geo.protodata", "fireworks.jpeg"}) {
        const std::string path = test::testdataPath(name);
        if (path.empty()) GTEST_SKIP() << "shared test data not present";
        const std::string data = test::readFile(path);
        for (int level : {0, 4}) expectRoundTrip(data, level);
    }
}

}  // namespace
}  // namespace kelmo
