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
        CodingState& s = state_;
        s.codedBit = bit;
        s.partialByte = 2 * s.partialByte + bit;
        if (s.partialByte >= 256) {
            const int32_t byte = s.partialByte - 256;
            s.historyBuffer[static_cast<uint32_t>(s.bytePosition) & s.historyMask] =
                static_cast<uint8_t>(byte);
            ++s.bytePosition;
            s.recentBytes = (s.recentBytes << 8) + static_cast<uint32_t>(byte);
            s.partialByte = 1;
        }
        s.bitIndex = (s.bitIndex + 1) & 7;
        // Until the model set exists every bit is predicted at even odds.
        probability_ = 2048;
    }

    CodingState& state() { return state_; }

private:
    CodingState& state_;
    int32_t probability_ = 2048;
};

}  // namespace kelmo
