// ArithmeticCoder: the interval arithmetic, the final byte and the reading past the end, run
// with predictors that give known probabilities.

#include "coder/ArithmeticCoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace kelmo {
namespace {

// Gives the probabilities of a list in turn, one per coded bit.
class ReplayPredictor {
  public:
    explicit ReplayPredictor(const std::vector<int>* probabilities)
        : probabilities_(probabilities) {}
    int probability() const {
        return next_ < probabilities_->size() ? (*probabilities_)[next_] : 2048;
    }
    void update(int) { ++next_; }

  private:
    const std::vector<int>* probabilities_;
    size_t next_ = 0;
};

using ReplayCoder = ArithmeticCoderT<ReplayPredictor>;
using Bytes = std::vector<int>;

Bytes readAll(std::FILE* file) {
    Bytes bytes;
    std::rewind(file);
    for (int c; (c = std::getc(file)) != EOF;) bytes.push_back(c);
    return bytes;
}

std::FILE* fileWith(const Bytes& bytes) {
    std::FILE* file = std::tmpfile();
    for (int b : bytes) std::putc(b, file);
    std::rewind(file);
    return file;
}

// Codes bits with the given probabilities; returns the archive bytes, flush included.
Bytes encodeBits(const std::vector<int>& probabilities, const std::vector<int>& bits) {
    std::FILE* archive = std::tmpfile();
    {
        ReplayCoder coder(CoderMode::Compress, archive, &probabilities);
        for (int bit : bits) coder.encodeBit(bit);
        coder.flush();
    }
    Bytes bytes = readAll(archive);
    std::fclose(archive);
    return bytes;
}

std::vector<int> decodeBits(const std::vector<int>& probabilities, const Bytes& body,
                            size_t count) {
    std::FILE* archive = fileWith(body);
    ReplayCoder coder(CoderMode::Decompress, archive, &probabilities);
    std::vector<int> bits;
    for (size_t i = 0; i < count; ++i) bits.push_back(coder.decodeBit());
    std::fclose(archive);
    return bits;
}

TEST(ArithmeticCoder, EvenOddsWriteEachByteComplemented) {
    // At 2048 every bit halves the interval exactly; a 1 takes the lower half.
    const std::vector<int> evenOdds;
    const Bytes data = {0x00, 0xFF, 0x5A, 0x01, 0x80};
    std::FILE* archive = std::tmpfile();
    {
        ReplayCoder coder(CoderMode::Compress, archive, &evenOdds);
        for (int b : data) coder.encodeByte(b);
        coder.flush();
    }
    EXPECT_EQ(readAll(archive), (Bytes{0xFF, 0x00, 0xA5, 0xFE, 0x7F, 0x00}));
    std::rewind(archive);
    ReplayCoder decoder(CoderMode::Decompress, archive, &evenOdds);
    for (int b : data) EXPECT_EQ(decoder.decodeByte(), b);
    std::fclose(archive);
}

TEST(ArithmeticCoder, KnownBodiesOfSixteenBits) {
    // The interval split rounds as the format fixes it: a probability below 2048 counts one
    // more (2047 codes like 2048), and the low 12 bits of the range take their own product.
    const std::vector<int> bits = {1, 0, 1, 1, 0, 0, 1, 0, 0, 1, 1, 1, 0, 1, 0, 0};
    const std::vector<int> mixed = {0,   4095, 100,  3900, 2047, 2048, 1,    4094,
                                    500, 1500, 2500, 3500, 10,   20,   4000, 2100};
    const struct {
        std::vector<int> probabilities;
        Bytes body;
    } cases[] = {
        {std::vector<int>(16, 0),
         {0x00, 0x00, 0x01, 0x00, 0x00, 0x01, 0xFF, 0xF0, 0xFB, 0x00, 0x00, 0x01, 0x00}},
        {std::vector<int>(16, 1),
         {0x00, 0x00, 0x04, 0x00, 0x00, 0x1F, 0xFD, 0xFF, 0x42, 0x00, 0x00}},
        {std::vector<int>(16, 1000), {0x10, 0xAB, 0xB6}},
        {std::vector<int>(16, 2047), {0x4D, 0x8B, 0x00}},
        {std::vector<int>(16, 2048), {0x4D, 0x8B, 0x00}},
        {std::vector<int>(16, 3000), {0xA3, 0xA9, 0x99}},
        {std::vector<int>(16, 4095),
         {0xFF, 0xEF, 0xFE, 0x00, 0x2E, 0xFF, 0x00, 0x1F, 0xFD, 0x00, 0x7E, 0x03, 0x00}},
        {mixed, {0x00, 0x0F, 0xFF, 0x04, 0x82, 0x31, 0x10, 0xBB, 0x75}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encodeBits(c.probabilities, bits), c.body) << c.probabilities[0];
        EXPECT_EQ(decodeBits(c.probabilities, c.body, bits.size()), bits) << c.probabilities[0];
    }
}

TEST(ArithmeticCoder, NothingCodedFlushesOneZeroByte) {
    EXPECT_EQ(encodeBits({}, {}), Bytes{0x00});
}

TEST(ArithmeticCoder, MissingBodyBytesReadAs255) {
    const std::vector<int> evenOdds;
    const struct {
        Bytes body;
        Bytes decoded;
    } cases[] = {
        {{}, {0x00, 0x00, 0x00}},
        {{0x12}, {0xED, 0x00, 0x00}},
        {{0x12, 0x34, 0x56}, {0xED, 0xCB, 0xA9, 0x00, 0x00}},
    };
    for (const auto& c : cases) {
        std::FILE* archive = fileWith(c.body);
        ReplayCoder decoder(CoderMode::Decompress, archive, &evenOdds);
        for (int b : c.decoded) EXPECT_EQ(decoder.decodeByte(), b) << c.body.size();
        std::fclose(archive);
    }
}

TEST(ArithmeticCoder, ExtremeProbabilitiesKeepBothBitsCodable) {
    // At 0 the bit 1 still has an interval, at 4095 the bit 0; long runs of the unlikely bit
    // must come back.
    const struct {
        int probability;
        int bit;
    } cases[] = {{0, 1}, {0, 0}, {4095, 0}, {4095, 1}, {1, 1}, {2047, 0}, {2048, 1}};
    for (const auto& c : cases) {
        const std::vector<int> probabilities(300, c.probability);
        const std::vector<int> bits(300, c.bit);
        const Bytes body = encodeBits(probabilities, bits);
        EXPECT_EQ(decodeBits(probabilities, body, bits.size()), bits) << c.probability;
    }
}

TEST(ArithmeticCoder, RandomProbabilitiesRoundTripNearTheirEntropy) {
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> anyProbability(0, 4095);
    std::vector<int> probabilities;
    std::vector<int> bits;
    double idealBits = 0;
    for (int i = 0; i < 200000; ++i) {
        const int p = anyProbability(random);
        const int bit = static_cast<int>(random() % 4096) < p ? 1 : 0;
        probabilities.push_back(p);
        bits.push_back(bit);
        const double chance = (bit ? p + 0.5 : 4095.5 - p) / 4096.0;
        idealBits -= std::log2(chance);
    }
    const Bytes body = encodeBits(probabilities, bits);
    EXPECT_EQ(decodeBits(probabilities, body, bits.size()), bits);
    // The coder follows the probabilities: the body is within a few bytes of the ideal length.
    EXPECT_LT(static_cast<double>(body.size()), idealBits / 8 * 1.001 + 8);
}

}  // namespace
}  // namespace kelmo
