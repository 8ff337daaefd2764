// State probability map: initial values from the state counts and the 1/256 update.

#include "model/primitives/StateProbabilityMap.h"

#include <gtest/gtest.h>

namespace kelmo {
namespace {

TEST(StateProbabilityMap, InitialValues) {
    StateProbabilityMap map;
    const struct {
        int state, p;
    } cases[] = {{0, 32768}, {1, 992},     {2, 64543},   {3, 504},     {4, 32768},
                 {249, 24},  {252, 65511}, {253, 32768}, {254, 32768}, {255, 32768}};
    for (const auto& c : cases) EXPECT_EQ(map.probability(c.state), c.p) << c.state;
    for (int s = 0; s < 256; ++s) {
        EXPECT_GE(map.probability(s), 24) << s;
        EXPECT_LE(map.probability(s), 65511) << s;
    }
}

TEST(StateProbabilityMap, TrainsThePreviousEntry) {
    StateProbabilityMap map;
    EXPECT_EQ(map.predict(5, 0), 32768);  // trains entry 0 with the bit before
    EXPECT_EQ(map.probability(0), 32640);
    EXPECT_EQ(map.predict(5, 1), 32896);
    EXPECT_EQ(map.predict(5, 1), 33024);
    EXPECT_EQ(map.probability(0), 32640);
}

TEST(StateProbabilityMap, StaysWithinSixteenBits) {
    StateProbabilityMap map;
    for (int i = 0; i < 5000; ++i) map.predict(7, 1);
    EXPECT_EQ(map.predict(7, 1), 65409);  // the rounding stops a run of 1 bits here
    for (int i = 0; i < 5000; ++i) map.predict(7, 0);
    EXPECT_EQ(map.predict(7, 0), 128);
}

}  // namespace
}  // namespace kelmo
