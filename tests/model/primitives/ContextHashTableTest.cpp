// Hashed context table: when lookups happen, the inputs of a new context, slot replacement in a
// full bucket, run records and the random hold-back among the high states.

#include "model/primitives/ContextHashTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace kelmo {
namespace {

constexpr int32_t bucketOf(uint32_t offset) {
    return static_cast<int32_t>(offset / 64);
}

// Reads the inputs that one mixInto call added, then empties the mixer without training it.
std::vector<int32_t> takeInputs(LogisticMixer& mixer) {
    std::vector<int32_t> inputs;
    for (int32_t i = 0; i < mixer.inputCount(); ++i) inputs.push_back(mixer.input(i));
    mixer.train(0);
    return inputs;
}

uint16_t checkWordAt(const ContextHashTable& table, int32_t bucket, int32_t slot) {
    uint16_t check;
    std::memcpy(&check, table.bucketData() + 64 * bucket + 2 * slot, 2);
    return check;
}

TEST(ContextHashTable, StartsPointingIntoBucketZero) {
    RandomGenerator random;
    ContextHashTable table(4096, 3, random);
    EXPECT_EQ(table.bucketCount(), 64);
    EXPECT_EQ(table.bitCount(), 1);
    EXPECT_EQ(table.phase(), 0);
    EXPECT_EQ(table.tablePartialByte(), 1);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(table.currentSlot(i), 15u);
        EXPECT_EQ(table.slotStart(i), 15u);
        EXPECT_EQ(table.runRecord(i), 18u);
    }
    // The references are positions in the shared buckets: all three contexts advance the same
    // state byte and the same run record before their first lookups move them elsewhere.
    LogisticMixer mixer(24, 1, 1, 0);
    for (int32_t i = 0; i < 3; ++i) table.setContext(i, 1000 + i);
    table.mixInto(mixer, 1);
    EXPECT_EQ(table.bucketData()[15], 14);  // 0 -> 2 -> 6 -> 14
    EXPECT_EQ(table.bucketData()[18], 3);   // the run of byte 0 counted three times
    EXPECT_EQ(table.bucketData()[19], 0);
}

TEST(ContextHashTable, LooksUpAtTheFirstThirdAndSixthBit) {
    RandomGenerator random;
    ContextHashTable table(1 << 16, 3, random);
    LogisticMixer mixer(24, 1, 1, 0);
    for (int32_t i = 0; i < 3; ++i) table.setContext(i, 100 + i);
    // After each call: where the next bit's state is, relative to the slot found last.
    const struct {
        bool lookup;
        uint32_t base, partialMask;  // offset = slot start + base + (partial byte & mask)
    } calls[] = {{true, 0, 0},  {false, 1, 1}, {true, 0, 0},  {false, 1, 1},
                 {false, 3, 3}, {true, 0, 0},  {false, 1, 1}, {false, 3, 3}};
    const int bits[8] = {1, 0, 1, 1, 0, 0, 1, 0};
    std::vector<uint32_t> starts(3);
    for (int k = 0; k < 8; ++k) {
        table.mixInto(mixer, bits[k]);
        takeInputs(mixer);
        const uint32_t partial = static_cast<uint32_t>(table.tablePartialByte());
        for (int32_t i = 0; i < 3; ++i) {
            if (calls[k].lookup) {
                const uint32_t h = table.contextHash(i);
                const int32_t bucket = static_cast<int32_t>((h + partial) & 1023);
                EXPECT_EQ(bucketOf(table.slotStart(i)), bucket) << "call " << k + 1;
                EXPECT_EQ((table.slotStart(i) % 64 - 15) % 7, 0u);
                const int32_t slot = static_cast<int32_t>((table.slotStart(i) % 64 - 15) / 7);
                EXPECT_EQ(checkWordAt(table, bucket, slot), h >> 16) << "call " << k + 1;
                starts[i] = table.slotStart(i);
            } else {
                EXPECT_EQ(table.slotStart(i), starts[i]) << "call " << k + 1;
            }
            EXPECT_EQ(table.currentSlot(i),
                      starts[i] + calls[k].base + (partial & calls[k].partialMask))
                << "call " << k + 1;
        }
    }
}

