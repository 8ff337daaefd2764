// Tests of the x86 instruction model: the twelve contexts after a known instruction sequence
// and the inputs it adds on every bit.

#include "model/X86Model.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/Numeric.h"
#include "model/primitives/LogisticMixer.h"

namespace kelmo {
namespace {

// Runs the model over bytes as the model set does, one call per coded bit, and checks that
// every call adds six inputs per context.
void feed(X86Model& model, CodingState& state, LogisticMixer& mixer,
          const std::vector<uint8_t>& bytes) {
    for (const uint8_t byte : bytes) {
        for (int k = 7; k >= 0; --k) {
            const int bit = (byte >> k) & 1;
            state.advance(bit);
            mixer.train(bit);
            model.predict(mixer);
            ASSERT_EQ(mixer.inputCount(), 6 * X86Model::contextCount);
            mixer.selectWeightSet(0, 1);
            mixer.computeOutput(bit);
        }
    }
}

// addr16 operand-size movzx ecx, ax; nop; mov eax, [ebp-4]; call with operand 44332211. The ring
// byte at the write position is 0xFF, as left by a wrapped ring.
TEST(X86ModelTest, ContextsAfterKnownInstructions) {
    CodingState state;
    state.setLevel(0);
    const std::vector<uint8_t> code = {0x67, 0x66, 0x0F, 0xB7, 0xC8, 0x90, 0x8B,
                                       0x45, 0xFC, 0xE8, 0x11, 0x22, 0x33, 0x44};
    state.historyBuffer[code.size()] = 0xFF;
    X86Model model(state);
    LogisticMixer mixer(6 * X86Model::contextCount, 1, 1, 0);
    feed(model, state, mixer, code);

    // Fields: prefixes of b2 and b3 (bits 0-3), b1 (4-11), b0 & 0xC7 (12-19), last byte 0x44
    // (20-27) from i = 5 on.
    const uint32_t expected[X86Model::contextCount] = {
        0x00C7440,  // b0 = ring byte 0xFF: only 0xC7 of it counts
        0x0044330, 0x0003220, 0x0002110, 0x0001E80,
        0x44C0FC0,  // b0 = 0xE8 contributes 0xC0
        0x44C4450, 0x44458B0, 0x4483900,
        0x4480C84,  // b3 = 0x0F
        0x44C0B79,  // b2 = 0x0F, b3 = 0x66: prefix 9
        0x44870FE,  // b2 = 0x66, b3 = 0x67: prefix 14
    };
    for (int32_t i = 0; i < X86Model::contextCount; ++i) {
        EXPECT_EQ(model.table().contextHash(i), finalizeHash(expected[i], static_cast<uint32_t>(i)))
            << "context " << i;
    }
}

}  // namespace
}  // namespace kelmo
