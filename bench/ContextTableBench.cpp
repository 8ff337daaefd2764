// Micro-benchmark of the hashed context table: one coded bit (mixInto for every context, and
// setContext at byte boundaries) on tables from cache size to the size of the order-n table.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "core/Numeric.h"
#include "core/RandomGenerator.h"
#include "model/primitives/ContextHashTable.h"
#include "model/primitives/LogisticMixer.h"

namespace {

void mixInto(benchmark::State& state) {
    const int32_t tableBytes = static_cast<int32_t>(state.range(0));
    constexpr int32_t contexts = 9;
    kelmo::RandomGenerator random;
    kelmo::ContextHashTable table(tableBytes, contexts, random);
    // Room for the two lanes that each context's inputs are stored with behind the last one.
    kelmo::LogisticMixer mixer(6 * contexts + 2, 1, 1, 0);
    // Text-like bytes: a small alphabet, so that contexts repeat.
    std::mt19937 generator(3);
    std::vector<uint8_t> bytes(1 << 16);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>('a' + generator() % 12);
    size_t position = 0;
    int bitIndex = 0;
    uint32_t history = 0;
    for (auto _ : state) {
        const int bit = (bytes[position] >> (7 - bitIndex)) & 1;
        if (++bitIndex == 8) {
            bitIndex = 0;
            history = (history << 8) | bytes[position];
            position = (position + 1) & (bytes.size() - 1);
            uint32_t h = 0;
            for (int32_t i = 0; i < contexts; ++i) {
                h = kelmo::combineHash(h, (history >> (8 * (i & 3))) & 255,
                                       static_cast<uint32_t>(i));
                table.setContext(i, h);
            }
        }
        table.mixInto(mixer, bit);
        mixer.train(0);
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(mixInto)->Arg(1 << 16)->Arg(1 << 21)->Arg(1 << 25);

BENCHMARK_MAIN();
