// MixerKernels: the two vector loops of the logistic mixer, the dot product of inputs and
// weights and the weight update, in a scalar, an SSE2 and an AVX2 form that compute the same bits.
#pragma once

#include <cstdint>

namespace kelmo {

// Sum over pairs k of (x[2k] * w[2k] + x[2k+1] * w[2k+1]) >> 8, the pair added in 32 bits and the
// total wrapping in 32 bits. n is a multiple of 8.
int32_t dotProductScalar(const int16_t* x, const int16_t* w, int32_t n);
int32_t dotProductSse2(const int16_t* x, const int16_t* w, int32_t n);
int32_t dotProductAvx2(const int16_t* x, const int16_t* w, int32_t n);

// w[i] += about x[i] * error / 65536, rounded and saturated to 16 bits; only the low 16 bits of
// error count. n is a multiple of 8.
void trainWeightsScalar(const int16_t* x, int16_t* w, int32_t n, int32_t error);
void trainWeightsSse2(const int16_t* x, int16_t* w, int32_t n, int32_t error);
void trainWeightsAvx2(const int16_t* x, int16_t* w, int32_t n, int32_t error);

// The same two loops for up to maxFusedSets weight sets in one pass over the inputs: dots[k]
// is the dot product of x with w[k], and w[k] is trained with errors[k], set after set for each
// group of inputs (so a set that appears twice is trained twice, as by two separate calls).
inline constexpr int32_t maxFusedSets = 4;
void dotProductsScalar(const int16_t* x, int16_t* const* w, int32_t sets, int32_t n, int32_t* dots);
void dotProductsSse2(const int16_t* x, int16_t* const* w, int32_t sets, int32_t n, int32_t* dots);
void dotProductsAvx2(const int16_t* x, int16_t* const* w, int32_t sets, int32_t n, int32_t* dots);
void trainWeightSetsScalar(const int16_t* x, int16_t* const* w, const int32_t* errors, int32_t sets,
                           int32_t n);
void trainWeightSetsSse2(const int16_t* x, int16_t* const* w, const int32_t* errors, int32_t sets,
                         int32_t n);
void trainWeightSetsAvx2(const int16_t* x, int16_t* const* w, const int32_t* errors, int32_t sets,
                         int32_t n);

bool cpuHasAvx2();

namespace detail {
struct MixerKernelSet {
    int32_t (*dotProduct)(const int16_t*, const int16_t*, int32_t);
    void (*trainWeights)(const int16_t*, int16_t*, int32_t, int32_t);
    void (*dotProducts)(const int16_t*, int16_t* const*, int32_t, int32_t, int32_t*);
    void (*trainWeightSets)(const int16_t*, int16_t* const*, const int32_t*, int32_t, int32_t);
};
// Chosen once at start-up: the AVX2 forms when the processor has them, else SSE2.
extern const MixerKernelSet mixerKernels;
}  // namespace detail

inline int32_t dotProduct(const int16_t* x, const int16_t* w, int32_t n) {
    return detail::mixerKernels.dotProduct(x, w, n);
}
inline void trainWeights(const int16_t* x, int16_t* w, int32_t n, int32_t error) {
    detail::mixerKernels.trainWeights(x, w, n, error);
}

inline void dotProducts(const int16_t* x, int16_t* const* w, int32_t sets, int32_t n,
                        int32_t* dots) {
    detail::mixerKernels.dotProducts(x, w, sets, n, dots);
}
inline void trainWeightSets(const int16_t* x, int16_t* const* w, const int32_t* errors,
                            int32_t sets, int32_t n) {
    detail::mixerKernels.trainWeightSets(x, w, errors, sets, n);
}

}  // namespace kelmo
