// The long-match model: lookups, growth, drops and its two inputs.

#include "model/HistoryMatchModel.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/ResourceMonitor.h"

namespace kelmo {
namespace {

// Feeds bytes bit by bit through the coding state and the model, recording for every bit the
// model's result and its two inputs.
struct MatchDriver {
    CodingState state;
    LogisticMixer mixer{8, 1, 1, 0};
    HistoryMatchModel model;
    struct Step {
        int32_t result, input0, input1, length;
    };
    std::vector<Step> steps;

    explicit MatchDriver(int level) : model((state.setLevel(level), state)) {}

    void feed(const std::string& bytes) {
        for (unsigned char c : bytes) {
            for (int i = 7; i >= 0; --i) {
                const int bit = (c >> i) & 1;
                state.advance(bit);
                mixer.train(bit);
                const int32_t result = model.predict(mixer);
                steps.push_back({result, mixer.input(0), mixer.input(1), model.matchLength()});
                mixer.computeOutput(bit);
            }
        }
    }
};

TEST(HistoryMatchModel, RepeatedByteClimbsToTheLimit) {
    MatchDriver driver(0);
    driver.feed(std::string(2200, 'a'));  // 'a' = 0x61 = 01100001
    const auto& steps = driver.steps;
    // The last call is at a byte boundary: the length returned is 2048, the one used 2047.
    const auto& boundary = steps.back();
    EXPECT_EQ(boundary.result, 2048);
    EXPECT_EQ(boundary.length, 2047);
    EXPECT_EQ(boundary.input0, -700);  // predicts the first bit of 'a', a 0
    EXPECT_EQ(boundary.input1, -2048);
    const auto& secondBit = steps[steps.size() - 8];  // predicts the second bit, a 1
    EXPECT_EQ(secondBit.input0, 700);
    EXPECT_EQ(secondBit.input1, 2048);
    EXPECT_EQ(steps[steps.size() - 9].result, 2048);
    // Early on the length grows by one per byte.
    EXPECT_EQ(steps[8 * 10 - 1].result + 1, steps[8 * 11 - 1].result);
}

TEST(HistoryMatchModel, DisagreeingBitDropsTheMatchForTheRestOfTheByte) {
    MatchDriver driver(0);
    driver.feed("abcdefgh-abcdefgh");
    const size_t before = driver.steps.size();
    // 'i' = 0x69 follows where 'h'... the predicted byte after "abcdefgh" is '-' (0x2D).
    driver.feed("i");
    const auto& steps = driver.steps;
    ASSERT_GT(steps[before].length, 0);
    // 0x2D = 00101101 and 0x69 = 01101001 differ in the second bit.
    EXPECT_NE(steps[before].input0, 0);
    for (size_t k = before + 1; k + 1 < steps.size(); ++k) {
        EXPECT_EQ(steps[k].input0, 0);
        EXPECT_EQ(steps[k].input1, 0);
        EXPECT_EQ(steps[k].result, steps[before].result);
    }
}

TEST(HistoryMatchModel, OccurrenceBeyondTheHistoryGivesNoMatch) {
    MatchDriver driver(0);  // history of 524288 bytes
    const std::string marker = "0123456789";
    std::string filler(524288, '\0');
    uint32_t x = 1;
    for (auto& c : filler) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>('A' + ((x >> 16) % 26));
    }
    driver.feed(marker + filler + marker);
    EXPECT_EQ(driver.steps.back().length, 0);
}

TEST(HistoryMatchModel, PositionTableOfOneWordPerMemoryUnitEntry) {
    for (int level : {0, 2}) {
        CodingState state;
        state.setLevel(level);
        const int64_t before = ResourceMonitor::instance().current();
        HistoryMatchModel model(state);
        EXPECT_EQ(ResourceMonitor::instance().current() - before, 4 * (65536 << level) + 64);
    }
}

TEST(HistoryMatchModel, PositionsWrapPastTwoGibibytes) {
    // The same bytes coded from position 0 and from just below 2^31: the byte count wraps within
    // the first copy and the match pointer within the second; every result and input stays.
    const std::string block = test::randomBytes(1500, 21);
    MatchDriver fromStart(0), nearWrap(0);
    nearWrap.state.bytePosition = INT32_MAX - 1000;
    fromStart.feed(block + block);
    nearWrap.feed(block + block);
    EXPECT_LT(nearWrap.state.bytePosition, 0);
    ASSERT_EQ(fromStart.steps.size(), nearWrap.steps.size());
    for (size_t k = 0; k < fromStart.steps.size(); ++k) {
        const auto& a = fromStart.steps[k];
        const auto& b = nearWrap.steps[k];
        ASSERT_TRUE(a.result == b.result && a.input0 == b.input0 && a.input1 == b.input1 &&
                    a.length == b.length)
            << "bit " << k;
    }
    EXPECT_GT(nearWrap.steps.back().result, 1400);
}

}  // namespace
}  // namespace kelmo
