// Micro-benchmark of the mixer kernels: dot product and weight update, scalar against SSE2 and
// AVX2, at the size of the main mixer (400 inputs) and of a small one (64).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "core/AlignedArray.h"
#include "model/primitives/LogisticMixer.h"
#include "model/primitives/MixerKernels.h"

namespace {

using DotKernel = int32_t (*)(const int16_t*, const int16_t*, int32_t);
using TrainKernel = void (*)(const int16_t*, int16_t*, int32_t, int32_t);

struct Vectors {
    explicit Vectors(int32_t n) : inputs(n), weights(n) {
        std::mt19937 random(7);
        for (int32_t i = 0; i < n; ++i) {
            inputs[i] = static_cast<int16_t>(static_cast<int32_t>(random() % 4095) - 2047);
            weights[i] = static_cast<int16_t>(static_cast<int32_t>(random() % 65536) - 32768);
        }
    }
    kelmo::AlignedArray<int16_t> inputs;
    kelmo::AlignedArray<int16_t> weights;
};

void runDot(benchmark::State& state, DotKernel kernel) {
    const int32_t n = static_cast<int32_t>(state.range(0));
    Vectors v(n);
    for (auto _ : state) {
        benchmark::DoNotOptimize(kernel(v.inputs.data(), v.weights.data(), n));
        benchmark::ClobberMemory();
    }
}

void runTrain(benchmark::State& state, TrainKernel kernel) {
    const int32_t n = static_cast<int32_t>(state.range(0));
    Vectors v(n);
    int32_t error = 1000;
    for (auto _ : state) {
        kernel(v.inputs.data(), v.weights.data(), n, error);
        error = -error;  // keeps the weights away from saturation
        benchmark::ClobberMemory();
    }
}

void dotScalar(benchmark::State& s) {
    runDot(s, kelmo::dotProductScalar);
}
void dotSse2(benchmark::State& s) {
    runDot(s, kelmo::dotProductSse2);
}
void dotAvx2(benchmark::State& s) {
    if (!kelmo::cpuHasAvx2()) return s.SkipWithError("no AVX2");
    runDot(s, kelmo::dotProductAvx2);
}
void trainScalar(benchmark::State& s) {
    runTrain(s, kelmo::trainWeightsScalar);
}
void trainSse2(benchmark::State& s) {
    runTrain(s, kelmo::trainWeightsSse2);
}
void trainAvx2(benchmark::State& s) {
    if (!kelmo::cpuHasAvx2()) return s.SkipWithError("no AVX2");
    runTrain(s, kelmo::trainWeightsAvx2);
}

// One bit of the main mixer: 416 inputs, four selected sets and the second layer, trained.
void mainMixerBit(benchmark::State& state) {
    kelmo::LogisticMixer mixer(416, 1024, 4, 128);
    Vectors v(416);
    int bit = 0;
    int32_t context = 0;
    for (auto _ : state) {
        mixer.train(bit);
        for (int32_t i = 0; i < 410; ++i) mixer.addInput(v.inputs[i]);
        for (int32_t k = 0; k < 4; ++k) mixer.selectWeightSet((context + 37 * k) & 255, 256);
        const int32_t p = mixer.computeOutput(bit);
        benchmark::DoNotOptimize(p);
        bit = p < 2048 ? 1 : 0;  // a stream that keeps the weights moving
        context = (context + 1) & 255;
    }
}

}  // namespace

BENCHMARK(mainMixerBit);
BENCHMARK(dotScalar)->Arg(400)->Arg(64);
BENCHMARK(dotSse2)->Arg(400)->Arg(64);
BENCHMARK(dotAvx2)->Arg(400)->Arg(64);
BENCHMARK(trainScalar)->Arg(400)->Arg(64);
BENCHMARK(trainSse2)->Arg(400)->Arg(64);
BENCHMARK(trainAvx2)->Arg(400)->Arg(64);

BENCHMARK_MAIN();
