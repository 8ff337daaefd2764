// MixerKernels: scalar definitions and their SSE2 and AVX2 forms. The AVX2 functions are compiled
// for that instruction set alone and are only called when the processor reports it.

#include "model/primitives/MixerKernels.h"

#include <immintrin.h>

#include <algorithm>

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

// The shifted pair sums of 8 elements, as four 32-bit lanes.
inline __m128i pairSums(const int16_t* x, const int16_t* w) {
    const __m128i xs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x));
    const __m128i ws = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w));
    return _mm_srai_epi32(_mm_madd_epi16(xs, ws), 8);
}

inline int32_t horizontalSum(__m128i sum) {
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(sum);
}

// The same for 16 elements, as eight lanes.
__attribute__((target("avx2"))) inline __m256i pairSums16(const int16_t* x, const int16_t* w) {
    const __m256i xs = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x));
    const __m256i ws = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w));
    return _mm256_srai_epi32(_mm256_madd_epi16(xs, ws), 8);
}

}  // namespace

int32_t dotProductSse2(const int16_t* x, const int16_t* w, int32_t n) {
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

void trainWeightsSse2(const int16_t* x, int16_t* w, int32_t n, int32_t error) {
    const __m128i e = _mm_set1_epi16(static_cast<int16_t>(error));
    const __m128i one = _mm_set1_epi16(1);
    for (int32_t i = 0; i < n; i += 8) {
        const __m128i xs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i));
        __m128i* wp = reinterpret_cast<__m128i*>(w + i);
        const __m128i b = _mm_mulhi_epi16(_mm_adds_epi16(xs, xs), e);
        const __m128i c = _mm_srai_epi16(_mm_adds_epi16(b, one), 1);
        _mm_storeu_si128(wp, _mm_adds_epi16(_mm_loadu_si128(wp), c));
    }
}

__attribute__((target("avx2"))) int32_t dotProductAvx2(const int16_t* x, const int16_t* w,
                                                       int32_t n) {
    __m256i sum0 = _mm256_setzero_si256();
    __m256i sum1 = _mm256_setzero_si256();
    int32_t i = 0;
    for (; i + 32 <= n; i += 32) {
        sum0 = _mm256_add_epi32(sum0, pairSums16(x + i, w + i));
        sum1 = _mm256_add_epi32(sum1, pairSums16(x + i + 16, w + i + 16));
    }
    if (i + 16 <= n) {
        sum0 = _mm256_add_epi32(sum0, pairSums16(x + i, w + i));
        i += 16;
    }
    sum0 = _mm256_add_epi32(sum0, sum1);
    __m128i half = _mm_add_epi32(_mm256_castsi256_si128(sum0), _mm256_extracti128_si256(sum0, 1));
    if (i < n) half = _mm_add_epi32(half, pairSums(x + i, w + i));  // a last group of 8
    return horizontalSum(half);
}

__attribute__((target("avx2"))) void trainWeightsAvx2(const int16_t* x, int16_t* w, int32_t n,
                                                      int32_t error) {
    const __m256i e = _mm256_set1_epi16(static_cast<int16_t>(error));
    const __m256i one = _mm256_set1_epi16(1);
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i xs = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i));
        __m256i* wp = reinterpret_cast<__m256i*>(w + i);
        const __m256i b = _mm256_mulhi_epi16(_mm256_adds_epi16(xs, xs), e);
        const __m256i c = _mm256_srai_epi16(_mm256_adds_epi16(b, one), 1);
        _mm256_storeu_si256(wp, _mm256_adds_epi16(_mm256_loadu_si256(wp), c));
    }
    if (i < n) {  // a last group of 8
        const __m128i xs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i));
        __m128i* wp = reinterpret_cast<__m128i*>(w + i);
        const __m128i b = _mm_mulhi_epi16(_mm_adds_epi16(xs, xs), _mm256_castsi256_si128(e));
        const __m128i c = _mm_srai_epi16(_mm_adds_epi16(b, _mm256_castsi256_si128(one)), 1);
        _mm_storeu_si128(wp, _mm_adds_epi16(_mm_loadu_si128(wp), c));
    }
}

bool cpuHasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}

namespace detail {

namespace {
MixerKernelSet chooseMixerKernels() {
    if (cpuHasAvx2()) return {dotProductAvx2, trainWeightsAvx2};
    return {dotProductSse2, trainWeightsSse2};
}
}  // namespace

const MixerKernelSet mixerKernels = chooseMixerKernels();

}  // namespace detail

}  // namespace kelmo
