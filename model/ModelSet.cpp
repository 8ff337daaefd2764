// ModelSet: mode choice, order-n contexts and weight-set selection.

#include "model/ModelSet.h"

#include <iterator>

namespace kelmo {

namespace {
// Always inlined: predict and predictFront both call it for every model at every bit.
template <class Model>
[[gnu::always_inline]] inline Model& created(std::unique_ptr<Model>& model, CodingState& state) {
    if (!model) model = std::make_unique<Model>(state);
    return *model;
}

// The main mixer's weight sets of each mode, chosen in the one-thread predict and in the back
// stage alike.
[[gnu::always_inline]] inline void selectLongMatchSets(LogisticMixer& mixer) {
    mixer.selectWeightSets({{0, 8}});
}
[[gnu::always_inline]] inline void selectJpegSets(LogisticMixer& mixer, int32_t partial,
                                                  int32_t c1) {
    mixer.selectWeightSets({{1, 8}, {partial, 256}, {c1, 256}});
}
[[gnu::always_inline]] inline void selectImageSets(LogisticMixer& mixer, int32_t bitCounter,
                                                   int32_t neighbours, int32_t partial) {
    mixer.selectWeightSets({{2, 8}, {bitCounter, 24}, {neighbours, 32}, {partial, 256}});
}
// A run table's input from its current record (count, byte), read from the order table's
// tables of run inputs: a few reads instead of RunContextTable::runInput's tests and shifts.
// The one-thread predict and the back stage alike.
[[gnu::always_inline]] inline int16_t runTableInput(const ContextHashTable& orderTable,
                                                    uint32_t count, uint32_t byte,
                                                    int32_t partial) {
    return static_cast<int16_t>(orderTable.runInputOf(count, byte, static_cast<uint32_t>(partial)));
}
// known: the order-n contexts with a state for the next bit (counted up to 7).
[[gnu::always_inline]] inline void selectGeneralSets(LogisticMixer& mixer, int32_t partial,
                                                     int32_t c1, int32_t c2, int32_t known) {
    if (known > 7) known = 7;
    mixer.selectWeightSets({{c1 + 8, 264},
                            {partial, 256},
                            {known + 8 * (c1 >> 5) + (c1 == c2 ? 64 : 0), 128},
                            {c2, 256}});
}
}  // namespace

void ModelSet::createTables() {
    createOrderTables(state_);
    mainMixer_.emplace(mainMixerInputs, 1024, 4, 128);
}

void ModelSet::createOrderTables(CodingState& s) {
    orderTable_.emplace(32 * s.memoryUnit, orderContexts, s.random);
    for (auto& table : runTables_) table.emplace(s.memoryUnit);
}

namespace {
// Which of the order hashes key the hashed table's contexts and the three run tables.
constexpr int orderContextHashes[ModelSet::orderContexts] = {0, 1, 2, 3, 4, 5, 6, 8, 14};
constexpr int runTableHashes[3] = {7, 10, 12};
}  // namespace

void ModelSet::updateOrderContexts(const CodingState& s) {
    const uint32_t c1 = s.recentBytes & 0xFF;
    for (int i = 14; i >= 1; --i) orderHashes_[i] = followingOrderHash(orderHashes_[i - 1], c1);
    const int lastByte = s.history(1);
    for (int i = 0; i < orderContexts; ++i) {
        orderTable_->setContext(i, orderHashes_[orderContextHashes[i]]);
    }
    for (int t = 0; t < 3; ++t) {
        runTables_[t]->setContext(orderHashes_[runTableHashes[t]], lastByte);
    }
}

// The sub-models of the general mode (none below level 1, the x86 model for executables only),
// each created on its first call; at a byte boundary the order-n contexts and every sub-model's
// contexts are set for the new byte. Always inlined into its two callers, the per-bit paths.
[[gnu::always_inline]] inline ModelSet::GeneralModels ModelSet::generalModels(CodingState& s) {
    GeneralModels models;
    if (s.memoryUnit >= subModelMemoryUnit) {
        models.word = &created(wordModel_, s);
        models.sparse = &created(sparseModel_, s);
        models.bilevel = &created(bilevelModel_, s);
        if (s.fileKind == 1) models.x86 = &created(x86Model_, s);
        models.record = &created(recordModel_, s);
    }
    if (s.bitIndex == 0) {
        updateOrderContexts(s);
        if (models.word != nullptr) {
            models.word->startByte();
            models.sparse->startByte();
            if (models.x86 != nullptr) models.x86->startByte();
            models.record->startByte();
        }
    }
    return models;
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
        selectLongMatchSets(mixer);
    } else if (jpeg != 0) {
        selectJpegSets(mixer, s.partialByte, c1);
    } else if (rowWidth != 0) {
        if (++imageBitCounter_ == 24) imageBitCounter_ = 0;
        selectImageSets(mixer, imageBitCounter_, (s.history(rowWidth) + s.history(3)) >> 4,
                        s.partialByte);
    } else {
        // Every table is re-keyed before any is mixed: the first lookups of all of them are
        // then fetched from memory at the same time.
        const GeneralModels models = generalModels(s);

        orderTable_->mixInto(mixer, bit);
        const int32_t known = orderTable_->knownContextsOf<orderContexts>();
        const int32_t runTableCount = static_cast<int32_t>(std::size(runTables_));
        int16_t* const runInputs = mixer.addInputs(runTableCount);
        for (int32_t t = 0; t < runTableCount; ++t) {
            const RunContextTable::Record& run = runTables_[t]->currentRun();
            runInputs[t] = runTableInput(*orderTable_, run.count, run.byte, s.partialByte);
        }

        if (models.word != nullptr) {
            models.word->mix(mixer);
            models.sparse->mix(mixer);
            models.bilevel->predict(mixer);
            if (models.x86 != nullptr) models.x86->mix(mixer);
            models.record->mix(mixer);
        }

        if (s.bitIndex == 7) prefetchRunBuckets(s);

        selectGeneralSets(mixer, s.partialByte, c1, s.history(2), known);
    }
    return mixer.computeOutput(bit);
}

