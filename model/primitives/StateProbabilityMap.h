// StateProbabilityMap: learns, for each of the 256 bit-history states, the probability (scaled
// by 65536) that a context in that state is followed by a 1 bit.
#pragma once

#include <cstdint>

#include "core/AlignedArray.h"
#include "model/primitives/BitHistoryTable.h"

namespace kelmo {

class StateProbabilityMap {
  public:
    StateProbabilityMap() : probabilities_(256) {
        for (int32_t s = 0; s < 256; ++s) probabilities_[s] = initialProbability(s);
    }

    // The starting entry of state s, from its zero and one counts.
    static uint16_t initialProbability(int32_t s) {
        int32_t zeros = zeroCount(s);
        int32_t ones = oneCount(s);
        // Deterministic states start close to certainty.
        if (zeros == 0) ones *= 64;
        if (ones == 0) zeros *= 64;
        return static_cast<uint16_t>(((ones + 1) * 65536) / (zeros + ones + 2));
    }

    // Trains the entry used by the previous call with codedBit (rate 1/256), then returns the
    // 16-bit probability of state.
    int predict(int state, int codedBit) {
        const int32_t result =
            trainAndPredict(probabilities_.data(), lastIndex_, static_cast<uint32_t>(state), codedBit);
        lastIndex_ = static_cast<uint32_t>(state);
        return result;
    }

    // The step of predict on the 256 entries of a map kept elsewhere (the hashed context table
    // keeps the maps of all its contexts in one array): entry last learns codedBit, and the
    // entry of state, the trained value when it is the same entry, is returned.
    // States are unsigned so that they index without a sign extension.
    static int32_t trainAndPredict(uint16_t* entries, uint32_t last, uint32_t state, int codedBit) {
        const int32_t t = entries[last];
        // The rounding term joins the target, a constant across a loop of many maps.
        const int32_t target = codedBit * 65536 + 128;
        const int32_t trained = t + ((target - t) >> 8);
        // The state's entry is read before the store, so the two need not wait on each other,
        // and read in any case, so that the choice needs no branch.
        const int32_t stored = entries[state];
        entries[last] = static_cast<uint16_t>(trained);
        return state == last ? trained : stored;
    }

    int probability(int state) const { return probabilities_[state]; }

  private:
    AlignedArray<uint16_t> probabilities_;
    uint32_t lastIndex_ = 0;
};

}  // namespace kelmo
