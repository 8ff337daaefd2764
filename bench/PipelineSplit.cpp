// How a compression's model work divides between the model set's two stages, and what the
// front stage on a second thread gives. The bits of the given files (plain bytes, file kind 0)
// go through: the front and back stages in turn on one thread, batch by batch, each stage timed;
// the bit predictor on one thread (whole); and the bit predictor with its front stage on a
// second thread, driven as the coder drives it. Checks that the two predictors give the same
// probabilities. Times are medians of the repeats, also given in cycles of the time-stamp
// counter, which on these processors runs at the nominal clock (the machines have no hardware
// counters for the cycles the core itself runs).
//   pipeline_split [-LEVEL] [--repeat N] [--only stages|whole|threads] FILE...

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <x86intrin.h>

#include "model/BitPredictor.h"
#include "model/CodingState.h"
#include "model/ModelPipeline.h"
#include "model/ModelRecord.h"
#include "model/ModelSet.h"

namespace {

using namespace kelmo;
using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 != 0 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Time-stamp counter ticks per second, measured against the steady clock over 200 ms.
double counterTicksPerSecond() {
    const Clock::time_point start = Clock::now();
    const uint64_t first = __rdtsc();
    while (Clock::now() - start < std::chrono::milliseconds(200)) {
    }
    const uint64_t last = __rdtsc();
    return static_cast<double>(last - first) / seconds(Clock::now() - start);
}

// The two stages in turn, ModelPipeline::batchBytes at a time; adds each stage's time.
void runStages(const std::vector<uint8_t>& bytes, int32_t level, double& front, double& back) {
    CodingState frontState, backState;
    frontState.setLevel(level);
    backState.setLevel(level);
    ModelSet models(backState);
    models.attachFront(frontState);
    const size_t batch = ModelPipeline::batchBytes;
    std::vector<uint8_t> records(8 * batch * ModelSet::maxRecordBytes);
    Clock::duration frontTime{}, backTime{};
    for (size_t first = 0; first < bytes.size(); first += batch) {
        const size_t end = std::min(first + batch, bytes.size());
        const Clock::time_point start = Clock::now();
        RecordWriter out(records.data());
        for (size_t i = first; i < end; ++i) {
            models.prefetchFollowing(bytes[i], i + 1 < end ? bytes[i + 1] : -1);
            for (int k = 7; k >= 0; --k) {
                frontState.advance((bytes[i] >> k) & 1);
                models.predictFront(out);
            }
        }
        const Clock::time_point middle = Clock::now();
        RecordReader in(records.data());
        for (size_t i = first; i < end; ++i) {
            for (int k = 7; k >= 0; --k) {
                backState.advance((bytes[i] >> k) & 1);
                models.predictBack(in);
            }
        }
        backTime += Clock::now() - middle;
        frontTime += middle - start;
    }
    front += seconds(frontTime);
    back += seconds(backTime);
}

// The bit predictor over the bytes, on one thread or with its models ahead; the probabilities.
double runPredictor(const std::vector<uint8_t>& bytes, int32_t level, bool ahead,
                    std::vector<int16_t>& probabilities) {
    probabilities.clear();
    CodingState state;
    state.setLevel(level);
    BitPredictor predictor(state);
    if (ahead) predictor.runModelsAhead();
    const auto code = [&](int byte) {
        for (int k = 7; k >= 0; --k) {
            predictor.update((byte >> k) & 1);
            probabilities.push_back(static_cast<int16_t>(predictor.probability()));
        }
    };
    const Clock::time_point start = Clock::now();
    for (const uint8_t byte : bytes) {
        ModelPipeline* const pipeline = predictor.queueAhead();
        if (pipeline == nullptr) {
            code(byte);
            continue;
        }
        pipeline->queue(byte, 0);
        for (int b; (b = pipeline->takeByte(false)) >= 0;) code(b);
    }
    if (ModelPipeline* const pipeline = predictor.pipeline()) {
        for (int b; (b = pipeline->takeByte(true)) >= 0;) code(b);
    }
    return seconds(Clock::now() - start);
}

}  // namespace

int main(int argc, char** argv) {
    int32_t level = 4;
    int repeats = 3;
    std::string only;
    std::vector<uint8_t> bytes;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.size() == 2 && arg[0] == '-' && arg[1] >= '0' && arg[1] <= '9') {
            level = arg[1] - '0';
        } else if (arg == "--repeat" && i + 1 < argc) {
            repeats = std::atoi(argv[++i]);
        } else if (arg == "--only" && i + 1 < argc) {
            only = argv[++i];
        } else {
            std::ifstream in(arg, std::ios::binary);
            if (!in) {
                std::fprintf(stderr, "cannot read %s\n", arg.c_str());
                return 1;
            }
            bytes.insert(bytes.end(), std::istreambuf_iterator<char>(in), {});
        }
    }
    if (bytes.empty() || repeats < 1 ||
        (!only.empty() && only != "stages" && only != "whole" && only != "threads")) {
        std::fprintf(stderr,
                     "usage: pipeline_split [-LEVEL] [--repeat N] [--only stages|whole|threads] "
                     "FILE...\n");
        return 1;
    }

    std::vector<double> fronts, backs, wholes, pipelined;
    std::vector<int16_t> whole, ahead;
    int64_t differences = 0;
    for (int r = 0; r < repeats; ++r) {
        if (only.empty() || only == "stages") {
            double front = 0, back = 0;
            runStages(bytes, level, front, back);
            fronts.push_back(front);
            backs.push_back(back);
        }
        if (only.empty() || only == "whole")
            wholes.push_back(runPredictor(bytes, level, false, whole));
        if (only.empty() || only == "threads") {
            pipelined.push_back(runPredictor(bytes, level, true, ahead));
        }
        if (only.empty()) differences += whole != ahead ? 1 : 0;
    }

    const double bits = 8.0 * static_cast<double>(bytes.size());
    const double ticks = counterTicksPerSecond();
    const auto line = [bits, ticks](const char* name, const std::vector<double>& times) {
        if (times.empty()) return;
        const double t = median(times);
        std::printf("%-34s %8.3f s  %7.1f ns/bit  %6.0f cycles/bit\n", name, t, 1e9 * t / bits,
                    ticks * t / bits);
    };
    std::printf("level %d, %zu bytes, %d runs, time-stamp counter at %.3f GHz\n", level,
                bytes.size(), repeats, ticks / 1e9);
    line("front stage (in turn with back)", fronts);
    line("back stage (in turn with front)", backs);
    if (!fronts.empty()) {
        std::printf("front stage's share of the model set: %.1f%%\n",
                    100.0 * median(fronts) / (median(fronts) + median(backs)));
    }
    line("bit predictor, one thread", wholes);
    line("bit predictor, front stage ahead", pipelined);
    if (only.empty()) {
        std::vector<double> ratios;
        for (int r = 0; r < repeats; ++r) ratios.push_back(wholes[r] / pipelined[r]);
        std::sort(ratios.begin(), ratios.end());
        std::printf("one thread over two, run by run: median %.2f, lowest %.2f, highest %.2f\n",
                    median(ratios), ratios.front(), ratios.back());
        std::printf("runs whose probabilities differ: %lld\n", static_cast<long long>(differences));
    }
    return differences == 0 ? 0 : 2;
}
