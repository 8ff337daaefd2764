// Fused mixer kernels: the dot products and weight updates of several weight sets in one pass,
// also through the table entries for each count, give exactly what separate scalar calls give,
// a set selected twice included.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "model/primitives/MixerKernels.h"

namespace kelmo {
namespace {

// Runs each kernel form on random inputs and requires the exact dots and weights that one scalar
// call per set gives. A FusedKernels row pairs a dot product function with its training function,
// so direct calls, table entries and the dispatching functions go through one loop. The scalar
// reference is computed once per trial; each row then starts from its own copy of the same weights
// and takes its dots before it trains.
struct FusedKernels {
    const char* name;
    void (*dots)(const int16_t*, int16_t* const*, int32_t, int32_t, int32_t*);
    void (*train)(const int16_t*, int16_t* const*, const int32_t*, int32_t, int32_t);
};

// The entries for one count of sets of each kernel table, called as the fused forms are.
void sse2DotsByCount(const int16_t* x, int16_t* const* w, int32_t sets, int32_t n, int32_t* dots) {
    // Entry 0 serves one set, so a count of 0 would index before the table.
    detail::sse2MixerKernels().dotProductsOf[sets - 1](x, w, n, dots);
}
void sse2TrainByCount(const int16_t* x, int16_t* const* w, const int32_t* errors, int32_t sets,
                      int32_t n) {
    detail::sse2MixerKernels().trainWeightSetsOf[sets - 1](x, w, errors, n);
}
void avx2DotsByCount(const int16_t* x, int16_t* const* w, int32_t sets, int32_t n, int32_t* dots) {
    detail::avx2MixerKernels().dotProductsOf[sets - 1](x, w, n, dots);
}
void avx2TrainByCount(const int16_t* x, int16_t* const* w, const int32_t* errors, int32_t sets,
                      int32_t n) {
    detail::avx2MixerKernels().trainWeightSetsOf[sets - 1](x, w, errors, n);
}

TEST(FusedMixerKernels, MatchSeparateScalarCalls) {
    std::vector<FusedKernels> kernels = {{"scalar", dotProductsScalar, trainWeightSetsScalar},
                                         {"SSE2", dotProductsSse2, trainWeightSetsSse2},
                                         {"SSE2 by count", sse2DotsByCount, sse2TrainByCount},
                                         {"dispatch", dotProducts, trainWeightSets}};
    // AVX2 instructions fault on a processor without them, so these rows join only after the
    // check.
    if (cpuHasAvx2()) {
        kernels.push_back({"AVX2", dotProductsAvx2, trainWeightSetsAvx2});
        kernels.push_back({"AVX2 by count", avx2DotsByCount, avx2TrainByCount});
    }
    std::mt19937 random(9);
    const int16_t extremes[] = {-32768, -32767, -16385, -16384, -1, 0, 1, 16383, 16384, 32767};
    const auto pick = [&]() -> int16_t {
        if (random() % 4 == 0) return extremes[random() % std::size(extremes)];
        return static_cast<int16_t>(static_cast<int32_t>(random() % 65536) - 32768);
    };
    for (int trial = 0; trial < 300; ++trial) {
        const int32_t n = 8 * static_cast<int32_t>(1 + random() % 60);
        const int32_t sets = 1 + trial % maxFusedSets;
        // With 4 sets and a pool of 2, for example, some positions must share a set.
        const int32_t pool = 1 + static_cast<int32_t>(random() % sets);  // repeats when < sets
        std::vector<int16_t> x(n);
        for (int16_t& v : x) v = pick();
        std::vector<std::vector<int16_t>> start(pool, std::vector<int16_t>(n));
        for (auto& set : start) {
            for (int16_t& v : set) v = pick();
        }
        int32_t chosen[maxFusedSets];
        int32_t errors[maxFusedSets];
        for (int32_t k = 0; k < sets; ++k) {
            chosen[k] = static_cast<int32_t>(random() % pool);
            // Errors span -28672 to 28672, which is 7 * 4096 either way.
            errors[k] = static_cast<int32_t>(random() % 57345) - 28672;
        }

        std::vector<std::vector<int16_t>> expected = start;
        int32_t expectedDots[maxFusedSets];
        // All dots are taken before any training; otherwise a repeated set would be read with
        // weights already changed.
        for (int32_t k = 0; k < sets; ++k) {
            expectedDots[k] = dotProductScalar(x.data(), expected[chosen[k]].data(), n);
        }
        // A set chosen twice is trained twice in order, the second pass starting from the weights
        // the first left. A fused kernel that loaded them once for both would lose an update.
        for (int32_t k = 0; k < sets; ++k) {
            trainWeightsScalar(x.data(), expected[chosen[k]].data(), n, errors[k]);
        }

        for (const FusedKernels& kernel : kernels) {
            std::vector<std::vector<int16_t>> weights = start;
            int16_t* pointers[maxFusedSets];
            for (int32_t k = 0; k < sets; ++k) pointers[k] = weights[chosen[k]].data();
            int32_t dots[maxFusedSets];
            kernel.dots(x.data(), pointers, sets, n, dots);
            for (int32_t k = 0; k < sets; ++k) {
                ASSERT_EQ(dots[k], expectedDots[k]) << kernel.name << " trial " << trial;
            }
            kernel.train(x.data(), pointers, errors, sets, n);
            // Comparing the whole pool also catches a write to a set that was not chosen.
            ASSERT_EQ(weights, expected) << kernel.name << " trial " << trial;
        }
    }
}

}  // namespace
}  // namespace kelmo
