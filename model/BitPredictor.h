// BitPredictor: gives the coder the probability of the next bit. After every coded bit it
// advances the coding state, asks the model set for a mixed probability and refines it through
// a chain of four context refiners.
#pragma once

#include <cstdint>
#include <optional>

#include "core/Numeric.h"
#include "model/CodingState.h"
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
        const int32_t p0 = models_.predict();
        const uint32_t c1 = s.history(1);
        const uint32_t c2 = s.history(2);
        const uint32_t c3 = s.history(3);
        const int32_t partial = s.partialByte;
        const int32_t r1 = partialByteRefiner_->refine(p0, partial, bit);
        const int32_t p1 = (p0 + 3 * r1) >> 2;
        const int32_t r2 =
            lastByteRefiner_->refine(p1, partial + 256 * static_cast<int32_t>(c1), bit);
        const int32_t r3 = twoByteRefiner_->refine(
            p1,
            static_cast<int32_t>((combineHash(c1, c2) & 65535) ^ static_cast<uint32_t>(partial)),
            bit);
        const int32_t r4 =
            threeByteRefiner_->refine(p1,
                                      static_cast<int32_t>((combineHash(c1, c2, c3) & 65535) ^
                                                           static_cast<uint32_t>(partial)),
                                      bit);
        probability_ = (r2 + 2 * r3 + r4 + 2) >> 2;
        prefetchNextRows();
    }

    CodingState& state() { return state_; }
    const ModelSet& models() const { return models_; }

  private:
    // The large refiners' rows for the next bit are one of two, by that bit: ask for both now so
    // that they arrive while the models work. Always inlined: as a function of its own it has no
    // effect the compiler must keep, and the optimiser drops the call with its prefetches.
    [[gnu::always_inline]] void prefetchNextRows() const {
        const CodingState& s = state_;
        for (int bit = 0; bit < 2; ++bit) {
            int32_t partial = 2 * s.partialByte + bit;
            uint32_t c1 = s.history(1), c2 = s.history(2), c3 = s.history(3);
            if (partial >= 256) {
                c3 = c2;
                c2 = c1;
                c1 = static_cast<uint32_t>(partial - 256);
                partial = 1;
            }
            lastByteRefiner_->prefetch(partial + 256 * static_cast<int32_t>(c1));
            twoByteRefiner_->prefetch(static_cast<int32_t>((combineHash(c1, c2) & 65535) ^
                                                           static_cast<uint32_t>(partial)));
            threeByteRefiner_->prefetch(static_cast<int32_t>((combineHash(c1, c2, c3) & 65535) ^
                                                             static_cast<uint32_t>(partial)));
        }
    }

    void createRefiners() {
        partialByteRefiner_.emplace(256);
        lastByteRefiner_.emplace(65536);
        twoByteRefiner_.emplace(65536);
        threeByteRefiner_.emplace(65536);
    }

    CodingState& state_;
    int32_t probability_ = 2048;
    ModelSet models_;
    std::optional<ProbabilityRefiner> partialByteRefiner_;
    std::optional<ProbabilityRefiner> lastByteRefiner_;
    std::optional<ProbabilityRefiner> twoByteRefiner_;
    std::optional<ProbabilityRefiner> threeByteRefiner_;
};

}  // namespace kelmo
