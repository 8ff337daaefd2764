// The bit predictor and model set: coding state, order hashes, mode inputs, and exact
// reproduction of every probability by a fresh decoder.

#include "model/BitPredictor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ImageFiles.h"
#include "JpegStreamWriter.h"
#include "TestSupport.h"
#include "coder/ArithmeticCoder.h"

namespace kelmo {
namespace {

void feedByte(BitPredictor& predictor, int byte) {
    for (int i = 7; i >= 0; --i) predictor.update((byte >> i) & 1);
}

// Codes bytes and calls check(bit) after the update of every bit, up to its first failure.
template <class Check>
void feedChecking(BitPredictor& predictor, const std::string& bytes, Check check) {
    for (unsigned char c : bytes) {
        for (int i = 7; i >= 0; --i) {
            predictor.update((c >> i) & 1);
            check((c >> i) & 1);
            if (testing::Test::HasFatalFailure()) return;
        }
    }
}

// An uncompressed 24-bit bitmap of random pixels behind a 54-byte header.
std::string bitmapFile(uint32_t width, uint32_t height, uint32_t seed) {
    const uint32_t rowBytes = (3 * width + 3) & ~3u;
    const std::string header =
        test::bitmapHeader({static_cast<int32_t>(width), static_cast<int32_t>(height)});
    return header + test::randomBytes(rowBytes * height, seed);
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
    // At level 0 the hash covers the last six bytes: the repeat is found after its sixth byte
    // with length 6 and grows by one a byte, so the byte boundary after byte 400 (length 401)
    // is the first in the mode; length 400 itself keeps the general mode.
    EXPECT_EQ(switchedAt, 400);
    EXPECT_EQ(mixer.selectedCount(), 1);
    EXPECT_EQ(mixer.selectedSet(0), 0);
}

TEST(BitPredictor, RefinesTheMixedProbabilityThroughFourContexts) {
    // A second model set on its own coding state, fed the same bits, gives the predictor's
    // mixed probability; the chain of refiners is followed here on refiners of its own.
    CodingState state, shadow;
    state.setLevel(0);
    shadow.setLevel(0);
    BitPredictor predictor(state);
    ModelSet models(shadow);
    ProbabilityRefiner byPartial(256), byLastByte(65536), byTwoBytes(65536), byThreeBytes(65536);
    const std::string data = "abracadabra abracadabra " + test::randomBytes(300, 5);
    int32_t bits = 0;
    feedChecking(predictor, data, [&](int bit) {
        shadow.advance(bit);
        const int32_t p0 = models.predict();
        const uint32_t c1 = shadow.history(1), c2 = shadow.history(2), c3 = shadow.history(3);
        const int32_t partial = shadow.partialByte;
        const int32_t p1 = (p0 + 3 * byPartial.refine(p0, partial, bit)) >> 2;
        const int32_t r2 = byLastByte.refine(p1, partial + 256 * static_cast<int32_t>(c1), bit);
        const int32_t r3 = byTwoBytes.refine(
            p1, static_cast<int32_t>((combineHash(c1, c2) & 65535) ^ partial), bit);
        const int32_t r4 = byThreeBytes.refine(
            p1, static_cast<int32_t>((combineHash(c1, c2, c3) & 65535) ^ partial), bit);
        ASSERT_EQ(predictor.probability(), (r2 + 2 * r3 + r4 + 2) >> 2) << "bit " << bits;
        ++bits;
    });
}

TEST(ModelSet, InputsOfTheGeneralModeByLevelAndKind) {
    // The constant, the match model, the order-n table and the run tables (60), at level 1 also
    // the word, sparse, bi-level and record models, and the x86 model for executables. On the
    // first byte of a run the image model adds its 54 inputs too.
    const struct {
        int32_t level, fileKind;
        size_t bytesBefore;
        int32_t inputs;  // after padding to a multiple of 8
    } cases[] = {{0, 0, 3, 64},  {0, 1, 3, 64},  {1, 0, 3, 288},
                 {1, 1, 3, 360}, {0, 0, 0, 120}, {1, 1, 0, 416}};
    for (const auto& c : cases) {
        CodingState state;
        state.setLevel(c.level);
        state.fileKind = c.fileKind;
        BitPredictor predictor(state);
        for (size_t k = 0; k < c.bytesBefore; ++k) feedByte(predictor, 'x');
        predictor.update(0);
        EXPECT_EQ(predictor.models().mainMixer()->inputCount(), c.inputs)
            << "level " << c.level << " kind " << c.fileKind << " byte " << c.bytesBefore;
    }
}

TEST(ModelSet, JpegAndImageModesSelectTheirWeightSets) {
    CodingState state;
    state.setLevel(0);
    BitPredictor predictor(state);
    const LogisticMixer* mixer = nullptr;
    int32_t jpegBits = 0, imageBits = 0, counter = 0;
    const auto check = [&](int) {
        if (mixer == nullptr) mixer = predictor.models().mainMixer();
        const int32_t c1 = state.history(1);
        if (mixer->selectedCount() == 3 && mixer->selectedSet(0) == 1) {
            ++jpegBits;
            ASSERT_EQ(mixer->selectedSet(1), 8 + state.partialByte);
            ASSERT_EQ(mixer->selectedSet(2), 264 + c1);
        } else if (mixer->selectedCount() == 4 && mixer->selectedSet(0) == 2) {
            // Rows of 24 bytes; the bit counter runs on modulo 24 across images.
            ++imageBits;
            counter = (counter + 1) % 24;
            ASSERT_EQ(mixer->selectedSet(1), 8 + counter) << "image bit " << imageBits;
            ASSERT_EQ(mixer->selectedSet(2), 32 + ((state.history(24) + state.history(3)) >> 4));
            ASSERT_EQ(mixer->selectedSet(3), 64 + state.partialByte);
        }
    };
    testing::internal::CaptureStdout();
    feedChecking(predictor, "a few bytes first", check);
    feedChecking(predictor, bitmapFile(8, 10, 11), check);
    const int32_t firstImageBits = imageBits;
    feedChecking(predictor, "between the images", check);
    feedChecking(predictor, bitmapFile(8, 10, 12), check);
    feedChecking(predictor, test::encodeImage(test::ImageLayout{}).bytes, check);
    testing::internal::GetCapturedStdout();
    EXPECT_NE(firstImageBits % 24, 0);  // so that a counter reset at the second image shows
    EXPECT_GT(imageBits, firstImageBits);
    EXPECT_GT(jpegBits, 0);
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
