// MixerKernels: scalar definitions and their SSE2 and AVX2 forms. The AVX2 functions are compiled
// for that instruction set alone and are only called when the processor reports it.

#include "model/primitives/MixerKernels.h"

#include <immintrin.h>

#include <algorithm>
#include <type_traits>

namespace kelmo {

namespace {

int16_t saturate16(int32_t v) {
    return static_cast<int16_t>(std::clamp(v, -32768, 32767));
}

}  // namespace

int32_t dotProductScalar(const int16_t* x, const int16_t* w, int32_t n) {
    uint32_t sum = 0;
    for (int32_t i = 0; i < n; i += 2) {
        // Each product fits in 32 bits; their sum may wrap (only for -32768 everywhere).
        const uint32_t pair =
            static_cast<uint32_t>(x[i] * w[i]) + static_cast<uint32_t>(x[i + 1] * w[i + 1]);
        sum += static_cast<uint32_t>(static_cast<int32_t>(pair) >> 8);
    }
    return static_cast<int32_t>(sum);
}

void trainWeightsScalar(const int16_t* x, int16_t* w, int32_t n, int32_t error) {
    const int32_t e = static_cast<int16_t>(error);
    for (int32_t i = 0; i < n; ++i) {
        const int32_t a = saturate16(2 * x[i]);
        const int32_t b = (a * e) >> 16;
        const int32_t c = saturate16(b + 1) >> 1;
        w[i] = saturate16(w[i] + c);
    }
}

namespace {

// The totals of four sums of four lanes, stored as one vector: a caller that reads them as one
// vector then gets them forwarded from the store instead of waiting for four stores.
inline void storeHorizontalSums(__m128i s0, __m128i s1, __m128i s2, __m128i s3, int32_t* dots) {
    const __m128i s01 = _mm_add_epi32(_mm_unpacklo_epi32(s0, s1), _mm_unpackhi_epi32(s0, s1));
    const __m128i s23 = _mm_add_epi32(_mm_unpacklo_epi32(s2, s3), _mm_unpackhi_epi32(s2, s3));
    const __m128i sums = _mm_add_epi32(_mm_unpacklo_epi64(s01, s23), _mm_unpackhi_epi64(s01, s23));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dots), sums);
}

// The same for 16 elements, as eight lanes.
__attribute__((target("avx2"))) inline __m256i pairSums16(const int16_t* x, const int16_t* w) {
    const __m256i xs = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x));
    const __m256i ws = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w));
    return _mm256_srai_epi32(_mm256_madd_epi16(xs, ws), 8);
}

}  // namespace

void dotProductsScalar(const int16_t* x, int16_t* const* w, int32_t sets, int32_t n,
                       int32_t* dots) {
    for (int32_t k = 0; k < sets; ++k) dots[k] = dotProductScalar(x, w[k], n);
}

void trainWeightSetsScalar(const int16_t* x, int16_t* const* w, const int32_t* errors, int32_t sets,
                           int32_t n) {
    for (int32_t k = 0; k < sets; ++k) trainWeightsScalar(x, w[k], n, errors[k]);
}

namespace {

// One group of 8 inputs against each set; wrapping addition is associative, so summing the sets
// side by side gives the separate results.
template <int32_t Sets>
void dotProductsSse2Fixed(const int16_t* x, int16_t* const* w, int32_t n, int32_t* dots) {
    __m128i sums[Sets];
    for (int32_t k = 0; k < Sets; ++k) sums[k] = _mm_setzero_si128();
    for (int32_t i = 0; i < n; i += 8) {
        const __m128i xs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i));
        for (int32_t k = 0; k < Sets; ++k) sums[k] = _mm_add_epi32(sums[k], pairSums(xs, w[k] + i));
    }
    if constexpr (Sets == 4) {
        storeHorizontalSums(sums[0], sums[1], sums[2], sums[3], dots);
    } else {
        for (int32_t k = 0; k < Sets; ++k) dots[k] = horizontalSum(sums[k]);
    }
}

// Each group of 8 inputs is doubled once, then every set is loaded, moved and stored in order.
template <int32_t Sets>
void trainWeightSetsSse2Fixed(const int16_t* x, int16_t* const* w, const int32_t* errors,
                              int32_t n) {
    __m128i e[Sets];
    for (int32_t k = 0; k < Sets; ++k) e[k] = _mm_set1_epi16(static_cast<int16_t>(errors[k]));
    int16_t* sets[Sets];  // in registers: the stores below could otherwise change w[k]
    for (int32_t k = 0; k < Sets; ++k) sets[k] = w[k];
    for (int32_t i = 0; i < n; i += 8) {
        const __m128i xs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i));
        const __m128i doubled = _mm_adds_epi16(xs, xs);
        for (int32_t k = 0; k < Sets; ++k) trainGroup(doubled, e[k], sets[k] + i);
    }
}

