// X86Model: contexts for x86 machine code. Not knowing where instructions begin, it assumes in
// turn that an opcode lies 1 to 12 bytes back and hashes that byte, the following byte with its
// register field masked out (where a ModRM byte would be) and the prefixes in front of it.
#pragma once

#include <cstdint>

#include "model/CodingState.h"
#include "model/primitives/ContextHashTable.h"
#include "model/primitives/LogisticMixer.h"

namespace kelmo {

class X86Model {
  public:
    static constexpr int32_t contextCount = 12;

    // Creates the table of 2 * memoryUnit bytes; the model set does so on its first call.
    explicit X86Model(CodingState& state)
        : state_(state), table_(2 * state.memoryUnit, contextCount, state.random) {}

    // Called once per coded bit after the coding state has advanced: sets the contexts at the
    // start of a byte, then adds 6 inputs per context. Its result is not used.
    int32_t predict(LogisticMixer& mixer) {
        if (state_.bitIndex == 0) startByte();
        mix(mixer);
        return 0;
    }

    // The two halves of predict, for a caller that re-keys all its tables before it mixes any:
    // startByte at a byte boundary, mix on every bit.
    void startByte() {
        for (int32_t i = 0; i < contextCount; ++i) table_.setContext(i, contextValue(state_, i));
    }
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

    // Context i assumes the opcode at history(i + 1): prefix flags of the two bytes before it
    // (bits 0-3), the opcode itself (bits 4-11), the byte after it with bits 3-5 cleared (bits
    // 12-19) and, for i > 4, the last byte (bits 20-27). For i = 0 the byte after the opcode is
    // history(0), the ring byte about to be overwritten, used as it is.
    static uint32_t contextValue(const CodingState& state, int32_t i) {
        const uint32_t b0 = state.history(i);
        const uint32_t b1 = state.history(i + 1);
        const uint32_t b2 = state.history(i + 2);
        const uint32_t b3 = state.history(i + 3);
        const uint32_t prefix = prefixCode(b2) + 4 * prefixCode(b3);
        const uint32_t last = i > 4 ? static_cast<uint32_t>(state.history(1)) << 20 : 0;
        return prefix | b1 << 4 | (b0 & 0xC7) << 12 | last;
    }

    const ContextHashTable& table() const { return table_; }

  private:
    // 1 for the two-byte opcode escape 0x0F, 2 for the operand size prefix 0x66, 3 for the
    // address size prefix 0x67, else 0.
    static uint32_t prefixCode(uint32_t b) {
        if (b == 0x0F) return 1;
        if (b == 0x66) return 2;
        if (b == 0x67) return 3;
        return 0;
    }

    CodingState& state_;
    ContextHashTable table_;
};

}  // namespace kelmo