// The group position after each call, within a byte and on past it when the owner sets no new
// contexts (every third call then looks up); the count of known contexts either way.
TEST(ContextHashTable, GroupPositionsRunOnPastTheByte) {
    RandomGenerator random;
    ContextHashTable table(1 << 16, 3, random);
    LogisticMixer mixer(24, 1, 1, 0);
    for (int32_t i = 0; i < 3; ++i) table.setContext(i, 300 + i);
    const int32_t phases[12] = {1, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1};
    for (int32_t k = 0; k < 12; ++k) {
        table.mixInto(mixer, k % 3 == 0 ? 1 : 0);
        takeInputs(mixer);
        EXPECT_EQ(table.bitCount(), k + 1);
        EXPECT_EQ(table.phase(), phases[k]) << "call " << k + 1;
        EXPECT_EQ(table.knownContextsOf<3>(), table.knownContexts()) << "call " << k + 1;
    }
}

// A mixer with no room behind the table's inputs (they go through a spare array) and one with
// room get the same inputs, bit after bit, in both the fused step and the split one.
TEST(ContextHashTable, InputsWithAndWithoutRoomBehindThem) {
    constexpr int32_t contexts = 4;  // 24 inputs: a mixer of 24 has no lane to spare
    RandomGenerator randomA, randomB, randomC;
    ContextHashTable tight(1 << 12, contexts, randomA), roomy(1 << 12, contexts, randomB);
    ContextHashTable split(1 << 12, contexts, randomC);
    LogisticMixer tightMixer(6 * contexts, 1, 1, 0), roomyMixer(6 * contexts + 8, 1, 1, 0);
    LogisticMixer splitMixer(6 * contexts, 1, 1, 0);
    uint8_t states[contexts];
    uint8_t runs[ContextHashTable::runBytes(contexts)];
    uint32_t history = 0;
    for (int32_t k = 0; k < 400; ++k) {
        const int bit = static_cast<int>((k * 2654435761u) >> 31);
        if (k % 8 == 0) {
            history = history * 31 + static_cast<uint32_t>(k / 8 % 5);
            for (int32_t i = 0; i < contexts; ++i) {
                tight.setContext(i, history + static_cast<uint32_t>(i));
                roomy.setContext(i, history + static_cast<uint32_t>(i));
                split.setContext(i, history + static_cast<uint32_t>(i));
            }
        }
        tight.mixInto(tightMixer, bit);
        roomy.mixInto(roomyMixer, bit);
        split.stepHistory(bit, states, runs);
        split.mixFromHistory(splitMixer, bit, states, runs);
        const std::vector<int32_t> expected = takeInputs(roomyMixer);
        ASSERT_EQ(takeInputs(tightMixer), expected) << "bit " << k;
        ASSERT_EQ(takeInputs(splitMixer), expected) << "bit " << k;
    }
}

TEST(ContextHashTable, NewContextInputs) {
    RandomGenerator random;
    ContextHashTable table(1 << 16, 2, random);
    LogisticMixer mixer(16, 1, 1, 0);
    table.setContext(0, 12345);
    table.setContext(1, 777);
    table.mixInto(mixer, 1);
    EXPECT_EQ(table.knownContexts(), 0);  // fresh slots: state 0 is not counted
    const std::vector<int32_t> expected = {0, 0, 1, 0, 1, 1, 0, 0, 1, 0, 1, 1};
    EXPECT_EQ(takeInputs(mixer), expected);
}

