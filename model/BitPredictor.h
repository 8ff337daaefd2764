// BitPredictor: gives the coder the probability of the next bit. After every coded bit it
// advances the coding state, asks the model set for a mixed probability and refines it through
// a chain of four context refiners.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <system_error>

#include "core/Numeric.h"
#include "model/CodingState.h"
#include "model/ModelPipeline.h"
#include "model/ModelSet.h"
#include "model/primitives/ProbabilityRefiner.h"

namespace kelmo {

class BitPredictor {
  public:
    explicit BitPredictor(CodingState& state) : state_(state), models_(state) {}

    int32_t probability() const { return probability_; }

    // Called by the coder once after every coded bit.
    void update(int bit) {
        CodingState& s = state_;
        s.advance(bit);
        if (!partialByteRefiner_) createRefiners();
        if (s.bitIndex == 0) hashLastBytes();
        const int32_t p0 =
            pipeline_ ? models_.predictBack(pipeline_->nextRecord()) : models_.predict();
        const int32_t partial = s.partialByte;
        // Each refiner learns the bit on its previous points before it refines; the four
        // arrays are apart, so all of them learn first, together.
        ProbabilityRefiner::trainLastPoints(
            {&*partialByteRefiner_, &*lastByteRefiner_, &*twoByteRefiner_, &*threeByteRefiner_},
            bit);
        const int32_t r1 = partialByteRefiner_->lookUp(logit(p0), partial);
        const int32_t p1 = (p0 + 3 * r1) >> 2;
        // The three large refiners refine the same p1.
        const int32_t stretched = logit(p1);
        const int32_t r2 =
            lastByteRefiner_->lookUp(stretched, partial + 256 * static_cast<int32_t>(lastByte_));
        const int32_t r3 = twoByteRefiner_->lookUp(
            stretched, static_cast<int32_t>(twoByteHash_ ^ static_cast<uint32_t>(partial)));
        const int32_t r4 = threeByteRefiner_->lookUp(
            stretched, static_cast<int32_t>(threeByteHash_ ^ static_cast<uint32_t>(partial)));
        probability_ = (r2 + 2 * r3 + r4 + 2) >> 2;
        prefetchNextRows();
    }

    CodingState& state() { return state_; }
    const ModelSet& models() const { return models_; }

    // Asks for the models' front stage to run ahead of the coder on a second thread, from the
    // first bit on (a compression, whose coder queues its bytes with the pipeline before it
    // codes them). The pipeline starts with the first queued byte, so that a run that codes
    // nothing takes no memory for it; where no thread can be started, everything stays on this
    // one.
    void runModelsAhead() { aheadWanted_ = true; }
    // The pipeline to queue the next byte with, started if asked for; null without one.
    ModelPipeline* queueAhead() {
        if (aheadWanted_ && !pipeline_) {
            aheadWanted_ = false;
            try {
                pipeline_ = std::make_unique<ModelPipeline>(models_, state_);
            } catch (const std::system_error&) {
            }
        }
        return pipeline_.get();
    }
    ModelPipeline* pipeline() { return pipeline_.get(); }

  private:
    // The last three bytes and the hashes of the last two and three, which stay the same for the
    // eight bits of a byte. Taken from the last bytes, not the history ring, which the models
    // hold when they run ahead.
    void hashLastBytes() {
        const CodingState& s = state_;
        lastByte_ = s.recentByte(1);
        secondByte_ = s.recentByte(2);
        twoByteHash_ = combineHash(lastByte_, secondByte_) & 65535;
        threeByteHash_ = combineHash(lastByte_, secondByte_, s.recentByte(3)) & 65535;
    }

    // The large refiners' rows for the next bit are one of two, by that bit: ask for both now so
    // that they arrive while the models work. Within a byte the two rows of a refiner are
    // neighbours (their contexts differ in bit 0); after the last bit of a byte they belong to
    // the two possible bytes. Always inlined: as a function of its own it has no effect the
    // compiler must keep, and the optimiser drops the call with its prefetches.
    [[gnu::always_inline]] void prefetchNextRows() const {
        const int32_t partial = state_.partialByte;
        if (partial < 128) {
            const int32_t next = 2 * partial;
            lastByteRefiner_->prefetchPair(next + 256 * static_cast<int32_t>(lastByte_));
            twoByteRefiner_->prefetchPair(
                static_cast<int32_t>(twoByteHash_ ^ static_cast<uint32_t>(next)));
            threeByteRefiner_->prefetchPair(
                static_cast<int32_t>(threeByteHash_ ^ static_cast<uint32_t>(next)));
            return;
        }
        for (int32_t bit = 0; bit < 2; ++bit) {
            const uint32_t byte = static_cast<uint32_t>(2 * partial + bit - 256);
            lastByteRefiner_->prefetch(1 + 256 * static_cast<int32_t>(byte));
            twoByteRefiner_->prefetch(
                static_cast<int32_t>((combineHash(byte, lastByte_) & 65535) ^ 1u));
            threeByteRefiner_->prefetch(
                static_cast<int32_t>((combineHash(byte, lastByte_, secondByte_) & 65535) ^ 1u));
        }
    }

    void createRefiners() {
        partialByteRefiner_.emplace(256);
        lastByteRefiner_.emplace(65536);
        twoByteRefiner_.emplace(65536);
        threeByteRefiner_.emplace(65536);
        hashLastBytes();
    }

    CodingState& state_;
    int32_t probability_ = 2048;
    ModelSet models_;
    std::optional<ProbabilityRefiner> partialByteRefiner_;
    std::optional<ProbabilityRefiner> lastByteRefiner_;
    std::optional<ProbabilityRefiner> twoByteRefiner_;
    std::optional<ProbabilityRefiner> threeByteRefiner_;
    uint32_t lastByte_ = 0;
    uint32_t secondByte_ = 0;
    uint32_t twoByteHash_ = 0;
    uint32_t threeByteHash_ = 0;
    bool aheadWanted_ = false;
    // Declared after the models, whose front stage its thread runs: it stops first.
    std::unique_ptr<ModelPipeline> pipeline_;
};

}  // namespace kelmo
