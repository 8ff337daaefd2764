// BitPredictor: gives the coder the probability of the next bit and, after every coded bit,
// advances the coding state and asks the models for a new prediction.
#pragma once

#include <cstdint>

#include "model/CodingState.h"

namespace kelmo {

class BitPredictor {
public:
    explicit BitPredictor(CodingState& state) : state_(state) {}

    int32_t probability() const { return probability_; }

    // Called by the coder once after every coded bit.
    void update(int bit) {
        state_.advance(bit);
        // Until the model set exists every bit is predicted at even odds.
        probability_ = 2048;
    }

    CodingState& state() { return state_; }

private:
    CodingState& state_;
    int32_t probability_ = 2048;
};

}  // namespace kelmo