TEST(ContextHashTable, DeterministicStateInputs) {
    // One context in a one-bucket table, looked up on every call: the first call claims a fresh
    // slot, the second advances its empty state with the bit and reads it back from the map.
    const struct {
        int bit;
        std::vector<int32_t> inputs;  // run input, st, q - (255 - q), (z - o) st, then z/o pair
    } cases[] = {
        {1, {0, 268, 249, 268, 252, -3}},    // state 2 (0, 1): p 64543, q 252, st 1072 >> 2
        {0, {0, -269, -249, 269, -252, 3}},  // state 1 (1, 0): p 992, q 3, st -1076 >> 2
    };
    ASSERT_NE(finalizeHash(5, 0) >> 16, 0u);
    for (const auto& c : cases) {
        RandomGenerator random;
        ContextHashTable table(64, 1, random);
        LogisticMixer mixer(8, 1, 1, 0);
        table.setContext(0, 5);
        table.mixInto(mixer, c.bit);
        takeInputs(mixer);
        table.setContext(0, 5);
        table.mixInto(mixer, c.bit);
        EXPECT_EQ(table.knownContexts(), 1) << c.bit;
        EXPECT_EQ(takeInputs(mixer), c.inputs) << c.bit;
    }
}

// The six inputs are formed as one vector from tables of the probability and the kind of state;
// they must equal the inputs written out one by one, for every probability step, every state
// and run inputs of both signs, and leave the next two inputs alone.
TEST(ContextHashTable, FormedInputsEqualTheirDefinition) {
    const int32_t runInputs[] = {0, 1024, -1024, 8, -8};
    for (int32_t p = 0; p < 65536; p += 13) {
        for (int32_t s = 0; s < 256; ++s) {
            const int32_t run = runInputs[(p + s) % 5];
            const int32_t q = p >> 8;
            const int32_t st = logit(p >> 4) >> 2;
            const int32_t z = zeroCount(s) == 0 ? 1 : 0;
            const int32_t o = oneCount(s) == 0 ? 1 : 0;
            const int16_t expected[8] = {static_cast<int16_t>(run),
                                         static_cast<int16_t>(st),
                                         static_cast<int16_t>(q - (255 - q)),
                                         static_cast<int16_t>((z - o) * st),
                                         static_cast<int16_t>(z * q - o * (255 - q)),
                                         static_cast<int16_t>(o * q - z * (255 - q)),
                                         12345,
                                         -12345};
            int16_t formed[8] = {0, 0, 0, 0, 0, 0, 12345, -12345};
            ContextHashTable::formInputs(p, s, run, formed);
            ASSERT_EQ(std::memcmp(formed, expected, sizeof formed), 0)
                << "p " << p << " state " << s;
        }
    }
}

// A table of one bucket, one context, one lookup per call: every context value competes for
// the same seven slots. Each call first advances the state of the slot found by the call before.
TEST(ContextHashTable, SlotReplacementInAFullBucket) {
    RandomGenerator random;
    ContextHashTable table(64, 1, random);
    LogisticMixer mixer(8, 1, 1, 0);
    std::vector<uint16_t> checks;
    for (uint32_t v = 1; v <= 9; ++v) {
        const uint16_t check = static_cast<uint16_t>(finalizeHash(v, 0) >> 16);
        ASSERT_NE(check, 0);
        for (uint16_t c : checks) ASSERT_NE(c, check);
        checks.push_back(check);
    }
    const struct {
        uint32_t value;
        int bit;
        int32_t slot, known;
    } steps[] = {
        {1, 1, 1, 0},  // slot 0 is the most recent of a fresh bucket (recency byte 0)
        {2, 1, 2, 0},  // slot 0 was advanced to state 2 by the first call
        {3, 1, 3, 0},
        {4, 1, 4, 0},
        {5, 1, 5, 0},
        {6, 1, 6, 0},
        {7, 1, 0, 0},  // full: all have state 2 except the newest; the first lowest
                       // goes
        {3, 0, 3, 1},  // found again with its state; slot 0 (now state 1) becomes the previous
        {8, 0, 1, 0},  // slots 3 and 0 are protected although slot 0 has the lowest state
        {1, 1, 0, 0},  // 1 was lost; after a replacement only the newest (slot 1) is protected
    };
    for (const auto& step : steps) {
        table.setContext(0, step.value);
        table.mixInto(mixer, step.bit);
        EXPECT_EQ(table.knownContexts(), step.known) << step.value;
        takeInputs(mixer);
        EXPECT_EQ(table.slotStart(0), 15u + 7u * static_cast<uint32_t>(step.slot)) << step.value;
        EXPECT_EQ(checkWordAt(table, 0, step.slot), checks[step.value - 1]) << step.value;
    }
    // Value 1 starts again from state 0 in a cleared slot.
    for (int k = 0; k < 7; ++k) EXPECT_EQ(table.bucketData()[15 + k], 0) << k;
}

