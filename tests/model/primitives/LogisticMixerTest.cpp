// Logistic mixer: capacities, outputs of fresh mixers, padding and training of both layers.

#include "model/primitives/LogisticMixer.h"

#include <gtest/gtest.h>

#include <vector>

namespace kelmo {
namespace {

// Pins down exact numbers for mixers of one and two layers. Inputs are added and weight sets
// selected, computeOutput pads the inputs with zeros and yields the prediction, and train adjusts
// the selected sets and empties inputs and selections for the next bit. With more than one
// selector, the first-layer outputs feed a second mixer. That one is trained not by train but
// inside the next computeOutput, so the bit passed there must be the outcome of the previous
// prediction.
TEST(LogisticMixer, CapacityAndSecondLayer) {
    const struct {
        int32_t inputs, selectors, capacity;
        bool secondLayer;
    } cases[] = {{1, 1, 8, false},    {9, 1, 16, false},   {400, 4, 400, true},
                 {401, 4, 408, true}, {416, 4, 416, true}, {32, 2, 32, true}};
    for (const auto& c : cases) {
        LogisticMixer mixer(c.inputs, 4, c.selectors, 0);
        EXPECT_EQ(mixer.inputCapacity(), c.capacity) << c.inputs;
        ASSERT_EQ(mixer.finalMixer() != nullptr, c.secondLayer) << c.inputs;
        if (c.secondLayer) {
            // Two selectors and four both round up to 8 inputs: (2 + 7) & ~7 is 8.
            EXPECT_EQ(mixer.finalMixer()->inputCapacity(), (c.selectors + 7) & ~7);
            EXPECT_EQ(mixer.finalMixer()->weightSetCount(), 1);
            EXPECT_EQ(mixer.finalMixer()->weight(0, 0), 32767);
            EXPECT_EQ(mixer.finalMixer()->finalMixer(), nullptr);
        }
    }
}

TEST(LogisticMixer, FreshMainMixerOutputs) {
    const struct {
        int32_t input, selected, output;
    } cases[] = {{256, 4, 2074}, {256, 1, 2051}, {0, 4, 2047}, {0, 1, 2047}};
    for (const auto& c : cases) {
        LogisticMixer mixer(416, 1024, 4, 128);
        mixer.addInput(c.input);
        // Each call moves the base on by its range of 256, so the selected sets are 0, 257, 514
        // and 771.
        for (int32_t k = 0; k < c.selected; ++k) mixer.selectWeightSet(k, 256);
        // With input 256, one selected set gives the second layer a single input of 4 instead of
        // four of them, hence 2051 rather than 2074.
        EXPECT_EQ(mixer.computeOutput(0), c.output) << c.input << " " << c.selected;
        for (int32_t k = 0; k < c.selected; ++k) {
            EXPECT_EQ(mixer.selectedSet(k), 256 * k + k);
            EXPECT_EQ(mixer.output(k), c.input == 0 ? 2047 : 2063);
        }
    }
}

TEST(LogisticMixer, FirstLayerOutputsOfLargeSums) {
    // Sums far outside 16 bits and next to the clamp of logistic, for each count of sets.
    const struct {
        int32_t input, weight;
    } cases[] = {{32767, 32767}, {-32768, 32767}, {1024, 1024},
                 {1024, 1023},   {-1024, 1024},   {1024, 1025}};
    for (const auto& c : cases) {
        const std::vector<int16_t> inputs(16, static_cast<int16_t>(c.input));
        const std::vector<int16_t> weights(16, static_cast<int16_t>(c.weight));
        const int32_t expected = logistic(dotProductScalar(inputs.data(), weights.data(), 16) >> 5);
        for (int32_t selected = 1; selected <= 4; ++selected) {
            LogisticMixer mixer(16, 4, 4, c.weight);
            for (const int16_t x : inputs) mixer.addInput(x);
            // A range of 1 makes successive calls select sets 0, 1, 2 and 3, which all hold the
            // same weight, so the outputs must agree.
            for (int32_t k = 0; k < selected; ++k) mixer.selectWeightSet(0, 1);
            mixer.computeOutput(0);
            for (int32_t k = 0; k < selected; ++k) {
                EXPECT_EQ(mixer.output(k), expected) << c.input << " " << c.weight << " " << k;
            }
        }
    }
}

TEST(LogisticMixer, PadsInputsToMultiplesOfEight) {
    LogisticMixer mixer(32, 1, 1, 0);
    for (int32_t i = 0; i < 9; ++i) mixer.addInput(1000 + i);
    mixer.addInput(0x12345);  // only the low 16 bits are kept
    mixer.selectWeightSet(0, 1);
    mixer.computeOutput(0);
    EXPECT_EQ(mixer.inputCount(), 16);
    EXPECT_EQ(mixer.input(9), 0x2345);
    for (int32_t i = 10; i < 16; ++i) EXPECT_EQ(mixer.input(i), 0) << i;
    mixer.train(1);
    EXPECT_EQ(mixer.inputCount(), 0);
    EXPECT_EQ(mixer.selectedCount(), 0);
}

// The last group of eight starts at input 8 and ends at the capacity of 16, so the zeros written
// from input 13 on must stop at 15.
TEST(LogisticMixer, PadsALastGroupWithoutRoomBehindIt) {
    LogisticMixer mixer(9, 1, 1, 0);  // capacity 16
    for (int32_t i = 0; i < 13; ++i) mixer.addInput(1000 + i);
    mixer.selectWeightSet(0, 1);
    mixer.computeOutput(0);
    EXPECT_EQ(mixer.inputCount(), 16);
    EXPECT_EQ(mixer.input(12), 1012);
    for (int32_t i = 13; i < 16; ++i) EXPECT_EQ(mixer.input(i), 0) << i;
}

TEST(LogisticMixer, TrainsTheSelectedSet) {
    LogisticMixer mixer(8, 3, 1, 0);
    mixer.addInput(1024);
    mixer.selectWeightSet(2, 1);  // a single layer always computes with set 0 ...
    EXPECT_EQ(mixer.computeOutput(0), 2047);
    mixer.train(1);  // ... but trains the selected one: error (4096 - 2047) * 7
    // The step is 14343 * 1024 / 65536 = 224.1, rounded to 224.
    EXPECT_EQ(mixer.weight(2, 0), 224);
    EXPECT_EQ(mixer.weight(0, 0), 0);
    EXPECT_EQ(mixer.weight(2, 1), 0);
}

TEST(LogisticMixer, SecondLayerLearnsInsideComputeOutput) {
    LogisticMixer mixer(416, 1024, 4, 128);
    const auto addBit = [&mixer] {
        mixer.addInput(256);
        for (int32_t k = 0; k < 4; ++k) mixer.selectWeightSet(k, 256);
    };
    addBit();
    EXPECT_EQ(mixer.computeOutput(0), 2074);
    // The step is -14441 * 256 / 65536 = -56.4, rounded to -56, which takes 128 to 72.
    mixer.train(0);
    // Each selected set learnt from the error (0 - 2063) * 7 on input 256; the others did not.
    for (int32_t k = 0; k < 4; ++k) EXPECT_EQ(mixer.weight(257 * k, 0), 72) << k;
    EXPECT_EQ(mixer.weight(1, 0), 128);
    // Input 1 was only padding, and an input of 0 leaves its weight alone.
    EXPECT_EQ(mixer.weight(0, 1), 128);
    // The second layer is trained only by the next computeOutput, with the bit it is given,
    // against its output 2074 on its inputs logit(2063) = 4.
    const LogisticMixer& second = *mixer.finalMixer();
    EXPECT_EQ(second.weight(0, 0), 32767);
    addBit();
    // Bit 0 is the outcome for the earlier output 2074, so the error is -2074 * 7; times 4 / 65536
    // that is about -0.89, a step of -1.
    mixer.computeOutput(0);
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(second.weight(0, i), 32766) << i;
    for (int32_t i = 4; i < 8; ++i) EXPECT_EQ(second.weight(0, i), 32767) << i;
    EXPECT_EQ(second.inputCount(), 8);  // filled for the next bit
}

}  // namespace
}  // namespace kelmo
