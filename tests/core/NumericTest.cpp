// Numeric primitives on the values their definitions give.

#include "core/Numeric.h"

#include <gtest/gtest.h>

#include "core/RandomGenerator.h"

namespace kelmo {
namespace {

// Pins the integer maths to exact values, mostly written out by hand, so a change of rounding in a
// table or hash shows up at once. logistic is also compared with the interpolation behind it, and
// logit is then checked against logistic, so a fault in logistic can fail both tests.
TEST(Numeric, LogisticAtItsEdges) {
    const struct {
        int32_t x, p;
    } cases[] = {{-2048, 0},   {-2047, 1}, {0, 2047}, {2047, 4094},
                 {2048, 4095}, {4, 2063},  {7, 2074}, {1, 2051}};
    for (const auto& c : cases) EXPECT_EQ(logistic(c.x), c.p) << c.x;
    // The table gives the interpolation everywhere, far outside its range too.
    for (int32_t x = -4100; x <= 4100; ++x)
        EXPECT_EQ(logistic(x), detail::interpolatedLogistic(x)) << x;
    // At the ends of the int32_t range, adding an offset to x before clamping it could overflow.
    for (const int32_t x : {INT32_MIN, INT32_MIN + 1, -65536, 65536, INT32_MAX - 1, INT32_MAX}) {
        EXPECT_EQ(logistic(x), detail::interpolatedLogistic(x)) << x;
    }
}

TEST(Numeric, LogitInvertsLogistic) {
    const struct {
        int32_t p, x;
    } cases[] = {{0, -2047}, {1, -2047},   {2047, 0},   {2048, 1},
                 {2063, 4},  {4094, 1984}, {4095, 2047}};
    // For instance, logistic(0) is 2047 and logistic(1) is 2051, so 2048 maps to 1.
    for (const auto& c : cases) EXPECT_EQ(logit(c.p), c.x) << c.p;
    // Entry p is the smallest x with logistic(x) >= p.
    for (int32_t p = 2; p < 4095; ++p) {
        const int32_t x = logit(p);
        EXPECT_GE(logistic(x), p);
        EXPECT_LT(logistic(x - 1), p);
    }
}

TEST(Numeric, Log2TableAndLog16) {
    EXPECT_EQ(log2Table(0), 0);
    EXPECT_EQ(log2Table(1), 0);
    EXPECT_EQ(log2Table(2), 16);
    EXPECT_EQ(log2Table(256), 128);
    EXPECT_EQ(log2Table(4096), 192);
    // Results count sixteenths of a doubling, rounded down: log2(2047) * 16 is about 175.99.
    EXPECT_EQ(log2Table(2047), 175);
    EXPECT_EQ(log2Table(65535), 255);
    EXPECT_EQ(log16(65535), 255);
    EXPECT_EQ(log16(65536), 256);
    EXPECT_EQ(log16(1u << 24), 384);
}

TEST(Numeric, Hashes) {
    EXPECT_EQ(combineHash(0, 0, 0, 0, 0), 0u);
    // The expected value fits omitted arguments of 0xFFFFFFFF: multiplying by that wraps to a
    // subtraction, and shifting it right by 4, 5 and 6 gives the three masks.
    const uint32_t h = 5u * 200002979u + 7u * 30005491u - 230011545u;
    EXPECT_EQ(combineHash(5, 7),
              h ^ (h >> 9) ^ (5u >> 2) ^ (7u >> 3) ^ 0x0FFFFFFFu ^ 0x07FFFFFFu ^ 0x03FFFFFFu);
    EXPECT_EQ(finalizeHash(0, 0), 0u);
    EXPECT_EQ(finalizeHash(0, 1), (1u << 16) * 123456791u + 1u);
}

TEST(Numeric, RandomGeneratorSequence) {
    RandomGenerator random;
    // Computed before next(), which overwrites entry 1 of the table.
    const uint32_t expected = random.table()[41] ^ random.table()[10];
    EXPECT_EQ(random.next(), expected);
    EXPECT_EQ(random.table()[1], expected);
    EXPECT_EQ(random.table()[2], 11u * 987654321u + ((23u * 123456789u) >> 4));
}

}  // namespace
}  // namespace kelmo
