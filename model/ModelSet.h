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
#include "model/ModelRecord.h"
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
    static constexpr int32_t orderContexts = 9;

    explicit ModelSet(CodingState& state) : state_(state) {}

    // The 12-bit probability that the next bit is 1.
    int32_t predict();

    // predict in two stages, for a compression whose bits are known ahead of the coder. The
    // front stage runs on its own coding state (given once, before the first bit), which is
    // advanced with the same bits: the models that decide the mode (JPEG, match, image) and
    // the bi-level image model, the mode choice, the order-n hashes, the run tables and the
    // history half of every hashed table; it writes one record per bit. The back stage reads that
    // record and does the rest: the maps of the hashed tables, the main mixer and its weight sets.
    // Called in turn, one of each per bit, in the order of the bits, they give what predict gives;
    // the front may run any number of bits ahead on another thread. All tables that draw numbers
    // belong to the front, and draw from its state's generator.
    void attachFront(CodingState& front) { front_ = &front; }
    void predictFront(RecordWriter& out);
    // For the front stage, before the bits of byte: asks for the buckets that the order-n and
    // run tables will search in the byte after it, next (-1 when not known yet), about eight
    // bits before their lookups. It computes the next byte's hashes early and changes nothing.
    void prefetchFollowing(int byte, int next) const;
    int32_t predictBack(RecordReader& in);
    // The largest record one bit can need.
    static constexpr int32_t maxRecordBytes = 320;
    // The sub-models run from this memory unit (level 1) up.
    static constexpr int32_t subModelMemoryUnit = 131072;
    // The largest record at a memory unit: below subModelMemoryUnit the mode, the count of the
    // front models' inputs (JPEG 1, match 2, image) and a byte of alignment, those inputs, and
    // the order-n table's run records and states with the run tables' records.
    static constexpr int32_t maxRecordBytesAt(int32_t memoryUnit) {
        return memoryUnit >= subModelMemoryUnit
                   ? maxRecordBytes
                   : 3 + 2 * (1 + 2 + RasterImageModel::inputCount) +
                         ContextHashTable::runBytes(orderContexts) + orderContexts + 2 * 3;
    }

    const uint32_t* orderHashes() const { return orderHashes_; }
    const LogisticMixer* mainMixer() const { return mainMixer_ ? &*mainMixer_ : nullptr; }

  private:
    struct GeneralModels {
        WordContextModel* word = nullptr;
        SparseModel* sparse = nullptr;
        BilevelImageModel* bilevel = nullptr;
        X86Model* x86 = nullptr;
        RecordModel* record = nullptr;
    };
    GeneralModels generalModels(CodingState& s);
    void createTables();
    void createOrderTables(CodingState& s);
    void updateOrderContexts(const CodingState& s);
    // The order-n hash one order up, after byte, from the hash of the order below before it.
    static constexpr uint32_t followingOrderHash(uint32_t lower, uint32_t byte) {
        return lower * 257u + byte + 1u;
    }
    // Before the last bit of a byte the next byte is one of two: asks for the run-table buckets
    // that either would search. Always inlined: as a call it has no effect that the optimiser
    // must keep, and it would be dropped with its prefetches.
    [[gnu::always_inline]] void prefetchRunBuckets(const CodingState& s) const {
        const uint32_t first = static_cast<uint32_t>(2 * s.partialByte - 256);
        for (uint32_t byte = first; byte <= first + 1; ++byte) {
            runTables_[0]->prefetch(followingOrderHash(orderHashes_[6], byte));
            runTables_[1]->prefetch(followingOrderHash(orderHashes_[9], byte));
            runTables_[2]->prefetch(followingOrderHash(orderHashes_[11], byte));
        }
    }

    // When predict runs in two stages on two threads, what one stage writes at every bit or
    // byte must not share a cache line with what the other reads: the groups below each start
    // a line of their own.
    CodingState& state_;
    CodingState* front_ = nullptr;  // the front stage's state, when predict runs in two stages
    std::optional<ContextHashTable> orderTable_;
    alignas(64) std::optional<RunContextTable> runTables_[3];
    uint32_t orderHashes_[15] = {};
    int32_t imageBitCounter_ = 0;
    // The front stage's inputs of the models in front of the hashed tables, and of the bi-level
    // image model; no weight set is ever selected in it.
    alignas(64) std::optional<LogisticMixer> frontInputs_;
    alignas(64) std::optional<LogisticMixer> mainMixer_;

    // Sub-models, each created on its first call.
    alignas(64) std::unique_ptr<JpegCoefficientModel> jpegModel_;
    std::unique_ptr<HistoryMatchModel> matchModel_;
    std::unique_ptr<RasterImageModel> rasterModel_;
    std::unique_ptr<WordContextModel> wordModel_;
    std::unique_ptr<SparseModel> sparseModel_;
    std::unique_ptr<BilevelImageModel> bilevelModel_;
    std::unique_ptr<X86Model> x86Model_;
    std::unique_ptr<RecordModel> recordModel_;
};

}  // namespace kelmo