// The record of one bit: the mode (with the sub-model flags in the general mode), the inputs
// of the models in front, and then by mode: nothing (long match, JPEG), the image mode's two
// weight-set contexts, or the general mode's hashed-table states and run records, the run
// tables' current records and the bi-level image model's inputs, table by table in the order
// of predict. The back forms the run inputs from the records.
namespace {
constexpr uint8_t longMatchMode = 0;
constexpr uint8_t jpegMode = 1;
constexpr uint8_t imageMode = 2;
constexpr uint8_t generalMode = 3;
constexpr uint8_t modeMask = 3;
constexpr uint8_t withSubModels = 4;
constexpr uint8_t withX86 = 8;
constexpr int32_t orderRunBytes = ContextHashTable::runBytes(ModelSet::orderContexts);

// The inputs that mixer holds from first on, copied into the record behind their count.
void putInputs(RecordWriter& out, const LogisticMixer& mixer, int32_t first) {
    const int32_t count = mixer.inputCount() - first;
    out.put(static_cast<uint8_t>(count));
    int16_t* const values = out.values(count);
    for (int32_t i = 0; i < count; ++i) values[i] = mixer.input(first + i);
}
void takeInputs(RecordReader& in, LogisticMixer& mixer) {
    const int32_t count = in.get();
    const int16_t* const values = in.values(count);
    int16_t* const inputs = mixer.addInputs(count);
    for (int32_t i = 0; i < count; ++i) inputs[i] = values[i];
}

// One hashed table's part: its run records, then its states.
template <class Table>
void stepTable(RecordWriter& out, Table& table, int bit, int32_t contexts, int32_t runBytes) {
    uint8_t* const runs = out.bytes(runBytes);
    table.stepHistory(bit, out.bytes(contexts), runs);
}
template <class Table>
const uint8_t* mixTable(RecordReader& in, LogisticMixer& mixer, Table& table, int bit,
                        int32_t contexts, int32_t runBytes) {
    const uint8_t* const runs = in.bytes(runBytes);
    const uint8_t* const states = in.bytes(contexts);
    table.mixFromHistory(mixer, bit, states, runs);
    return states;
}
}  // namespace

