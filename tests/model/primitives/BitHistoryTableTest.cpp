// Bit-history states: successors, counts and the shape of the state numbering.

#include "model/primitives/BitHistoryTable.h"

#include <gtest/gtest.h>

#include <vector>

namespace kelmo {
namespace {

TEST(BitHistoryTable, SuccessorsAndCounts) {
    const struct {
        int state, onZero, onOne, zeros, ones;
    } cases[] = {
        {0, 1, 2, 0, 0},        {1, 3, 5, 1, 0},        {2, 4, 6, 0, 1},
        {5, 9, 13, 1, 1},       {41, 53, 43, 6, 0},     {93, 103, 69, 10, 0},
        {69, 84, 71, 7, 1},     {135, 144, 97, 13, 1},  {145, 150, 107, 14, 1},
        {146, 108, 151, 1, 14}, {204, 120, 208, 0, 29}, {249, 249, 135, 41, 0},
        {250, 250, 69, 40, 1},  {251, 80, 251, 1, 40},  {252, 140, 252, 0, 41},
        {253, 0, 0, 0, 0},      {254, 0, 0, 0, 0},      {255, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nextState(c.state, 0), c.onZero) << c.state;
        EXPECT_EQ(nextState(c.state, 1), c.onOne) << c.state;
        EXPECT_EQ(zeroCount(c.state), c.zeros) << c.state;
        EXPECT_EQ(oneCount(c.state), c.ones) << c.state;
    }
}

TEST(BitHistoryTable, RunsFromTheEmptyState) {
    // A run of 1 bits, and its mirror for 0 bits, up to the saturated states.
    std::vector<int> ones = {2, 6, 14, 30, 40, 52, 66, 82, 92, 102, 112, 122, 132, 142, 148};
    std::vector<int> zeros = {1, 3, 7, 15, 31, 41, 53, 67, 83, 93, 103, 113, 123, 133, 143};
    for (int s = 152; s <= 252; s += 4) ones.push_back(s);
    for (int s = 149; s <= 249; s += 4) zeros.push_back(s);
    for (int bit = 0; bit < 2; ++bit) {
        const std::vector<int>& expected = bit == 1 ? ones : zeros;
        int state = 0;
        for (size_t i = 0; i < expected.size(); ++i) {
            state = nextState(state, bit);
            ASSERT_EQ(state, expected[i]) << "bit " << bit << " step " << i;
            EXPECT_EQ(bit == 1 ? oneCount(state) : zeroCount(state), static_cast<int>(i) + 1);
        }
        EXPECT_EQ(nextState(state, bit), state);  // saturated
    }
}

TEST(BitHistoryTable, StatesAreNumberedByTotalCount) {
    // First state of each total 0..15; from total 16 on, four states per total.
    const int firstOfTotal[] = {0,  1,  3,   7,   15,  31,  41,  53, 67,
                                83, 93, 103, 113, 123, 133, 143, 149};
    for (int s = 0; s <= 252; ++s) {
        int total = 0;
        while (total < 16 && s >= firstOfTotal[total + 1]) ++total;
        if (total == 16) total += (s - 149) / 4;
        EXPECT_EQ(zeroCount(s) + oneCount(s), total) << s;
    }
    for (int n = 16; n <= 41; ++n) {
        const int s = 149 + 4 * (n - 16);
        const int forms[4][2] = {{n, 0}, {n - 1, 1}, {1, n - 1}, {0, n}};
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(zeroCount(s + k), forms[k][0]) << s + k;
            EXPECT_EQ(oneCount(s + k), forms[k][1]) << s + k;
        }
    }
}

TEST(BitHistoryTable, UnreachableStates) {
    std::vector<bool> reached(256, false);
    for (int s = 0; s <= 252; ++s) {
        reached[nextState(s, 0)] = true;
        reached[nextState(s, 1)] = true;
    }
    for (int s : {0, 145, 146, 253, 254, 255}) EXPECT_FALSE(reached[s]) << s;
    for (int s = 1; s <= 252; ++s) {
        if (s != 145 && s != 146) {
            EXPECT_TRUE(reached[s]) << s;
        }
    }
}

TEST(BitHistoryTable, HighStatesAreEnteredFourApart) {
    // The hashed tables hold back an advance into a state of 204 or more by stepping 4 back:
    // every such transition must come from the state 4 below, or be a saturated state's loop.
    for (int s = 0; s <= 255; ++s) {
        for (int bit = 0; bit < 2; ++bit) {
            const int next = nextState(s, bit);
            if (next < 204) continue;
            EXPECT_TRUE(next == s + 4 || (next == s && s >= 249)) << s << " on " << bit;
        }
    }
}

}  // namespace
}  // namespace kelmo
