// RecordModel: finds data laid out in fixed-length records and predicts from the bytes one and
// two records back and the column within the record; it also models how long ago each byte
// value and each pair of bytes was last seen.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "core/AlignedArray.h"
#include "core/Numeric.h"
#include "model/CodingState.h"
#include "model/primitives/ContextHashTable.h"
#include "model/primitives/LogisticMixer.h"

namespace kelmo {

class RecordModel {
  public:
    static constexpr int32_t contextCount = 7;
    static constexpr int32_t inputCount = 6 * contextCount;

    // Creates the position tables and then the context table, in that order.
    explicit RecordModel(CodingState& state)
        : state_(state),
          lastSeen1_(256),
          lastSeen2_(256),
          lastSeen3_(256),
          lastSeen4_(256),
          lastSeenPair_(65536),
          table_(4 * state.memoryUnit, contextCount, state.random) {}

    // Called once per coded bit: detects the record length and re-keys the table at a byte
    // boundary, then mixes the table.
    int32_t predict(LogisticMixer& mixer) {
        if (state_.bitIndex == 0) startByte();
        mix(mixer);
        return 0;
    }

    // The two halves of predict, for a caller that re-keys all its tables before it mixes any:
    // startByte at a byte boundary (below), mix on every bit.
    void mix(LogisticMixer& mixer) { table_.mixInto(mixer, state_.codedBit); }
    // The halves of mix for a caller that steps the table's history apart from its maps (see
    // ContextHashTable::stepHistory): one state per context and runBytes bytes of run records.
    static constexpr int32_t runBytes = ContextHashTable::runBytes(contextCount);
    void stepHistory(int bit, uint8_t* states, uint8_t* runs) {
        table_.stepHistory(bit, states, runs);
    }
    void mixFromHistory(LogisticMixer& mixer, int bit, const uint8_t* states, const uint8_t* runs) {
        table_.mixFromHistory(mixer, bit, states, runs);
    }

    // Read-only views for tests and diagnostics.
    int32_t recordLength() const { return recordLength_; }
    int32_t candidateLength(int k) const { return k == 1 ? candidateLength1_ : candidateLength2_; }
    int32_t candidateCount(int k) const { return k == 1 ? candidateCount1_ : candidateCount2_; }
    uint32_t contextValue(int i) const { return contextValues_[i]; }

  private:
    // The byte k back, for any k that fits in 32 bits (the ring reduces the position).
    uint32_t back(uint32_t k) const {
        return state_.byteAt(static_cast<int32_t>(static_cast<uint32_t>(state_.bytePosition) - k));
    }

    // Whether the last occurrences of byte c, the one just completed included, lie r apart:
    // five of them, or seven for distances up to 15.
    bool confirmsDistance(int32_t r, uint32_t c) const {
        if (r <= 1) return false;
        if (r != lastSeen1_[c] - lastSeen2_[c] || r != lastSeen2_[c] - lastSeen3_[c] ||
            r != lastSeen3_[c] - lastSeen4_[c])
            return false;
        if (r <= 15) {
            const uint32_t ur = static_cast<uint32_t>(r);
            return back(5 * ur + 1) == c && back(6 * ur + 1) == c;
        }
        return true;
    }

  public:
    void startByte() {
        const int32_t pos = state_.bytePosition;
        const uint32_t c = state_.history(1);
        const uint32_t c2 = state_.history(2);
        const uint32_t w = state_.recentBytes & 0xFFFFu;

        const int32_t r = pos - lastSeen1_[c];
        if (confirmsDistance(r, c)) {
            if (r == candidateLength1_) {
                ++candidateCount1_;
            } else if (r == candidateLength2_) {
                ++candidateCount2_;
            } else if (candidateCount1_ > candidateCount2_) {
                candidateLength2_ = r;
                candidateCount2_ = 1;
            } else {
                candidateLength1_ = r;
                candidateCount1_ = 1;
            }
        }
        if (candidateCount1_ > 15 && recordLength_ != candidateLength1_) {
            recordLength_ = candidateLength1_;
            candidateCount1_ = candidateCount2_ = 0;
        }
        if (candidateCount2_ > 15 && recordLength_ != candidateLength2_) {
            recordLength_ = candidateLength2_;
            candidateCount1_ = candidateCount2_ = 0;
        }

        const uint32_t R = static_cast<uint32_t>(recordLength_);
        const uint32_t col = static_cast<uint32_t>(pos) % R;
        const uint32_t cR = back(R);
        const uint32_t c2R = back(2 * R);
        const uint32_t sinceLast = static_cast<uint32_t>(std::min(255, pos - lastSeen1_[c]));
        const uint32_t sincePair = static_cast<uint32_t>(pos - lastSeenPair_[w]);

        contextValues_ = {256 * c + sinceLast,
                          (c << 17) | (c2 << 9) | static_cast<uint32_t>(log16(sincePair) >> 2),
                          256 * c + cR,
                          (cR << 10) | R | (c2R << 18),
                          (cR << 10) | R | (col << 18),
                          (c << 10) | R | (col << 18),
                          col | (R << 12)};
        for (int32_t i = 0; i < contextCount; ++i) table_.setContext(i, contextValues_[i]);

        lastSeen4_[c] = lastSeen3_[c];
        lastSeen3_[c] = lastSeen2_[c];
        lastSeen2_[c] = lastSeen1_[c];
        lastSeen1_[c] = pos;
        lastSeenPair_[w] = pos;
    }

  private:
    CodingState& state_;
    AlignedArray<int32_t> lastSeen1_, lastSeen2_, lastSeen3_, lastSeen4_;
    AlignedArray<int32_t> lastSeenPair_;
    ContextHashTable table_;
    int32_t candidateLength1_ = 3, candidateLength2_ = 4;
    int32_t candidateCount1_ = 0, candidateCount2_ = 0;
    int32_t recordLength_ = 2;
    std::array<uint32_t, contextCount> contextValues_{};
};

}  // namespace kelmo