// The eight lanes of sum folded into four, with the pair sums of a last group of 8 from whole
// to n added.
__attribute__((target("avx2"))) inline __m128i finishSum(__m256i sum, const int16_t* x,
                                                         const int16_t* w, int32_t whole,
                                                         int32_t n) {
    __m128i half =
        _mm_add_epi32(_mm256_extracti128_si256(sum, 0), _mm256_extracti128_si256(sum, 1));
    if (whole < n) half = _mm_add_epi32(half, pairSums(x + whole, w + whole));
    return half;
}

template <int32_t Sets>
__attribute__((target("avx2"))) void dotProductsAvx2Fixed(const int16_t* x,
                                                          const int16_t* const* w, int32_t n,
                                                          int32_t* dots) {
    // Named sums rather than an array: the compiler keeps them in registers without copies.
    const int16_t* const w0 = w[0];
    const int16_t* const w1 = Sets > 1 ? w[1] : w0;
    const int16_t* const w2 = Sets > 2 ? w[2] : w0;
    const int16_t* const w3 = Sets > 3 ? w[3] : w0;
    __m256i s0 = _mm256_setzero_si256();
    __m256i s1 = s0, s2 = s0, s3 = s0;
    const int32_t whole = n & ~15;
    // Unrolled: the loop's own count, test and jump once for up to four groups of 16.
#pragma GCC unroll 4
    for (int32_t i = 0; i < whole; i += 16) {
        s0 = _mm256_add_epi32(pairSums16(x + i, w0 + i), s0);
        if constexpr (Sets > 1) s1 = _mm256_add_epi32(pairSums16(x + i, w1 + i), s1);
        if constexpr (Sets > 2) s2 = _mm256_add_epi32(pairSums16(x + i, w2 + i), s2);
        if constexpr (Sets > 3) s3 = _mm256_add_epi32(pairSums16(x + i, w3 + i), s3);
    }
    if constexpr (Sets == 4) {
        storeHorizontalSums(finishSum(s0, x, w0, whole, n), finishSum(s1, x, w1, whole, n),
                            finishSum(s2, x, w2, whole, n), finishSum(s3, x, w3, whole, n), dots);
        return;
    }
    dots[0] = horizontalSum(finishSum(s0, x, w0, whole, n));
    if constexpr (Sets > 1) dots[1] = horizontalSum(finishSum(s1, x, w1, whole, n));
    if constexpr (Sets > 2) dots[2] = horizontalSum(finishSum(s2, x, w2, whole, n));
}

template <int32_t Sets>
__attribute__((target("avx2"))) void trainWeightSetsAvx2Fixed(const int16_t* x, int16_t* const* w,
                                                              const int32_t* errors, int32_t n) {
    __m256i e[Sets];
    for (int32_t k = 0; k < Sets; ++k) {
        e[k] = _mm256_set1_epi16(static_cast<int16_t>(errors[k]));
    }
    const __m256i one = _mm256_set1_epi16(1);
    int16_t* sets[Sets];  // in registers: the stores below could otherwise change w[k]
    for (int32_t k = 0; k < Sets; ++k) sets[k] = w[k];
    int32_t i = 0;
    // Unrolled as the dot products are.
#pragma GCC unroll 4
    for (; i + 16 <= n; i += 16) {
        const __m256i xs = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i));
        const __m256i doubled = _mm256_adds_epi16(xs, xs);
        for (int32_t k = 0; k < Sets; ++k) {
            __m256i* wp = reinterpret_cast<__m256i*>(sets[k] + i);
            const __m256i b = _mm256_mulhi_epi16(doubled, e[k]);
            const __m256i c = _mm256_srai_epi16(_mm256_adds_epi16(b, one), 1);
            _mm256_storeu_si256(wp, _mm256_adds_epi16(_mm256_loadu_si256(wp), c));
        }
    }
    if (i < n) {  // a last group of 8
        const __m128i xs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i));
        const __m128i doubled = _mm_adds_epi16(xs, xs);
        for (int32_t k = 0; k < Sets; ++k) {
            trainGroup(doubled, _mm256_castsi256_si128(e[k]), sets[k] + i);
        }
    }
}

}  // namespace

// The single-set forms are the fused ones with one set.
__attribute__((target("avx2"))) int32_t dotProductAvx2(const int16_t* x, const int16_t* w,
                                                       int32_t n) {
    const int16_t* const sets[1] = {w};
    int32_t dot;
    dotProductsAvx2Fixed<1>(x, sets, n, &dot);
    return dot;
}

