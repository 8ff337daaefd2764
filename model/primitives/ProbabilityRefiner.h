// ProbabilityRefiner: refines a 12-bit probability within a small context by interpolating
// between 33 trained points spaced 128 apart on the logit scale.
#pragma once

#include <algorithm>
#include <cstdint>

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
    }

    // Trains the two points used by the previous call with codedBit, then returns the refined
    // probability of probability (0..4095) in context (0..contextCount-1).
    int refine(int probability, int context, int codedBit) {
        const int32_t target = codedBit * 65536 + codedBit * 256 - 2 * codedBit;
        for (int32_t k = lastIndex_; k < lastIndex_ + 2; ++k) {
            const int32_t t = entries_[k];
            entries_[k] = static_cast<uint16_t>(t + ((target - t) >> 8));
        }
        const int32_t s = logit(probability);
        const int32_t w = s & 127;
        lastIndex_ = ((s + 2048) >> 7) + 33 * context;
        return (entries_[lastIndex_] * (128 - w) + entries_[lastIndex_ + 1] * w) >> 11;
    }

    // Asks for the row of context ahead of its use (a row of 66 bytes may span two cache lines).
    void prefetch(int context) const {
        const uint16_t* row = entries_.data() + 33 * static_cast<size_t>(context);
        __builtin_prefetch(row);
        __builtin_prefetch(row + 32);
    }

    int32_t contextCount() const { return contextCount_; }
    int entry(int32_t context, int32_t j) const { return entries_[33 * context + j]; }

  private:
    int32_t contextCount_;
    AlignedArray<uint16_t> entries_;
    int32_t lastIndex_ = 0;
};

}  // namespace kelmo