// Drives the table as the model set does: a context per byte, set before its first bit.
class ByteDriver {
  public:
    ByteDriver(ContextHashTable& table, LogisticMixer& mixer) : table_(table), mixer_(mixer) {}

    // Codes byte under context value; returns the run input of context 0 for each of its bits.
    std::vector<int32_t> code(int byte, uint32_t value) {
        std::vector<int32_t> runInputs;
        for (int k = 7; k >= 0; --k) {
            runInputs.push_back(pendingRunInput_);
            const int bit = (byte >> k) & 1;
            bitIndex_ = (bitIndex_ + 1) & 7;
            if (bitIndex_ == 0) table_.setContext(0, value);
            table_.mixInto(mixer_, bit);
            pendingRunInput_ = takeInputs(mixer_)[0];
        }
        return runInputs;
    }

    // Sets the context before the table's first call, as an owner created at a byte boundary
    // would: the table's partial byte then runs a bit ahead of its bit count.
    void startOutOfStep() { bitIndex_ = 7; }

  private:
    ContextHashTable& table_;
    LogisticMixer& mixer_;
    int bitIndex_ = 0;
    int32_t pendingRunInput_ = 0;
};

TEST(ContextHashTable, RunInputFollowsTheRunByte) {
    RandomGenerator random;
    ContextHashTable table(1 << 16, 1, random);
    LogisticMixer mixer(8, 1, 1, 0);
    ByteDriver driver(table, mixer);
    const uint32_t context = 42;
    for (int k = 0; k < 3; ++k) driver.code(0x41, context);
    // Two bytes 0x41 seen in this context; 0x45 leaves the run at its sixth bit.
    const int32_t m = 8 * log2Table(3);
    const std::vector<int32_t> expected = {-m, m, -m, -m, -m, -m, 0, 0};
    EXPECT_EQ(driver.code(0x45, context), expected);
    // The run was broken: one byte 0x45 is now the run.
    const uint8_t* run = table.bucketData() + table.runRecord(0);
    EXPECT_EQ(run[0], 1);
    EXPECT_EQ(run[1], 0x45);
}

TEST(ContextHashTable, RunInputIsZeroWhenContextsAreSetOutOfStep) {
    RandomGenerator random;
    ContextHashTable table(1 << 16, 1, random);
    LogisticMixer mixer(8, 1, 1, 0);
    ByteDriver driver(table, mixer);
    driver.startOutOfStep();
    for (int k = 0; k < 3; ++k) driver.code(0x41, 42);
    // The run is recorded, but no partial byte ever agrees with its bit count.
    EXPECT_EQ(driver.code(0x41, 42), std::vector<int32_t>(8, 0));
    const uint8_t* run = table.bucketData() + table.runRecord(0);
    EXPECT_NE(run[0], 0);
}

TEST(ContextHashTable, RunCountStopsAt255) {
    RandomGenerator random;
    ContextHashTable table(1 << 16, 1, random);
    LogisticMixer mixer(8, 1, 1, 0);
    ByteDriver driver(table, mixer);
    for (int k = 0; k < 300; ++k) driver.code(0x80, 9);
    const uint8_t* run = table.bucketData() + table.runRecord(0);
    EXPECT_EQ(run[0], 255);
    EXPECT_EQ(run[1], 0x80);
    const int32_t m = 8 * log2Table(256);
    EXPECT_EQ(driver.code(0x80, 9), std::vector<int32_t>({m, -m, -m, -m, -m, -m, -m, -m}));
}

