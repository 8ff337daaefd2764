// HistoryMatchModel: finds the last earlier place where the recent bytes occurred and, while the
// bytes after it keep agreeing, predicts each bit to be the bit that followed there.
#pragma once

#include <algorithm>
#include <cstdint>

#include "core/AlignedArray.h"
#include "core/Numeric.h"
#include "model/CodingState.h"
#include "model/primitives/LogisticMixer.h"

namespace kelmo {

class HistoryMatchModel {
  public:
    static constexpr int32_t matchLengthLimit = 2047;

    explicit HistoryMatchModel(CodingState& state)
        : state_(state),
          positionTable_(state.memoryUnit),
          tableMask_(static_cast<uint32_t>(state.memoryUnit - 1)) {}

    // Adds two inputs; returns the match length as it stood at the start of the byte.
    int32_t predict(LogisticMixer& mixer) {
        const CodingState& s = state_;
        // Positions are byte counts modulo 2^32, so that a run past 2 GiB keeps its distances.
        const auto at = [&s](uint32_t position) {
            return s.byteAt(static_cast<int32_t>(position));
        };
        if (s.bitIndex == 0) {
            const uint32_t position = static_cast<uint32_t>(s.bytePosition);
            const uint32_t lastByte = s.history(1);
            matchHash_ = (matchHash_ * 7976u + lastByte + 1) & tableMask_;
            if (matchLength_ > 0) {
                ++matchLength_;
                matchPointer_ = static_cast<int32_t>(static_cast<uint32_t>(matchPointer_) + 1);
            } else {
                matchPointer_ = positionTable_[matchHash_];
                const uint32_t found = static_cast<uint32_t>(matchPointer_);
                if (found != 0 && position - found < static_cast<uint32_t>(s.historySize())) {
                    while (matchLength_ < matchLengthLimit &&
                           at(position - 1 - static_cast<uint32_t>(matchLength_)) ==
                               at(found - 1 - static_cast<uint32_t>(matchLength_))) {
                        ++matchLength_;
                    }
                }
            }
            positionTable_[matchHash_] = s.bytePosition;
            lengthAtByteStart_ = matchLength_;
        }

        int32_t length = std::min(matchLength_, matchLengthLimit);
        int32_t expectedSign = 0;
        const int32_t predicted = s.byteAt(matchPointer_);
        if (length == 0 || at(static_cast<uint32_t>(matchPointer_) - 1) != s.history(1) ||
            ((predicted + 256) >> (8 - s.bitIndex)) != s.partialByte) {
            matchLength_ = 0;
            length = 0;
        } else {
            matchLength_ = length;
            expectedSign = ((predicted >> (7 - s.bitIndex)) & 1) ? 1 : -1;
        }
        mixer.addInput(expectedSign * 4 * log2Table(static_cast<uint32_t>(length)));
        mixer.addInput(expectedSign * 64 * std::min(length, 32));
        prefetchNextLookup();
        return lengthAtByteStart_;
    }

    int32_t matchLength() const { return matchLength_; }
    int32_t matchPointer() const { return matchPointer_; }

  private:
    // The next byte's table entry is one of those that follow matchHash_ * 7976 for the bytes
    // that the bits coded so far allow: four bits before the end of the byte sixteen neighbours,
    // asked for then. One bit before the end, when a new match will be looked up, the history
    // bytes that the two candidate entries point at are asked for too. Always inlined: as a call
    // it has no effect that the optimiser must keep, and it would be dropped with its prefetches.
    [[gnu::always_inline]] void prefetchNextLookup() const {
        const CodingState& s = state_;
        if (s.bitIndex != 4 && s.bitIndex != 7) return;
        const uint32_t unknownBits = static_cast<uint32_t>(8 - s.bitIndex);
        const uint32_t low = (static_cast<uint32_t>(s.partialByte) << unknownBits) - 256;
        const uint32_t first = matchHash_ * 7976u + low + 1;
        const uint32_t last = first + (1u << unknownBits) - 1;
        if (s.bitIndex == 4) {
            __builtin_prefetch(&positionTable_[first & tableMask_]);
            __builtin_prefetch(&positionTable_[last & tableMask_]);
        } else if (matchLength_ == 0) {
            const uint32_t historyMask = s.historyMask;
            __builtin_prefetch(
                &s.historyBuffer[(static_cast<uint32_t>(positionTable_[first & tableMask_]) - 1) &
                                 historyMask]);
            __builtin_prefetch(
                &s.historyBuffer[(static_cast<uint32_t>(positionTable_[last & tableMask_]) - 1) &
                                 historyMask]);
        }
    }

    const CodingState& state_;
    AlignedArray<int32_t> positionTable_;
    uint32_t tableMask_;
    uint32_t matchHash_ = 0;
    int32_t matchPointer_ = 0;
    int32_t matchLength_ = 0;
    int32_t lengthAtByteStart_ = 0;
};

}  // namespace kelmo
