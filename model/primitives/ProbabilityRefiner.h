// ProbabilityRefiner: refines a 12-bit probability within a small context by interpolating
// between 33 trained points spaced 128 apart on the logit scale.
#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/AlignedArray.h"
#include "core/Numeric.h"

namespace kelmo {

class ProbabilityRefiner {
  public:
    explicit ProbabilityRefiner(int32_t contextCount)
        : contextCount_(contextCount), entries_(contextCount * 33) {
        // Every context starts from the same 33 points.
        uint16_t start[33];
        for (int32_t j = 0; j < 33; ++j) {
            start[j] = static_cast<uint16_t>(logistic((j - 16) * 128) * 16);
        }
        for (int32_t c = 0; c < contextCount; ++c) {
            std::copy(start, start + 33, entries_.data() + 33 * c);
        }
        last_ = entries_.data();
    }

    // Trains the two points used by the previous call with codedBit, then returns the refined
    // probability of probability (0..4095) in context (0..contextCount-1).
    int refine(int probability, int context, int codedBit) {
        return refineStretched(logit(probability), context, codedBit);
    }

    // The same for a probability given by its logit, for callers that refine one probability in
    // several refiners.
    int refineStretched(int32_t stretched, int context, int codedBit) {
        const int32_t target = trainingTarget(codedBit);
        uint16_t* const last = last_;
        for (int32_t k = 0; k < 2; ++k) {
            const int32_t t = last[k];
            last[k] = static_cast<uint16_t>(t + ((target - t) >> 8));
        }
        return lookUp(stretched, context);
    }

    // The training step of refineStretched for four different refiners at once, in one vector:
    // with lookUp afterwards in each, the same as refineStretched in each. (A refiner given
    // twice would learn once.)
    static void trainLastPoints(ProbabilityRefiner* const (&refiners)[4], int codedBit) {
        const auto load = [](const uint16_t* pair) {
            uint32_t bits;
            std::memcpy(&bits, pair, 4);
            return _mm_cvtsi32_si128(static_cast<int32_t>(bits));
        };
        const __m128i points = _mm_unpacklo_epi64(
            _mm_unpacklo_epi32(load(refiners[0]->last_), load(refiners[1]->last_)),
            _mm_unpacklo_epi32(load(refiners[2]->last_), load(refiners[3]->last_)));
        // t + ((target - t) >> 8) in 32-bit lanes; the results lie in 0..65535, and each lane's
        // low half, sign-extended, comes back unchanged through the signed pack.
        const __m128i target = _mm_set1_epi32(trainingTarget(codedBit));
        const auto trained = [&target](__m128i t) {
            const __m128i v = _mm_add_epi32(t, _mm_srai_epi32(_mm_sub_epi32(target, t), 8));
            return _mm_srai_epi32(_mm_slli_epi32(v, 16), 16);
        };
        const __m128i zero = _mm_setzero_si128();
        const __m128i result = _mm_packs_epi32(trained(_mm_unpacklo_epi16(points, zero)),
                                               trained(_mm_unpackhi_epi16(points, zero)));
        const auto store = [](uint16_t* pair, __m128i v) {
            const uint32_t bits = static_cast<uint32_t>(_mm_cvtsi128_si32(v));
            std::memcpy(pair, &bits, 4);
        };
        store(refiners[0]->last_, result);
        store(refiners[1]->last_, _mm_shuffle_epi32(result, 1));
        store(refiners[2]->last_, _mm_shuffle_epi32(result, 2));
        store(refiners[3]->last_, _mm_shuffle_epi32(result, 3));
    }

    // The refined probability of the logit stretched in context, without training: the second
    // half of refineStretched.
    int lookUp(int32_t stretched, int context) {
        const int32_t w = stretched & 127;
        // Unsigned: stretched + 2048 and the context are never negative, and the index then
        // needs no sign extension.
        uint16_t* const pair = entries_.data() + (static_cast<uint32_t>(stretched + 2048) >> 7) +
                               33 * static_cast<uint32_t>(context);
        last_ = pair;
        const int32_t low = pair[0];
        const int32_t high = pair[1];
        // low * (128 - w) + high * w with one product.
        return (low * 128 + (high - low) * w) >> 11;
    }

    // Asks for the row of context ahead of its use (a row of 66 bytes may span two cache lines).
    void prefetch(int context) const {
        const uint16_t* row = entries_.data() + 33 * static_cast<size_t>(context);
        __builtin_prefetch(row);
        __builtin_prefetch(row + 32);
    }

    // Asks for the rows of the two contexts that differ from context only in bit 0: 132 bytes
    // from an offset of 0 to 60 in a cache line, so three lines.
    void prefetchPair(int context) const {
        const uint16_t* row = entries_.data() + 33 * static_cast<size_t>(context & ~1);
        __builtin_prefetch(row);
        __builtin_prefetch(row + 32);
        __builtin_prefetch(row + 64);
    }

    int32_t contextCount() const { return contextCount_; }
    int entry(int32_t context, int32_t j) const { return entries_[33 * context + j]; }

  private:
    // What a trained point moves towards, a 256th of the way: 0 after a 0 bit, 65790 after a 1.
    static int32_t trainingTarget(int codedBit) {
        return codedBit * 65536 + codedBit * 256 - 2 * codedBit;
    }

    int32_t contextCount_;
    AlignedArray<uint16_t> entries_;
    uint16_t* last_;  // the two points of the previous call, which its coded bit trains
};

}  // namespace kelmo
