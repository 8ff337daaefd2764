// Mixer kernels: the scalar definitions on edge values, and the vector forms against them.

#include "model/primitives/MixerKernels.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace kelmo {
namespace {

// One dot product and one training step of the same implementation, with the name that failure
// messages print. Each test loops over these rows, so an implementation added to vectorKernels()
// meets all the checks.
struct Kernels {
    const char* name;
    int32_t (*dot)(const int16_t*, const int16_t*, int32_t);
    void (*train)(const int16_t*, int16_t*, int32_t, int32_t);
};

std::vector<Kernels> vectorKernels() {
    std::vector<Kernels> kernels = {{"SSE2", dotProductSse2, trainWeightsSse2},
                                    {"dispatch", dotProduct, trainWeights}};
    // The AVX2 pair joins only where the processor has the instructions; executing them elsewhere
    // would end the run with an illegal instruction.
    if (cpuHasAvx2()) kernels.push_back({"AVX2", dotProductAvx2, trainWeightsAvx2});
    return kernels;
}

// The expected weight is w + ((((2 * x * error) >> 16) + 1) >> 1), with 2 * x and the result
// saturated to 16 bits. For x 1024 and error 14343, 2048 * 14343 >> 16 is 448 and 449 >> 1 gives
// 224. An error of 70000 counts as 4464, so x 300 adds 20 to the weight 10.
TEST(MixerKernels, TrainWeightsEdgeCases) {
    const struct {
        int16_t x, w;
        int32_t error;
        int16_t trained;
    } cases[] = {
        {1000, 5, 0, 5},               // no error, no change
        {0, 77, 28672, 77},            // a zero input never moves its weight
        {1, 0, -1, 0},                 // upper half -1 rounds to 0
        {2, 0, 16384, 1},              // upper half 1 rounds to 1
        {16384, 0, 28672, 7168},       // the doubled input saturates at 32767
        {20000, 0, 28672, 7168},       // ... instead of wrapping
        {-32768, 0, 28672, -7168},     //
        {-32768, 0, -28672, 7168},     //
        {16384, 32767, 28672, 32767},  // weights saturate
        {-16384, -32768, 28672, -32768},
        {100, -32768, -28665, -32768},
        {1024, 0, 14343, 224},
        {300, 10, 70000, 30},  // only the low 16 bits of the error count
    };
    for (const auto& c : cases) {
        std::vector<int16_t> x(8, 0), w(8, 0);
        x[3] = c.x;
        w[3] = c.w;
        trainWeightsScalar(x.data(), w.data(), 8, c.error);
        EXPECT_EQ(w[3], c.trained) << c.x << " " << c.w << " " << c.error;
        for (const Kernels& k : vectorKernels()) {
            // Training writes the weights in place, so each kernel starts from its own untrained
            // copy.
            std::vector<int16_t> v(8, 0);
            v[3] = c.w;
            k.train(x.data(), v.data(), 8, c.error);
            EXPECT_EQ(v[3], c.trained) << k.name << " " << c.x;
        }
    }
}

// A pair adds x0 * w0 + x1 * w1 in 32 bits and shifts right by 8 before joining the total. Inputs
// 1, 1 with weights 200, 100 give 300 >> 8 = 1, where shifting each product first would give 0.
TEST(MixerKernels, DotProductPairsAndWraps) {
    const struct {
        int16_t x0, w0, x1, w1;
        int32_t pairSum;  // of one pair, after the shift
    } cases[] = {
        {256, 128, 0, 128, 128},
        {1, 200, 1, 100, 1},                         // the pair is added before the shift ...
        {1, 255, 0, 0, 0},                           // ... and a lone product below 256 is lost
        {-1, 1, 0, 0, -1},                           // the shift is arithmetic
        {-32768, -32768, -32768, -32768, -8388608},  // the pair wraps to -2^31
        {32767, 32767, 32767, 32767, 8388096},
    };
    for (const auto& c : cases) {
        std::vector<int16_t> x(16), w(16);
        for (int i = 0; i < 16; i += 2) {
            x[i] = c.x0, x[i + 1] = c.x1, w[i] = c.w0, w[i + 1] = c.w1;
        }
        // Sixteen elements hold eight equal pairs. The product is formed unsigned, where wrapping
        // is defined, and cast back: a pair sum of -1 gives -8.
        const int32_t expected = static_cast<int32_t>(8u * static_cast<uint32_t>(c.pairSum));
        EXPECT_EQ(dotProductScalar(x.data(), w.data(), 16), expected) << c.x0;
        for (const Kernels& k : vectorKernels()) {
            EXPECT_EQ(k.dot(x.data(), w.data(), 16), expected) << k.name << " " << c.x0;
        }
    }
}

TEST(MixerKernels, VectorFormsMatchScalar) {
    if (!cpuHasAvx2()) std::cout << "[ INFO ] no AVX2 on this processor; AVX2 forms skipped\n";
    std::mt19937 random(20261222);
    const int16_t extremes[] = {-32768, -32767, -16385, -16384, -1,   0,
                                1,      16383,  16384,  32766,  32767};
    const int32_t errors[] = {0, 1, -1, 28672, -28672, -28665, 14343};
    // One draw in four is an extreme; the rest lie in -limit..limit, so -32768 comes only from the
    // extremes.
    const auto pick = [&](int32_t limit) -> int16_t {
        if (random() % 4 == 0) return extremes[random() % std::size(extremes)];
        return static_cast<int16_t>(static_cast<int32_t>(random() % (2 * limit + 1)) - limit);
    };
    for (int trial = 0; trial < 400; ++trial) {
        // Lengths are multiples of 8 up to 512; the odd multiples do not fill whole AVX2 vectors
        // of 16 lanes.
        const int32_t n = 8 * static_cast<int32_t>(1 + random() % 64);
        const int32_t limit = trial % 2 == 0 ? 32767 : 2047;
        std::vector<int16_t> x(n), w(n);
        for (int32_t i = 0; i < n; ++i) x[i] = pick(limit), w[i] = pick(32767);
        const int32_t error = trial % 3 == 0 ? errors[random() % std::size(errors)]
                                             : static_cast<int32_t>(random() % 57345) - 28672;

        const int32_t dot = dotProductScalar(x.data(), w.data(), n);
        // The scalar result goes into a copy, because w must stay untrained for the kernels that
        // follow.
        std::vector<int16_t> trained = w;
        trainWeightsScalar(x.data(), trained.data(), n, error);
        for (const Kernels& k : vectorKernels()) {
            ASSERT_EQ(k.dot(x.data(), w.data(), n), dot)
                << k.name << " n " << n << " trial " << trial;
            std::vector<int16_t> v = w;
            k.train(x.data(), v.data(), n, error);
            ASSERT_EQ(v, trained) << k.name << " n " << n << " trial " << trial;
        }
    }
}

}  // namespace
}  // namespace kelmo