TEST(ContextHashTable, HighStatesAdvanceWithRandomHoldBack) {
    // One context in one bucket, looked up on every call, sees only 1 bits: its state climbs the
    // run of 1 bits and, from 204 on, keeps each advance only when the shifted random value is 0.
    RandomGenerator random;
    RandomGenerator reference;
    ContextHashTable table(64, 1, random);
    LogisticMixer mixer(8, 1, 1, 0);
    const auto state = [&table] {
        return static_cast<int>(table.bucketData()[table.slotStart(0)]);
    };
    int previous = 0;
    int draws = 0;
    int holdBacks = 0;
    int highest = 0;
    for (int k = 0; k < 4000; ++k) {
        table.setContext(0, 5);
        table.mixInto(mixer, 1);
        takeInputs(mixer);
        if (k == 0) continue;  // the first call advanced the initial reference, not this slot
        int expected = nextState(previous, 1);
        if (expected >= 204) {
            ++draws;
            if ((reference.next() << ((452 - expected) >> 3)) != 0) {
                expected -= 4;
                ++holdBacks;
            }
        }
        ASSERT_EQ(state(), expected) << "call " << k;
        previous = state();
        highest = std::max(highest, previous);
    }
    // A saturated state that is held back drops to the one 4 below.
    EXPECT_EQ(highest, 252);
    EXPECT_EQ(previous, 248);
    EXPECT_GT(holdBacks, 0);
    EXPECT_EQ(random.next(), reference.next());  // both drew exactly the same number of values
    EXPECT_GT(draws, 100);
}

}  // namespace
// The history half on one table and the prediction half fed from it give, bit for bit, the
// inputs and the known count of the whole step on another table, and draw the same numbers:
// over text-like bytes that fill buckets (replacements, runs, high states), with contexts set
// every byte, and with the owner skipping setContext (runs over) or set out of step.
TEST(ContextHashTable, HistoryAndPredictionHalvesGiveTheWholeStep) {
    struct Case {
        const char* name;
        int32_t tableBytes;
        int32_t skipEvery;  // bytes without setContext: every n-th (0: none)
        bool outOfStep;
    };
    const Case cases[] = {{"small table", 1 << 12, 0, false},
                          {"runs over", 1 << 16, 5, false},
                          {"out of step", 1 << 16, 0, true}};
    for (const Case& c : cases) {
        constexpr int32_t contexts = 5;
        RandomGenerator wholeRandom, splitRandom;
        ContextHashTable whole(c.tableBytes, contexts, wholeRandom);
        ContextHashTable split(c.tableBytes, contexts, splitRandom);
        LogisticMixer wholeMixer(6 * contexts, 1, 1, 0), splitMixer(6 * contexts, 1, 1, 0);
        uint8_t states[contexts];
        uint8_t runs[ContextHashTable::runBytes(contexts)];
        uint32_t seed = 7, history = 0;
        int bitIndex = c.outOfStep ? 7 : 0;
        for (int32_t n = 0; n < 3000; ++n) {
            seed = seed * 1103515245u + 12345u;
            const int byte = "aaaabbbcde"[(seed >> 16) % 10] + ((n % 97) == 0 ? 1 : 0);
            for (int k = 7; k >= 0; --k) {
                const int bit = (byte >> k) & 1;
                bitIndex = (bitIndex + 1) & 7;
                if (bitIndex == 0 && (c.skipEvery == 0 || n % c.skipEvery != 0)) {
                    for (int32_t i = 0; i < contexts; ++i) {
                        const uint32_t value = (history & (0xFFFFFFFFu >> (8 * (3 - i % 4)))) + i;
                        whole.setContext(i, value);
                        split.setContext(i, value);
                    }
                }
                whole.mixInto(wholeMixer, bit);
                split.stepHistory(bit, states, runs);
                split.mixFromHistory(splitMixer, bit, states, runs);
                ASSERT_EQ(takeInputs(splitMixer), takeInputs(wholeMixer)) << c.name << " " << n;
                ASSERT_EQ(ContextHashTable::knownContexts(states, contexts), whole.knownContexts())
                    << c.name << " " << n;
            }
            history = (history << 8) | static_cast<uint32_t>(byte);
        }
        EXPECT_EQ(wholeRandom.next(), splitRandom.next()) << c.name;
        EXPECT_EQ(0, std::memcmp(whole.bucketData(), split.bucketData(), c.tableBytes)) << c.name;
    }
}

}  // namespace kelmo
