// ModelSet: mode choice, order-n contexts and weight-set selection.

#include "model/ModelSet.h"

#include <iterator>

namespace kelmo {

namespace {
template <class Model>
Model& created(std::unique_ptr<Model>& model, CodingState& state) {
    if (!model) model = std::make_unique<Model>(state);
    return *model;
}
}  // namespace

void ModelSet::createTables() {
    orderTable_.emplace(32 * state_.memoryUnit, 9, state_.random);
    for (auto& table : runTables_) table.emplace(state_.memoryUnit);
    mainMixer_.emplace(mainMixerInputs, 1024, 4, 128);
}

void ModelSet::updateOrderContexts() {
    const uint32_t c1 = state_.recentBytes & 0xFF;
    for (int i = 14; i >= 1; --i) orderHashes_[i] = orderHashes_[i - 1] * 257u + c1 + 1;
    const int lastByte = state_.history(1);
    for (int i = 0; i <= 6; ++i) orderTable_->setContext(i, orderHashes_[i]);
    runTables_[0]->setContext(orderHashes_[7], lastByte);
    orderTable_->setContext(7, orderHashes_[8]);
    runTables_[1]->setContext(orderHashes_[10], lastByte);
    runTables_[2]->setContext(orderHashes_[12], lastByte);
    orderTable_->setContext(8, orderHashes_[14]);
}

int32_t ModelSet::predict() {
    if (!mainMixer_) createTables();
    CodingState& s = state_;
    LogisticMixer& mixer = *mainMixer_;
    const int bit = s.codedBit;

    mixer.train(bit);
    mixer.addInput(256);

    const int32_t jpeg = created(jpegModel_, s).predict(mixer);
    const int32_t matchLength = created(matchModel_, s).predict(mixer);
    const int32_t rowWidth = created(rasterModel_, s).predict(mixer);

    const int32_t c1 = s.history(1);
    if (matchLength > 400) {
        mixer.selectWeightSets({{0, 8}});
    } else if (jpeg != 0) {
        mixer.selectWeightSets({{1, 8}, {s.partialByte, 256}, {c1, 256}});
    } else if (rowWidth != 0) {
        if (++imageBitCounter_ == 24) imageBitCounter_ = 0;
        mixer.selectWeightSets({{2, 8},
                                {imageBitCounter_, 24},
                                {(s.history(rowWidth) + s.history(3)) >> 4, 32},
                                {s.partialByte, 256}});
    } else {
        // Every table is re-keyed before any is mixed: the first lookups of all of them are
        // then fetched from memory at the same time.
        const bool subModels = s.memoryUnit >= 131072;
        WordContextModel* word = nullptr;
        SparseModel* sparse = nullptr;
        BilevelImageModel* bilevel = nullptr;
        X86Model* x86 = nullptr;
        RecordModel* record = nullptr;
        if (subModels) {
            word = &created(wordModel_, s);
            sparse = &created(sparseModel_, s);
            bilevel = &created(bilevelModel_, s);
            if (s.fileKind == 1) x86 = &created(x86Model_, s);
            record = &created(recordModel_, s);
        }
        if (s.bitIndex == 0) {
            updateOrderContexts();
            if (subModels) {
                word->startByte();
                sparse->startByte();
                if (x86 != nullptr) x86->startByte();
                record->startByte();
            }
        }

        orderTable_->mixInto(mixer, bit);
        int32_t known = orderTable_->knownContexts();
        if (known > 7) known = 7;
        const int32_t runTableCount = static_cast<int32_t>(std::size(runTables_));
        int16_t* const runInputs = mixer.addInputs(runTableCount);
        for (int32_t t = 0; t < runTableCount; ++t) {
            runInputs[t] = runTables_[t]->runInput(s.partialByte, s.bitIndex);
        }

        if (subModels) {
            word->mix(mixer);
            sparse->mix(mixer);
            bilevel->predict(mixer);
            if (x86 != nullptr) x86->mix(mixer);
            record->mix(mixer);
        }

        if (s.bitIndex == 7) prefetchRunBuckets();

        const int32_t c2 = s.history(2);
        mixer.selectWeightSets({{c1 + 8, 264},
                                {s.partialByte, 256},
                                {known + 8 * (c1 >> 5) + (c1 == c2 ? 64 : 0), 128},
                                {c2, 256}});
    }
    return mixer.computeOutput(bit);
}

}  // namespace kelmo