void ModelSet::predictFront(RecordWriter& out) {
    CodingState& s = *front_;
    if (!orderTable_) {
        createOrderTables(s);
        frontInputs_.emplace(64, 1, 1, 0);
    }
    LogisticMixer& inputs = *frontInputs_;
    const int bit = s.codedBit;
    inputs.train(bit);  // empties it; with no weight set selected nothing is trained

    const int32_t jpeg = created(jpegModel_, s).predict(inputs);
    const int32_t matchLength = created(matchModel_, s).predict(inputs);
    const int32_t rowWidth = created(rasterModel_, s).predict(inputs);

    uint8_t* const mode = out.bytes(1);
    putInputs(out, inputs, 0);
    if (matchLength > 400) {
        *mode = longMatchMode;
    } else if (jpeg != 0) {
        *mode = jpegMode;
    } else if (rowWidth != 0) {
        *mode = imageMode;
        if (++imageBitCounter_ == 24) imageBitCounter_ = 0;
        out.put(static_cast<uint8_t>(imageBitCounter_));
        out.put(static_cast<uint8_t>((s.history(rowWidth) + s.history(3)) >> 4));
    } else {
        const GeneralModels models = generalModels(s);
        *mode = static_cast<uint8_t>(generalMode | (models.word != nullptr ? withSubModels : 0) |
                                     (models.x86 != nullptr ? withX86 : 0));

        stepTable(out, *orderTable_, bit, orderContexts, orderRunBytes);
        for (const auto& table : runTables_) {
            const RunContextTable::Record& run = table->currentRun();
            out.put(run.count);
            out.put(run.byte);
        }

        if (models.word != nullptr) {
            stepTable(out, *models.word, bit, WordContextModel::contextCount,
                      WordContextModel::runBytes);
            stepTable(out, *models.sparse, bit, 2 * SparseModel::contextCount,
                      SparseModel::runBytes);
            const int32_t first = inputs.inputCount();
            models.bilevel->predict(inputs);
            putInputs(out, inputs, first);
            if (models.x86 != nullptr) {
                stepTable(out, *models.x86, bit, X86Model::contextCount, X86Model::runBytes);
            }
            stepTable(out, *models.record, bit, RecordModel::contextCount, RecordModel::runBytes);
        }

        if (s.bitIndex == 7) prefetchRunBuckets(s);
    }
}

void ModelSet::prefetchFollowing(int byte, int next) const {
    if (!orderTable_) return;
    // The hashes that updateOrderContexts will compute after byte.
    uint32_t following[15];
    following[0] = orderHashes_[0];
    for (int i = 1; i <= 14; ++i) {
        following[i] = followingOrderHash(orderHashes_[i - 1], static_cast<uint32_t>(byte));
    }
    for (int i = 0; i < orderContexts; ++i) {
        orderTable_->prefetchContext(i, following[orderContextHashes[i]], next);
    }
    for (int t = 0; t < 3; ++t) runTables_[t]->prefetch(following[runTableHashes[t]]);
}

int32_t ModelSet::predictBack(RecordReader& in) {
    if (!mainMixer_) mainMixer_.emplace(mainMixerInputs, 1024, 4, 128);
    const CodingState& s = state_;
    LogisticMixer& mixer = *mainMixer_;
    const int bit = s.codedBit;

    mixer.train(bit);
    mixer.addInput(256);
    const uint8_t mode = in.get();
    takeInputs(in, mixer);

    const int32_t c1 = static_cast<int32_t>(s.recentByte(1));
    switch (mode & modeMask) {
        case longMatchMode:
            selectLongMatchSets(mixer);
            break;
        case jpegMode:
            selectJpegSets(mixer, s.partialByte, c1);
            break;
        case imageMode: {
            const int32_t counter = in.get();
            const int32_t neighbours = in.get();
            selectImageSets(mixer, counter, neighbours, s.partialByte);
            break;
        }
        default: {
            const uint8_t* const orderStates =
                mixTable(in, mixer, *orderTable_, bit, orderContexts, orderRunBytes);
            const int32_t known = ContextHashTable::knownContexts(orderStates, orderContexts);
            // The run tables' inputs, from their current records as the front found them.
            int16_t* const inputs = mixer.addInputs(3);
            for (int32_t t = 0; t < 3; ++t) {
                const uint32_t count = in.get();
                const uint32_t byte = in.get();
                inputs[t] = runTableInput(*orderTable_, count, byte, s.partialByte);
            }

            if ((mode & withSubModels) != 0) {
                mixTable(in, mixer, *wordModel_, bit, WordContextModel::contextCount,
                         WordContextModel::runBytes);
                mixTable(in, mixer, *sparseModel_, bit, 2 * SparseModel::contextCount,
                         SparseModel::runBytes);
                takeInputs(in, mixer);
                if ((mode & withX86) != 0) {
                    mixTable(in, mixer, *x86Model_, bit, X86Model::contextCount,
                             X86Model::runBytes);
                }
                mixTable(in, mixer, *recordModel_, bit, RecordModel::contextCount,
                         RecordModel::runBytes);
            }

            selectGeneralSets(mixer, s.partialByte, c1, static_cast<int32_t>(s.recentByte(2)),
                              known);
            break;
        }
    }
    return mixer.computeOutput(bit);
}

}  // namespace kelmo
