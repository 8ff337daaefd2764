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

    // Called once per coded bit; there is no byte-boundary step.
    int32_t predict(LogisticMixer& mixer) {
        const int bit = state_.codedBit;
        for (int k = 0; k < 3; ++k) {
            uint8_t& s = stateBytes_[stateIndex_[k]];
            s = static_cast<uint8_t>(nextState(s, bit));
        }
        ownBits_ = 2 * ownBits_ + static_cast<uint32_t>(bit);

        // The reads lie one byte short of whole rows back, so the registers run ahead of the
        // pixel being predicted and their middle bits hold the pixels right above it.
        const int32_t d = 7 - state_.bitIndex;
        rowBits1_ = 2 * rowBits1_ + ((state_.history(rowBytes - 1) >> d) & 1u);
        rowBits2_ = 2 * rowBits2_ + ((state_.history(2 * rowBytes - 1) >> d) & 1u);
        rowBits3_ = 2 * rowBits3_ + ((state_.history(3 * rowBytes - 1) >> d) & 1u);

        stateIndex_[0] = static_cast<int32_t>((ownBits_ & 7) | ((rowBits1_ >> 4) & 0x38) |
                                              ((rowBits2_ >> 3) & 0xC0));
        stateIndex_[1] =
            256 + static_cast<int32_t>((ownBits_ & 1) | ((rowBits1_ >> 4) & 0x3E) |
                                       ((rowBits2_ >> 2) & 0x40) | ((rowBits3_ >> 1) & 0x80));
        stateIndex_[2] =
            512 + static_cast<int32_t>((ownBits_ & 0x3F) ^ (rowBits1_ & 0x3FFE) ^
                                       ((rowBits2_ << 2) & 0x7F00) ^ ((rowBits3_ << 5) & 0xF800));

        for (int k = 0; k < 3; ++k) {
            const int32_t p = maps_[k].predict(stateBytes_[stateIndex_[k]], bit);
            mixer.addInput(logit(p >> 4));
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
