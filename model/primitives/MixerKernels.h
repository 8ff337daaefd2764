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

bool cpuHasAvx2();

namespace detail {
struct MixerKernelSet {
    int32_t (*dotProduct)(const int16_t*, const int16_t*, int32_t);
    void (*trainWeights)(const int16_t*, int16_t*, int32_t, int32_t);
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

}  // namespace kelmo