__attribute__((target("avx2"))) void trainWeightsAvx2(const int16_t* x, int16_t* w, int32_t n,
                                                      int32_t error) {
    int16_t* const sets[1] = {w};
    const int32_t errors[1] = {error};
    trainWeightSetsAvx2Fixed<1>(x, sets, errors, n);
}

namespace {
// Calls run with the number of weight sets (1 to maxFusedSets) as a compile-time constant.
template <class Run>
[[gnu::always_inline]] inline void withSetCount(int32_t sets, Run run) {
    switch (sets) {
        case 1:
            run(std::integral_constant<int32_t, 1>{});
            break;
        case 2:
            run(std::integral_constant<int32_t, 2>{});
            break;
        case 3:
            run(std::integral_constant<int32_t, 3>{});
            break;
        case 4:
            run(std::integral_constant<int32_t, 4>{});
            break;
        default:
            break;
    }
}
}  // namespace

void dotProductsSse2(const int16_t* x, int16_t* const* w, int32_t sets, int32_t n, int32_t* dots) {
    withSetCount(sets, [&](auto count) { dotProductsSse2Fixed<count()>(x, w, n, dots); });
}

void trainWeightSetsSse2(const int16_t* x, int16_t* const* w, const int32_t* errors, int32_t sets,
                         int32_t n) {
    withSetCount(sets, [&](auto count) { trainWeightSetsSse2Fixed<count()>(x, w, errors, n); });
}

__attribute__((target("avx2"))) void dotProductsAvx2(const int16_t* x, int16_t* const* w,
                                                     int32_t sets, int32_t n, int32_t* dots) {
    withSetCount(sets, [&](auto count) { dotProductsAvx2Fixed<count()>(x, w, n, dots); });
}

__attribute__((target("avx2"))) void trainWeightSetsAvx2(const int16_t* x, int16_t* const* w,
                                                         const int32_t* errors, int32_t sets,
                                                         int32_t n) {
    withSetCount(sets, [&](auto count) { trainWeightSetsAvx2Fixed<count()>(x, w, errors, n); });
}

bool cpuHasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}

namespace detail {

namespace {
// The fixed-count loops in the signatures of the kernel table.
template <int32_t Sets>
void dotProductsSse2Of(const int16_t* x, int16_t* const* w, int32_t n, int32_t* dots) {
    dotProductsSse2Fixed<Sets>(x, w, n, dots);
}
template <int32_t Sets>
void trainWeightSetsSse2Of(const int16_t* x, int16_t* const* w, const int32_t* errors, int32_t n) {
    trainWeightSetsSse2Fixed<Sets>(x, w, errors, n);
}
template <int32_t Sets>
__attribute__((target("avx2"))) void dotProductsAvx2Of(const int16_t* x, int16_t* const* w,
                                                       int32_t n, int32_t* dots) {
    dotProductsAvx2Fixed<Sets>(x, w, n, dots);
}
template <int32_t Sets>
__attribute__((target("avx2"))) void trainWeightSetsAvx2Of(const int16_t* x, int16_t* const* w,
                                                           const int32_t* errors, int32_t n) {
    trainWeightSetsAvx2Fixed<Sets>(x, w, errors, n);
}

static_assert(maxFusedSets == 4, "the tables below list one loop per count");
}  // namespace

MixerKernelSet avx2MixerKernels() {
    return {
        dotProductAvx2,
        trainWeightsAvx2,
        dotProductsAvx2,
        trainWeightSetsAvx2,
        {dotProductsAvx2Of<1>, dotProductsAvx2Of<2>, dotProductsAvx2Of<3>, dotProductsAvx2Of<4>},
        {trainWeightSetsAvx2Of<1>, trainWeightSetsAvx2Of<2>, trainWeightSetsAvx2Of<3>,
         trainWeightSetsAvx2Of<4>}};
}

MixerKernelSet sse2MixerKernels() {
    return {
        dotProductSse2,
        trainWeightsSse2,
        dotProductsSse2,
        trainWeightSetsSse2,
        {dotProductsSse2Of<1>, dotProductsSse2Of<2>, dotProductsSse2Of<3>, dotProductsSse2Of<4>},
        {trainWeightSetsSse2Of<1>, trainWeightSetsSse2Of<2>, trainWeightSetsSse2Of<3>,
         trainWeightSetsSse2Of<4>}};
}

const MixerKernelSet mixerKernels = cpuHasAvx2() ? avx2MixerKernels() : sse2MixerKernels();

}  // namespace detail

}  // namespace kelmo
