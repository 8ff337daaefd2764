// ModelSet: turns the coding state into one mixed probability per bit. It holds the order-n
// contexts (orders 0 to 14 and three run tables), runs the sub-models, chooses one of four
// mixing modes (long match, JPEG, image, general) and selects the main mixer's weight sets.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "model/BilevelImageModel.h"
#include "model/CodingState.h"
#include "model/HistoryMatchModel.h"
#include "model/JpegCoefficientModel.h"
#include "model/RasterImageModel.h"
#include "model/RecordModel.h"
#include "model/SparseModel.h"
#include "model/WordContextModel.h"
#include "model/X86Model.h"
#include "model/primitives/ContextHashTable.h"
#include "model/primitives/LogisticMixer.h"
#include "model/primitives/RunContextTable.h"

namespace kelmo {

class ModelSet {
  public:
    // Room for every input the general mode can add, including the image model's inputs when
    // it is active but reports no row width (at most 411, padded to 416).
    static constexpr int32_t mainMixerInputs = 416;

    explicit ModelSet(CodingState& state) : state_(state) {}

    // The 12-bit probability that the next bit is 1.
    int32_t predict();

    const uint32_t* orderHashes() const { return orderHashes_; }
    const LogisticMixer* mainMixer() const { return mainMixer_ ? &*mainMixer_ : nullptr; }

  private:
    void createTables();
    void updateOrderContexts();
    // Before the last bit of a byte the next byte is one of two: asks for the run-table buckets
    // that either would search. Always inlined: as a call it has no effect that the optimiser
    // must keep, and it would be dropped with its prefetches.
    [[gnu::always_inline]] void prefetchRunBuckets() const {
        const uint32_t low = static_cast<uint32_t>(2 * state_.partialByte - 256) + 1;
        for (uint32_t byte = low; byte <= low + 1; ++byte) {
            runTables_[0]->prefetch(orderHashes_[6] * 257u + byte);
            runTables_[1]->prefetch(orderHashes_[9] * 257u + byte);
            runTables_[2]->prefetch(orderHashes_[11] * 257u + byte);
        }
    }

    CodingState& state_;
    std::optional<ContextHashTable> orderTable_;
    std::optional<RunContextTable> runTables_[3];
    std::optional<LogisticMixer> mainMixer_;
    uint32_t orderHashes_[15] = {};
    int32_t imageBitCounter_ = 0;

    // Sub-models, each created on its first call.
    std::unique_ptr<JpegCoefficientModel> jpegModel_;
    std::unique_ptr<HistoryMatchModel> matchModel_;
    std::unique_ptr<RasterImageModel> rasterModel_;
    std::unique_ptr<WordContextModel> wordModel_;
    std::unique_ptr<SparseModel> sparseModel_;
    std::unique_ptr<BilevelImageModel> bilevelModel_;
    std::unique_ptr<X86Model> x86Model_;
    std::unique_ptr<RecordModel> recordModel_;
};

}  // namespace kelmo
