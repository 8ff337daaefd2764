// SparseModel: contexts of one or two earlier bytes that are not next to the current one: pairs
// of bytes with gaps between them, and each of the eight last bytes on its own.
#pragma once

#include <array>
#include <cstdint>

#include "model/CodingState.h"
#include "model/primitives/ContextHashTable.h"
#include "model/primitives/LogisticMixer.h"

namespace kelmo {

class SparseModel {
  public:
    static constexpr int32_t contextCount = 8;  // per table
    static constexpr int32_t inputCount = 2 * 6 * contextCount;

    explicit SparseModel(CodingState& state)
        : state_(state),
          pairTable_(4 * state.memoryUnit, contextCount, state.random),
          singleTable_(state.memoryUnit, contextCount, state.random) {}

    // Called once per coded bit: re-keys both tables at a byte boundary, then mixes them.
    int32_t predict(LogisticMixer& mixer) {
        if (state_.bitIndex == 0) startByte();
        mix(mixer);
        return 0;
    }

    // The two halves of predict, for a caller that re-keys all its tables before it mixes any:
    // startByte at a byte boundary, mix on every bit.
    void mix(LogisticMixer& mixer) {
        pairTable_.mixInto(mixer, state_.codedBit);
        singleTable_.mixInto(mixer, state_.codedBit);
    }
    // The halves of mix for a caller that steps the tables' history apart from their maps (see
    // ContextHashTable::stepHistory): one state per context and runBytes bytes of run records.
    static constexpr int32_t runBytes = 2 * ContextHashTable::runBytes(contextCount);
    void stepHistory(int bit, uint8_t* states, uint8_t* runs) {
        pairTable_.stepHistory(bit, states, runs);
        singleTable_.stepHistory(bit, states + contextCount, runs + runBytes / 2);
    }
    void mixFromHistory(LogisticMixer& mixer, int bit, const uint8_t* states, const uint8_t* runs) {
        pairTable_.mixFromHistory(mixer, bit, states, runs);
        singleTable_.mixFromHistory(mixer, bit, states + contextCount, runs + runBytes / 2);
    }

    // The values given to the contexts at the last byte boundary, for tests and diagnostics.
    uint32_t pairContext(int i) const { return pairValues_[i]; }
    uint32_t singleContext(int i) const { return singleValues_[i]; }
    const ContextHashTable& pairTable() const { return pairTable_; }
    const ContextHashTable& singleTable() const { return singleTable_; }

    void startByte() {
        const uint32_t recent = state_.recentBytes;
        std::array<uint32_t, 9> c{};  // c[k] is the byte k back
        for (int32_t k = 1; k <= 8; ++k) c[k] = state_.history(k);

        pairValues_ = {recent & 0x00FF00FFu, recent & 0xFF0000FFu, c[1] + 256u * c[5],
                       c[1] + 256u * c[6],   recent & 0x00FFFF00u, recent & 0xFF00FF00u,
                       c[3] + 256u * c[6],   c[4] + 256u * c[8]};
        for (int32_t i = 0; i < contextCount; ++i) pairTable_.setContext(i, pairValues_[i]);
        for (int32_t i = 0; i < contextCount; ++i) {
            singleValues_[i] = c[i + 1];
            singleTable_.setContext(i, singleValues_[i]);
        }
    }

  private:
    CodingState& state_;
    ContextHashTable pairTable_;
    ContextHashTable singleTable_;
    std::array<uint32_t, contextCount> pairValues_{};
    std::array<uint32_t, contextCount> singleValues_{};
};

}  // namespace kelmo
