// The line-end side stream: gap contexts, adaptive counts, the range coder and its trailer.

#include "text/LineEndModel.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace kelmo {
namespace {

// The bytes finishEncoder appends: the side stream and its 4-byte length.
std::vector<uint8_t> finish(LineEndModel& model) {
    std::FILE* file = std::tmpfile();
    model.finishEncoder(file);
    // The file starts empty and is written front to back, so the position after finishEncoder
    // equals the byte count. The rewind that follows also matters because C requires a
    // repositioning between writing and reading the same stream.
    std::vector<uint8_t> bytes(static_cast<size_t>(std::ftell(file)));
    std::rewind(file);
    EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), file), bytes.size());
    std::fclose(file);
    return bytes;
}

// Splits the side stream from its trailer and checks that the trailer gives its length.
std::vector<uint8_t> sideStream(const std::vector<uint8_t>& written) {
    EXPECT_GE(written.size(), 4u);
    const size_t n = written.size() - 4;
    // The trailer is big-endian: bytes 0, 0, 1, 2 give 258. Widening to uint32_t before the shift
    // keeps a high top byte out of the sign bit of int.
    const uint32_t length = (uint32_t{written[n]} << 24) | (uint32_t{written[n + 1]} << 16) |
                            (uint32_t{written[n + 2]} << 8) | written[n + 3];
    EXPECT_EQ(length, n);
    return std::vector<uint8_t>(written.begin(), written.begin() + static_cast<long>(n));
}

TEST(LineEndModel, ContextsAndDistanceBands) {
    // The expected values rise by 80 for every five steps of distance and stop rising at 80. For
    // 'z', distance 79 gives 15 * 80 + 147 = 1347, while 80 and 5000 both give 16 * 80 + 147 =
    // 1427. Neighbours 'a' and 'b' share 87, and 'c' adds 5. A pair outside the model yields -1.
    const struct {
        int previous, next, distance, context;
    } cases[] = {
        {'a', 'b', 1, 87},    {'b', 'b', 4, 87},    {'a', 'b', 0, 87},      {'c', 'b', 5, 172},
        {'z', 'a', 79, 1347}, {'z', 'a', 80, 1427}, {'z', 'a', 5000, 1427}, {'.', 'q', 80, 1437},
        {'\'', 'q', 1, 157},  {',', 'q', 1, 152},   {'A', 'b', 1, -1},      {'a', 'B', 1, -1},
        {'a', ' ', 1, -1},    {'-', 'b', 1, -1},    {'a', -1, 1, -1},       {10, 'b', 1, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LineEndModel::context(c.previous, c.next, c.distance), c.context)
            << c.previous << " " << c.next << " " << c.distance;
    }
}

