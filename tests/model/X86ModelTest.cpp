// Tests of the x86 instruction model: the twelve contexts after a known instruction sequence,
// the prefix and opcode fields, the inputs it adds on every bit, its table size and where the
// model set calls it.

#include "model/X86Model.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/Numeric.h"
#include "filter/Filter.h"
#include "model/BitPredictor.h"
#include "model/primitives/LogisticMixer.h"

namespace kelmo {
namespace {

// Runs the model over the first bits of bytes (all of them by default) as the model set does,
// one call per coded bit, and checks that every call adds six inputs per context.
void feed(X86Model& model, CodingState& state, LogisticMixer& mixer,
          const std::vector<uint8_t>& bytes, size_t bits = SIZE_MAX) {
    for (size_t n = 0; n < bits && n < 8 * bytes.size(); ++n) {
        const int bit = (bytes[n / 8] >> (7 - n % 8)) & 1;
        state.advance(bit);
        mixer.train(bit);
        model.predict(mixer);
        ASSERT_EQ(mixer.inputCount(), 6 * X86Model::contextCount);
        mixer.selectWeightSet(0, 1);
        mixer.computeOutput(bit);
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
    // The table has 2 * memoryUnit bytes.
    EXPECT_EQ(model.table().bucketCount(), 2 * state.memoryUnit / ContextHashTable::bucketBytes);

    // The contexts are set once per byte: three bits into the next byte the table has seen four
    // bits since they were set.
    feed(model, state, mixer, {0x90}, 3);
    EXPECT_EQ(model.table().bitCount(), 4);
}

// Context 0 with the opcode b1 at history(1), b0 at history(0) and the bytes b2, b3 before the
// opcode: prefix codes 1, 2, 3 for b2 and 4, 8, 12 for b3, the register field of b0 masked.
TEST(X86ModelTest, PrefixAndOpcodeFields) {
    struct Case {
        uint8_t b3, b2, b1, b0;
        uint32_t value;
    };
    const Case cases[] = {
        {0x00, 0x67, 0x00, 0x00, 0x00003}, {0x67, 0x67, 0x00, 0x00, 0x0000F},
        {0x0F, 0x0F, 0x00, 0x00, 0x00005}, {0x66, 0x66, 0x00, 0x00, 0x0000A},
        {0x66, 0x0F, 0x00, 0xFF, 0xC7009}, {0x65, 0x68, 0x0E, 0x38, 0x000E0},
        {0x67, 0x0F, 0xE8, 0xC7, 0xC7E8D},
    };
    for (const Case& c : cases) {
        CodingState state;
        state.setLevel(0);
        state.bytePosition = 4;
        state.historyBuffer[1] = c.b3;
        state.historyBuffer[2] = c.b2;
        state.historyBuffer[3] = c.b1;
        state.historyBuffer[4] = c.b0;
        EXPECT_EQ(X86Model::contextValue(state, 0), c.value)
            << std::hex << int{c.b3} << " " << int{c.b2} << " " << int{c.b1} << " " << int{c.b0};
    }
}

// The model set calls the model only for executables and only from level 1 on: at level 0 the
// file kind changes no prediction, at level 1 it does.
TEST(X86ModelTest, ModelSetCallsItForExecutablesFromLevelOne) {
    const std::vector<uint8_t> code = {0x55, 0x89, 0xE5, 0x83, 0xEC, 0x18, 0xE8, 0x10, 0x00,
                                       0x00, 0x00, 0x89, 0x45, 0xFC, 0xC9, 0xC3, 0x90, 0x90};
    const auto probabilities = [&code](int32_t level, int32_t kind) {
        CodingState state;
        state.setLevel(level);
        state.fileKind = kind;
        BitPredictor predictor(state);
        std::vector<int32_t> result;
        for (int round = 0; round < 4; ++round) {
            for (const uint8_t byte : code) {
                for (int k = 7; k >= 0; --k) {
                    predictor.update((byte >> k) & 1);
                    result.push_back(predictor.probability());
                }
            }
        }
        return result;
    };
    EXPECT_EQ(probabilities(0, FileKind::X86), probabilities(0, FileKind::Default));
    EXPECT_NE(probabilities(1, FileKind::X86), probabilities(1, FileKind::Default));
}

}  // namespace
}  // namespace kelmo
