// Probability refiner: initial rows, interpolation and the training of the previous points.

#include "model/primitives/ProbabilityRefiner.h"

#include <gtest/gtest.h>

#include <random>

namespace kelmo {
namespace {

// A fresh row holds 33 points, multiples of 16 from 0 to 4095 * 16 = 65520. Reading the first and
// the last context shows that both ends of the table are filled.
TEST(ProbabilityRefiner, InitialRows) {
    const int expected[33] = {0,     32,    48,    96,    160,   256,   432,   720,   1168,
                              1920,  3104,  4960,  7808,  11952, 17616, 24736, 32752, 40784,
                              47904, 53568, 57712, 60560, 62416, 63600, 64352, 64800, 65088,
                              65264, 65360, 65424, 65472, 65488, 65520};
    ProbabilityRefiner refiner(256);
    for (int c : {0, 255}) {
        for (int j = 0; j < 33; ++j) EXPECT_EQ(refiner.entry(c, j), expected[j]) << c << " " << j;
    }
}

// The output weighs two neighbouring points in 128ths and shifts right by 11. 2047 lands on point
// 16 and gives 32752 * 128 >> 11 = 2047; 2048 lies one step further and gives (32752 * 127 +
// 40784) >> 11 = 2050.
TEST(ProbabilityRefiner, FreshOutputs) {
    const struct {
        int probability, refined;
    } cases[] = {{2047, 2047}, {2048, 2050}, {4095, 4094}, {0, 0}};
    for (const auto& c : cases) {
        for (int context : {0, 255}) {
            // Each case needs a new refiner, since refine also changes stored points.
            ProbabilityRefiner refiner(256);
            EXPECT_EQ(refiner.refine(c.probability, context, 0), c.refined) << c.probability;
        }
    }
}

// The bit given to refine is the outcome of the call before, so it trains that call's two points
// and not the ones now looked up. Point 16 moves by 33038 >> 8 = 129, to 32881.
TEST(ProbabilityRefiner, TrainsThePointsOfThePreviousCall) {
    ProbabilityRefiner refiner(4);
    refiner.refine(2047, 3, 0);  // points 16 and 17 of row 3
    refiner.refine(2047, 1, 1);  // trains them towards 65790
    EXPECT_EQ(refiner.entry(3, 16), 32752 + ((65790 - 32752) >> 8));
    EXPECT_EQ(refiner.entry(3, 17), 40784 + ((65790 - 40784) >> 8));
    EXPECT_EQ(refiner.entry(3, 15), 24736);
    EXPECT_EQ(refiner.entry(1, 16), 32752);
    // The shift rounds down: -32752 >> 8 is -128, which leaves 32624.
    refiner.refine(2047, 1, 0);  // and row 1 towards 0
    EXPECT_EQ(refiner.entry(1, 16), 32752 + ((0 - 32752) >> 8));
}

// The target 65790 is 65535 + 255, so a point stops exactly at the top: from 65534 the step is 256
// >> 8 = 1, from 65535 it is 255 >> 8 = 0. Downwards, -1 >> 8 = -1 still takes 1 to 0.
TEST(ProbabilityRefiner, SaturatesAtTheEnds) {
    ProbabilityRefiner refiner(1);
    for (int i = 0; i < 5000; ++i) refiner.refine(2047, 0, 1);
    EXPECT_EQ(refiner.entry(0, 16), 65535);
    EXPECT_EQ(refiner.entry(0, 17), 65535);
    EXPECT_EQ(refiner.refine(2047, 0, 1), (65535 * 128) >> 11);
    for (int i = 0; i < 5000; ++i) refiner.refine(2047, 0, 0);
    EXPECT_EQ(refiner.entry(0, 16), 0);
    EXPECT_EQ(refiner.entry(0, 17), 0);
    EXPECT_EQ(refiner.refine(2047, 0, 0), 0);
}

TEST(ProbabilityRefiner, FourTrainedTogetherMatchEachAlone) {
    // Runs of one bit drive points to both ends; short contexts make calls share points.
    std::mt19937 random(23);
    ProbabilityRefiner alone[4] = {ProbabilityRefiner(4), ProbabilityRefiner(2),
                                   ProbabilityRefiner(1), ProbabilityRefiner(3)};
    ProbabilityRefiner together[4] = {ProbabilityRefiner(4), ProbabilityRefiner(2),
                                      ProbabilityRefiner(1), ProbabilityRefiner(3)};
    ProbabilityRefiner* const refiners[4] = {&together[0], &together[1], &together[2],
                                             &together[3]};
    // Seven draws in eight use these three positions, so training gathers on few points.
    const int32_t often[3] = {-2047, -1, 2047};
    bool reachedEnds[2] = {false, false};
    int bit = 0;
    for (int step = 0; step < 100000; ++step) {
        if (step % 8000 == 0) bit ^= 1;
        const int32_t stretched = random() % 8 == 0 ? static_cast<int32_t>(random() % 4095) - 2047
                                                    : often[random() % 3];
        // This must precede the lookUp calls, which select new points; refineStretched does both
        // steps in one call.
        ProbabilityRefiner::trainLastPoints(refiners, bit);
        for (int k = 0; k < 4; ++k) {
            const int context = static_cast<int>(random() % alone[k].contextCount());
            ASSERT_EQ(together[k].lookUp(stretched, context),
                      alone[k].refineStretched(stretched, context, bit))
                << "step " << step << " refiner " << k;
        }
        for (int32_t j = 0; j < 33; ++j) {  // the refiner of one context
            if (alone[2].entry(0, j) == 0) reachedEnds[0] = true;
            // A fresh row ends at 65520, so 65535 appears only through training.
            if (alone[2].entry(0, j) == 65535) reachedEnds[1] = true;
        }
    }
    EXPECT_TRUE(reachedEnds[0] && reachedEnds[1]);
    // Outputs drop the low bits of the points, so the stored entries are compared too.
    for (int k = 0; k < 4; ++k) {
        for (int32_t c = 0; c < alone[k].contextCount(); ++c) {
            for (int32_t j = 0; j < 33; ++j) {
                EXPECT_EQ(together[k].entry(c, j), alone[k].entry(c, j)) << k << " " << c;
            }
        }
    }
}

}  // namespace
}  // namespace kelmo