TEST(LineEndModel, NothingCodedGivesLengthZero) {
    LineEndModel model;
    model.startEncoder();
    EXPECT_EQ(finish(model), (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST(LineEndModel, StateBitOfCrLfAndLfFiles) {
    for (const bool lineFeedFile : {false, true}) {
        LineEndModel encoder;
        encoder.startEncoder();
        encoder.encodeDecision(87, 1);
        // The state bit goes into the same stream as the decisions, so the decoder must ask for it
        // at the same place, here after the first decision. It also counts as a decision, which
        // makes the total 4.
        encoder.encodeStateBit(lineFeedFile);
        encoder.encodeDecision(87, 0);
        encoder.encodeDecision(87, 1);
        EXPECT_EQ(encoder.lineEndState, lineFeedFile ? 2 : 1);
        EXPECT_EQ(encoder.decisionCount, 4);
        const std::vector<uint8_t> side = sideStream(finish(encoder));
        ASSERT_FALSE(side.empty());
        EXPECT_EQ(side[0], 0);

        LineEndModel decoder;
        decoder.startFile();
        decoder.startDecoder(side);
        EXPECT_EQ(decoder.decodeDecision(87), 1);
        // The state stays 0 until the state bit itself has been decoded.
        EXPECT_EQ(decoder.lineEndState, 0);
        decoder.decodeStateBit();
        EXPECT_EQ(decoder.lineEndState, lineFeedFile ? 2 : 1);
        EXPECT_EQ(decoder.decodeDecision(87), 0);
        EXPECT_EQ(decoder.decodeDecision(87), 1);
        EXPECT_FALSE(decoder.readPastEnd());
    }
}

TEST(LineEndModel, CountsHalveWhenTheirSumReaches32768) {
    LineEndModel model;
    model.startEncoder();
    // Both counts start at 1 and a decision adds 4 to its own side: 1 + 8191 * 4 = 32765. With the
    // other 1 the sum is 32766, still below the limit.
    for (int i = 0; i < 8191; ++i) model.encodeDecision(300, 0);
    EXPECT_EQ(model.spaceCount[300], 32765u);
    EXPECT_EQ(model.breakCount[300], 1u);
    model.encodeDecision(300, 0);
    // One more step gives 32769 + 1 = 32770, so both are halved, rounding up: 32769 becomes 16385
    // and 1 stays 1. A count of zero would leave its value no share of the range.
    EXPECT_EQ(model.spaceCount[300], 16385u);
    EXPECT_EQ(model.breakCount[300], 1u);
    EXPECT_EQ(model.spaceCount[301], 1u);

    model.resetPending = true;
    model.resetIfPending();
    EXPECT_EQ(model.spaceCount[300], 1u);
    EXPECT_FALSE(model.resetPending);
}

TEST(LineEndModel, DecoderReadsBackSkewedDecisionsThroughCarries) {
    // Long runs of the likely value push low towards 0xFF.. bytes and force carries.
    const std::string noise = test::randomBytes(60000, 7);
    std::vector<int> bits, contexts;
    for (size_t i = 0; i < noise.size(); ++i) {
        const uint8_t r = static_cast<uint8_t>(noise[i]);
        contexts.push_back(87 + 5 * (r % 3));
        // The likely value flips every 2500 decisions: first 1 has a chance of 8 in 256, then 248
        // in 256. Counts adapted to one half are therefore badly wrong at the start of the next.
        bits.push_back(i % 5000 < 2500 ? (r < 8 ? 1 : 0) : (r < 248 ? 1 : 0));
    }
    LineEndModel encoder;
    encoder.startEncoder();
    encoder.encodeDecision(contexts[0], bits[0]);
    encoder.encodeStateBit(true);
    for (size_t i = 1; i < bits.size(); ++i) encoder.encodeDecision(contexts[i], bits[i]);
    const std::vector<uint8_t> side = sideStream(finish(encoder));

    LineEndModel decoder;
    decoder.startFile();
    decoder.startDecoder(side);
    // A wrong decision would also put the decoder's counts and range out of step, so the test
    // stops at the first mismatch.
    ASSERT_EQ(decoder.decodeDecision(contexts[0]), bits[0]);
    decoder.decodeStateBit();
    for (size_t i = 1; i < bits.size(); ++i)
        ASSERT_EQ(decoder.decodeDecision(contexts[i]), bits[i]) << i;
    EXPECT_FALSE(decoder.readPastEnd());
}

// The number of range-coder reports in the captured standard error.
int reportsIn(const std::string& messages) {
    const std::string report = "File is corrupted! (RangeCoder)\n";
    int count = 0;
    for (size_t at = messages.find(report); at != std::string::npos;
         at = messages.find(report, at + report.size())) {
        ++count;
    }
    // Nothing else may be printed: a report is 32 bytes, so three of them must make exactly 96.
    EXPECT_EQ(messages.size(), report.size() * static_cast<size_t>(count)) << messages;
    return count;
}

TEST(LineEndModel, DecoderReportsBytesPastTheSideStream) {
    LineEndModel encoder;
    encoder.startEncoder();
    for (int i = 0; i < 200; ++i) encoder.encodeDecision(87, i % 2);
    std::vector<uint8_t> side = sideStream(finish(encoder));
    // Alternating values in one context cost about a bit each, so half the stream runs out well
    // before 200 decisions. What is decoded after that has no defined value and is not compared.
    side.resize(side.size() / 2);

    testing::internal::CaptureStderr();
    LineEndModel decoder;
    decoder.startFile();
    decoder.startDecoder(side);
    for (int i = 0; i < 200; ++i) decoder.decodeDecision(87);
    EXPECT_TRUE(decoder.readPastEnd());
    EXPECT_GT(reportsIn(testing::internal::GetCapturedStderr()), 0);

    // The start takes five bytes: each one missing from a short side stream is reported.
    for (const size_t length : {1u, 2u, 4u, 5u}) {
        // A new capture per length keeps the counts apart: length 2 must give 3 reports and length
        // 5 none.
        testing::internal::CaptureStderr();
        LineEndModel cut;
        cut.startFile();
        cut.startDecoder(std::vector<uint8_t>(length, 0));
        EXPECT_EQ(cut.readPastEnd(), length < 5) << length;
        EXPECT_EQ(reportsIn(testing::internal::GetCapturedStderr()), static_cast<int>(5 - length))
            << length;
    }

    // Without a side stream the decoder starts from code 0 and needs a byte only once fresh
    // contexts have narrowed the range: each decision in a fresh context halves it, so the
    // eighth needs one.
    testing::internal::CaptureStderr();
    LineEndModel empty;
    empty.startFile();
    empty.startDecoder({});
    // The contexts must differ: after one 0 the counts are 5 and 1, so a second 0 in the same
    // context would keep five sixths of the range instead of half.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(empty.decodeDecision(100 + i), 0);
    EXPECT_FALSE(empty.readPastEnd());
    EXPECT_EQ(empty.decodeDecision(87), 0);
    EXPECT_TRUE(empty.readPastEnd());
    EXPECT_EQ(reportsIn(testing::internal::GetCapturedStderr()), 1);
}

}  // namespace
}  // namespace kelmo
