// BilevelImageModel: predicts the pixels of a 1-bit image with rows of 216 bytes (1728 pixels)
// from the pixels around the same spot in the three rows above and the pixels just coded.
#pragma once

#include <array>
#include <cstdint>

#include "core/AlignedArray.h"
#include "core/Numeric.h"
#include "model/CodingState.h"
#include "model/primitives/BitHistoryTable.h"
#include "model/primitives/LogisticMixer.h"
#include "model/primitives/StateProbabilityMap.h"

namespace kelmo {

class BilevelImageModel {
  public:
    static constexpr int32_t inputCount = 3;
    static constexpr int32_t rowBytes = 216;
    // Three context spaces of directly indexed states: 256, 256 and 65536 of them.
    static constexpr int32_t stateCount = 256 + 256 + 65536;

    explicit BilevelImageModel(CodingState& state) : state_(state), stateBytes_(stateCount) {}

    // Called once per coded bit; there is no byte-boundary step. The state, the registers and
    // the indexes are held in locals: every store of a state byte could change them in memory.
    int32_t predict(LogisticMixer& mixer) {
        const CodingState& s = state_;
        const int bit = s.codedBit;
        // The reads lie one byte short of whole rows back, so the registers run ahead of the
        // pixel being predicted and their middle bits hold the pixels right above it.
        const int32_t d = 7 - s.bitIndex;
        const uint32_t above1 = (s.history(rowBytes - 1) >> d) & 1u;
        const uint32_t above2 = (s.history(2 * rowBytes - 1) >> d) & 1u;
        const uint32_t above3 = (s.history(3 * rowBytes - 1) >> d) & 1u;

        uint8_t* const states = stateBytes_.data();
        for (int k = 0; k < 3; ++k) {
            uint8_t& state = states[static_cast<uint32_t>(stateIndex_[k])];
            state = static_cast<uint8_t>(nextState(state, bit));
        }
        const uint32_t own = 2 * ownBits_ + static_cast<uint32_t>(bit);
        const uint32_t row1 = 2 * rowBits1_ + above1;
        const uint32_t row2 = 2 * rowBits2_ + above2;
        const uint32_t row3 = 2 * rowBits3_ + above3;
        ownBits_ = own;
        rowBits1_ = row1;
        rowBits2_ = row2;
        rowBits3_ = row3;

        const uint32_t index[3] = {
            (own & 7) | ((row1 >> 4) & 0x38) | ((row2 >> 3) & 0xC0),
            256 + ((own & 1) | ((row1 >> 4) & 0x3E) | ((row2 >> 2) & 0x40) | ((row3 >> 1) & 0x80)),
            512 + ((own & 0x3F) ^ (row1 & 0x3FFE) ^ ((row2 << 2) & 0x7F00) ^ ((row3 << 5) & 0xF800))};
        int16_t* const inputs = mixer.addInputs(3);
        for (int k = 0; k < 3; ++k) {
            stateIndex_[k] = static_cast<int32_t>(index[k]);
            const int32_t p = maps_[k].predict(states[index[k]], bit);
            inputs[k] = static_cast<int16_t>(logit(p >> 4));
        }
        return 0;
    }

    // Read-only views for tests and diagnostics.
    int32_t stateIndex(int k) const { return stateIndex_[k]; }
    uint8_t stateAt(int32_t index) const { return stateBytes_[index]; }

  private:
    CodingState& state_;
    AlignedArray<uint8_t> stateBytes_;
    std::array<StateProbabilityMap, 3> maps_;
    uint32_t ownBits_ = 0;
    uint32_t rowBits1_ = 0, rowBits2_ = 0, rowBits3_ = 0;
    std::array<int32_t, 3> stateIndex_{};
};

}  // namespace kelmo
