// WordContextModel: contexts for text. The word being read (letters folded to lower case), the
// four words before it, a hash of the whole letter stream, and the column within the line with
// the byte at the same column of the line above, all mixed through one hashed context table.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "model/CodingState.h"
#include "model/primitives/ContextHashTable.h"
#include "model/primitives/LogisticMixer.h"

namespace kelmo {

class WordContextModel {
  public:
    static constexpr int32_t contextCount = 14;
    static constexpr int32_t inputCount = 6 * contextCount;

    explicit WordContextModel(CodingState& state)
        : state_(state), table_(32 * state.memoryUnit, contextCount, state.random) {}

    // Called once per coded bit: re-keys the table at a byte boundary, then mixes it.
    void predict(LogisticMixer& mixer) {
        if (state_.bitIndex == 0) startByte();
        mix(mixer);
    }

    // A letter folded to lower case, a byte of 128 or more unchanged, or -1 for any other byte.
    static int32_t wordCharacter(int32_t b) {
        if (b >= 'A' && b <= 'Z') return b + 32;
        if ((b >= 'a' && b <= 'z') || b >= 128) return b;
        return -1;
    }

    // Read-only views of the word and line state, for tests and diagnostics.
    uint32_t currentWordHash() const { return currentWordHash_; }
    uint32_t letterHash() const { return letterHash_; }
    // The k-th previous word (1 = the last completed one), as stored (already multiplied).
    uint32_t previousWordHash(int k) const { return previousWords_[k - 1]; }
    int32_t lastLineEnd() const { return lastLineEnd_; }
    int32_t previousLineEnd() const { return previousLineEnd_; }
    // The value given to context i at the last byte boundary.
    uint32_t contextValue(int i) const { return contextValues_[i]; }
    uint32_t column() const { return contextValues_[13]; }
    const ContextHashTable& table() const { return table_; }

    // The two halves of predict, for a caller that re-keys all its tables before it mixes any:
    // startByte at a byte boundary, mix on every bit.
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
    void startByte() {
        // Positions are taken modulo 2^32, so distances stay right far into a long run.
        const uint32_t p = static_cast<uint32_t>(state_.bytePosition);
        const int32_t b = static_cast<int32_t>(state_.recentBytes & 0xFF);
        const int32_t c = wordCharacter(b);
        if (c >= 0) {
            currentWordHash_ = currentWordHash_ * 1052u + static_cast<uint32_t>(c);
            letterHash_ = letterHash_ * 15952u + static_cast<uint32_t>(c);
        } else {
            if (currentWordHash_ != 0) {
                // Each shift reads the value before it changes, so the factors accumulate.
                previousWords_[3] = previousWords_[2] * 11u;
                previousWords_[2] = previousWords_[1] * 7u;
                previousWords_[1] = previousWords_[0] * 5u;
                previousWords_[0] = currentWordHash_ * 3u;
                currentWordHash_ = 0;
            }
            if (b == 10) {
                previousLineEnd_ = lastLineEnd_;
                lastLineEnd_ = static_cast<int32_t>(p - 1u);
            }
        }

        const uint32_t column = std::min(p - static_cast<uint32_t>(lastLineEnd_), 255u);
        const uint32_t above =
            state_.byteAt(static_cast<int32_t>(static_cast<uint32_t>(previousLineEnd_) + column));
        const uint32_t c1 = state_.history(1);
        const uint32_t h = currentWordHash_ * 271u + c1;
        const uint32_t w1 = previousWords_[0], w2 = previousWords_[1];
        const uint32_t w3 = previousWords_[2], w4 = previousWords_[3];

        contextValues_ = {h,
                          currentWordHash_,
                          w1 + h,
                          currentWordHash_ + 17u * w1,
                          w2 + h,
                          w2 + w1 + h,
                          w3 + h,
                          w4 + h,
                          letterHash_ & 0xFFFFu,
                          letterHash_ & 0xFFFFFu,
                          above | (column << 8),
                          (column << 8) | c1,
                          (c1 << 8) | above,
                          column};
        for (int32_t i = 0; i < contextCount; ++i) table_.setContext(i, contextValues_[i]);
    }

  private:
    CodingState& state_;
    ContextHashTable table_;
    uint32_t currentWordHash_ = 0;
    uint32_t letterHash_ = 0;
    std::array<uint32_t, 4> previousWords_{};  // W1 to W4
    int32_t lastLineEnd_ = -2;
    int32_t previousLineEnd_ = -3;
    std::array<uint32_t, contextCount> contextValues_{};
};

}  // namespace kelmo
