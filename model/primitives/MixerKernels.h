// MixerKernels: the two vector loops of the logistic mixer, the dot product of inputs and
// weights and the weight update, in a scalar, an SSE2 and an AVX2 form that compute the same bits.
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace kelmo {

// Sum over pairs k of (x[2k] * w[2k] + x[2k+1] * w[2k+1]) >> 8, the pair added in 32 bits and the
// total wrapping in 32 bits. n is a multiple of 8.
int32_t dotProductScalar(const int16_t* x, const int16_t* w, int32_t n);
int32_t dotProductAvx2(const int16_t* x, const int16_t* w, int32_t n);

// w[i] += about x[i] * error / 65536, rounded and saturated to 16 bits; only the low 16 bits of
// error count. n is a multiple of 8.
void trainWeightsScalar(const int16_t* x, int16_t* w, int32_t n, int32_t error);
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

// The steps of the SSE2 forms on one group of 8 elements, also used for the last group of the
// AVX2 forms. pairSums: the shifted pair sums of x and w as four 32-bit lanes.
inline __m128i pairSums(__m128i x, const int16_t* w) {
    const __m128i ws = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w));
    return _mm_srai_epi32(_mm_madd_epi16(x, ws), 8);
}
inline __m128i pairSums(const int16_t* x, const int16_t* w) {
    return pairSums(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x)), w);
}
inline int32_t horizontalSum(__m128i sum) {
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(sum);
}
// Moves 8 weights by the inputs, already doubled with saturation, times the error e.
inline void trainGroup(__m128i doubled, __m128i e, int16_t* w) {
    __m128i* const wp = reinterpret_cast<__m128i*>(w);
    const __m128i b = _mm_mulhi_epi16(doubled, e);
    const __m128i c = _mm_srai_epi16(_mm_adds_epi16(b, _mm_set1_epi16(1)), 1);
    _mm_storeu_si128(wp, _mm_adds_epi16(_mm_loadu_si128(wp), c));
}

// The dot product of one group of 8 inputs, held in a register, with w (any alignment).
inline int32_t dotProductGroup(__m128i x, const int16_t* w) {
    return horizontalSum(pairSums(x, w));
}

// The SSE2 forms, which every x86-64 processor has. Inline, so that a mixer of one group of 8
// inputs (a second layer) trains with trainWeightsSse2 directly: the call through the table
// below costs more than the work.
inline int32_t dotProductSse2(const int16_t* x, const int16_t* w, int32_t n) {
    // Two sums so that the additions do not wait on each other; wrapping addition is
    // associative, so the grouping does not change the result.
    __m128i sum0 = _mm_setzero_si128();
    __m128i sum1 = _mm_setzero_si128();
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        sum0 = _mm_add_epi32(sum0, pairSums(x + i, w + i));
        sum1 = _mm_add_epi32(sum1, pairSums(x + i + 8, w + i + 8));
    }
    if (i < n) sum0 = _mm_add_epi32(sum0, pairSums(x + i, w + i));
    return horizontalSum(_mm_add_epi32(sum0, sum1));
}
inline void trainWeightsSse2(const int16_t* x, int16_t* w, int32_t n, int32_t error) {
    const __m128i e = _mm_set1_epi16(static_cast<int16_t>(error));
    for (int32_t i = 0; i < n; i += 8) {
        const __m128i xs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i));
        trainGroup(_mm_adds_epi16(xs, xs), e, w + i);
    }
}

bool cpuHasAvx2();

namespace detail {
struct MixerKernelSet {
    int32_t (*dotProduct)(const int16_t*, const int16_t*, int32_t);
    void (*trainWeights)(const int16_t*, int16_t*, int32_t, int32_t);
    void (*dotProducts)(const int16_t*, int16_t* const*, int32_t, int32_t, int32_t*);
    void (*trainWeightSets)(const int16_t*, int16_t* const*, const int32_t*, int32_t, int32_t);
    // The fused forms for one count of sets each, entry k for k + 1 sets: a caller that knows
    // its count calls the loop without the branch on the count.
    void (*dotProductsOf[maxFusedSets])(const int16_t*, int16_t* const*, int32_t, int32_t*);
    void (*trainWeightSetsOf[maxFusedSets])(const int16_t*, int16_t* const*, const int32_t*,
                                            int32_t);
};
// The two tables (the AVX2 one only for a processor that has AVX2), and the one chosen once
// at start-up: the AVX2 forms when the processor has them, else SSE2.
MixerKernelSet avx2MixerKernels();
MixerKernelSet sse2MixerKernels();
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

// The same for a count of Sets (1 to maxFusedSets) known to the caller.
template <int32_t Sets>
inline void dotProductsOf(const int16_t* x, int16_t* const* w, int32_t n, int32_t* dots) {
    static_assert(Sets >= 1 && Sets <= maxFusedSets);
    detail::mixerKernels.dotProductsOf[Sets - 1](x, w, n, dots);
}
template <int32_t Sets>
inline void trainWeightSetsOf(const int16_t* x, int16_t* const* w, const int32_t* errors,
                              int32_t n) {
    static_assert(Sets >= 1 && Sets <= maxFusedSets);
    detail::mixerKernels.trainWeightSetsOf[Sets - 1](x, w, errors, n);
}

}  // namespace kelmo
