// LogisticMixer: combines stretched predictions with trained 16-bit weights, one weighted sum
// per selected weight set, and joins several selected sums in a small second-layer mixer.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <initializer_list>
#include <memory>

#include "core/AlignedArray.h"
#include "core/Numeric.h"
#include "model/primitives/MixerKernels.h"

namespace kelmo {

class LogisticMixer {
  public:
    // inputs is rounded up to a multiple of 8. With more than one selector the mixer owns a
    // second layer of selectors inputs, one weight set, one selector and initial weight 32767.
    LogisticMixer(int32_t inputs, int32_t weightSets, int32_t selectors, int32_t initialWeight);
    ~LogisticMixer();
    LogisticMixer(const LogisticMixer&) = delete;
    LogisticMixer& operator=(const LogisticMixer&) = delete;

    // Stores the low 16 bits of x as the next input.
    void addInput(int32_t x) {
        assert(inputCount_ < inputCapacity_);
        inputs_[inputCount_++] = static_cast<int16_t>(x);
    }

    // Reserves the next count inputs for the caller to fill in; the same as count addInput calls.
    int16_t* addInputs(int32_t count) {
        assert(inputCount_ + count <= inputCapacity_);
        int16_t* const next = inputs_.data() + inputCount_;
        inputCount_ += count;
        return next;
    }

    // Selects weight set selectorBase + context; the next selection starts range sets further.
    void selectWeightSet(int32_t context, int32_t range) {
        assert(selectedCount_ < selectorCount_);
        assert(selectorBase_ + context < weightSetCount_);
        selectedSets_[selectedCount_++] = selectorBase_ + context;
        selectorBase_ += range;
    }

    // One weight set from each of several consecutive ranges: the same as selectWeightSet for
    // each in turn, with the count and the base kept in registers rather than stored and read
    // back between the selections.
    struct WeightSelection {
        int32_t context;
        int32_t range;
    };
    void selectWeightSets(std::initializer_list<WeightSelection> selections) {
        assert(selectedCount_ + static_cast<int32_t>(selections.size()) <= selectorCount_);
        int32_t* const sets = selectedSets_.data();
        int32_t count = selectedCount_;
        int32_t base = selectorBase_;
        for (const WeightSelection& selection : selections) {
            assert(base + selection.context < weightSetCount_);
            sets[count++] = base + selection.context;
            base += selection.range;
        }
        selectedCount_ = count;
        selectorBase_ = base;
    }

    // The 12-bit probability that the next bit is 1. codedBit, the bit just coded, first trains
    // the second layer on its previous output.
    int32_t computeOutput(int codedBit) {
        padInputs();
        if (finalMixer_ == nullptr) {
            // A second layer of up to 8 inputs mixes in mixOneGroup instead.
            outputs_[0] = logistic(dotProduct(inputs_.data(), weights_.data(), inputCount_) >> 8);
            return outputs_[0];
        }
        finalMixer_->trainSecondLayer(codedBit);
        // The models' mixers select 1 to 4 sets, most often 4: their counts as constants.
        if (selectedCount_ == 4) return mixSets<4>();
        if (selectedCount_ == 1) return mixSets<1>();
        if (selectedCount_ == 3) return mixSets<3>();
        if (selectedCount_ == 2) return mixSets<2>();
        // Any other count in groups of up to four, each group in one pass over the inputs.
        for (int32_t first = 0; first < selectedCount_; first += maxFusedSets) {
            const int32_t sets = std::min(selectedCount_ - first, maxFusedSets);
            int16_t* weights[maxFusedSets];
            int32_t dots[maxFusedSets];
            for (int32_t k = 0; k < sets; ++k) weights[k] = weightSet(selectedSets_[first + k]);
            dotProducts(inputs_.data(), weights, sets, inputCount_, dots);
            for (int32_t k = 0; k < sets; ++k) outputs_[first + k] = logistic(dots[k] >> 5);
        }
        if (selectedCount_ <= 8) return finalMixer_->mixOneGroup(outputs_.data(), selectedCount_);
        for (int32_t k = 0; k < selectedCount_; ++k) finalMixer_->addInput(logit(outputs_[k]));
        finalMixer_->selectWeightSet(0, 1);
        return finalMixer_->computeOutput(codedBit);
    }

    // Moves the weight sets used by the last output towards codedBit and empties the mixer.
    void train(int codedBit) {
        if (inputCount_ == 8) {
            for (int32_t k = 0; k < selectedCount_; ++k) {
                trainWeightsSse2(inputs_.data(), weightSet(selectedSets_[k]), 8,
                                 (codedBit * 4096 - outputs_[k]) * 7);
            }
        } else if (selectedCount_ == 4) {  // as in computeOutput
            trainSets<4>(codedBit);
        } else if (selectedCount_ == 1) {
            trainSets<1>(codedBit);
        } else if (selectedCount_ == 3) {
            trainSets<3>(codedBit);
        } else if (selectedCount_ == 2) {
            trainSets<2>(codedBit);
        } else {
            for (int32_t first = 0; first < selectedCount_; first += maxFusedSets) {
                const int32_t sets = std::min(selectedCount_ - first, maxFusedSets);
                int16_t* weights[maxFusedSets];
                int32_t errors[maxFusedSets];
                for (int32_t k = 0; k < sets; ++k) {
                    weights[k] = weightSet(selectedSets_[first + k]);
                    errors[k] = (codedBit * 4096 - outputs_[first + k]) * 7;
                }
                trainWeightSets(inputs_.data(), weights, errors, sets, inputCount_);
            }
        }
        inputCount_ = 0;
        selectorBase_ = 0;
        selectedCount_ = 0;
    }

    int32_t inputCount() const { return inputCount_; }
    int16_t input(int32_t i) const { return inputs_[i]; }
    int32_t inputCapacity() const { return inputCapacity_; }
    int32_t weightSetCount() const { return weightSetCount_; }
    int32_t selectorCount() const { return selectorCount_; }
    int32_t selectedCount() const { return selectedCount_; }
    int32_t selectedSet(int32_t i) const { return selectedSets_[i]; }
    int32_t output(int32_t i) const { return outputs_[i]; }
    int16_t weight(int32_t set, int32_t i) const {
        return weights_[static_cast<size_t>(set) * inputCapacity_ + i];
    }
    const LogisticMixer* finalMixer() const { return finalMixer_.get(); }

  private:
    // train for a second layer: after mixLogits it has one group of inputs and one set, which
    // this moves without the loop over the sets. Any other shape (the first call, more than 8
    // selected sets) goes to a call, so that its code does not weigh on the usual step.
    void trainSecondLayer(int codedBit) {
        if (inputCount_ != 8 || selectedCount_ != 1) {
            trainOutOfLine(codedBit);
            return;
        }
        trainWeightsSse2(inputs_.data(), weightSet(selectedSets_[0]), 8,
                         (codedBit * 4096 - outputs_[0]) * 7);
        inputCount_ = 0;
        selectorBase_ = 0;
        selectedCount_ = 0;
    }

    [[gnu::noinline]] void trainOutOfLine(int codedBit) { train(codedBit); }

    // Adds inputs 0 up to a multiple of 8; with room behind them, as one store of 8 zeros.
    void padInputs() {
        if ((inputCount_ & 7) == 0) return;
        const int32_t padded = (inputCount_ + 7) & ~7;
        if (inputCount_ + 8 <= inputCapacity_) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(inputs_.data() + inputCount_),
                             _mm_setzero_si128());
        } else {
            std::fill(inputs_.data() + inputCount_, inputs_.data() + padded, int16_t{0});
        }
        inputCount_ = padded;
    }

    // A second layer's whole step for up to 8 inputs, the logits of probabilities: the same as
    // count addInput calls, selectWeightSet(0, 1) and computeOutput, with the inputs formed in
    // a register rather than read back from memory just after they are stored.
    int32_t mixOneGroup(const int32_t* probabilities, int32_t count) {
        const auto input = [&](int32_t k) {
            return static_cast<int16_t>(k < count ? logit(probabilities[k]) : 0);
        };
        return mixLogits(_mm_setr_epi16(input(0), input(1), input(2), input(3), input(4),
                                        input(5), input(6), input(7)));
    }

    // The same for the 8 inputs in x.
    [[gnu::always_inline]] int32_t mixLogits(__m128i x) {
        _mm_store_si128(reinterpret_cast<__m128i*>(inputs_.data()), x);
        inputCount_ = 8;
        selectedSets_[0] = 0;
        selectedCount_ = 1;
        selectorBase_ = 1;
        outputs_[0] = logistic(dotProductGroup(x, weights_.data()) >> 8);
        return outputs_[0];
    }

    // computeOutput with a second layer for a count of selected sets known at compile time: one
    // pass over the inputs, and the second layer's step with no test on the count.
    template <int32_t Sets>
    int32_t mixSets() {
        int16_t* weights[Sets];
        alignas(16) int32_t dots[maxFusedSets];
        if constexpr (Sets < maxFusedSets) std::fill(dots + Sets, dots + maxFusedSets, 0);
        for (int32_t k = 0; k < Sets; ++k) weights[k] = weightSet(selectedSets_[k]);
        dotProductsOf<Sets>(inputs_.data(), weights, inputCount_, dots);
        // logistic(dots[k] >> 5) for all sets at once up to the table reads: the shifted sums
        // saturated into 16 bits (the clamp of logistic lies inside that range, so it gives the
        // same), clamped and offset into indexes of the table as logistic does.
        using detail::logisticLimit;
        static_assert(logisticLimit < 32768);
        const __m128i limit = _mm_set1_epi16(static_cast<int16_t>(logisticLimit));
        const __m128i shifted =
            _mm_srai_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(dots)), 5);
        const __m128i lowest = _mm_sub_epi16(_mm_setzero_si128(), limit);
        const __m128i clamped =
            _mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(shifted, shifted), lowest), limit);
        alignas(16) uint16_t indexes[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(indexes), _mm_add_epi16(clamped, limit));
        const auto input = [&](int32_t k) -> int16_t {
            if (k >= Sets) return 0;
            const int32_t p = detail::logisticTable.values[indexes[k]];
            outputs_[k] = p;
            return static_cast<int16_t>(logit(p));
        };
        return finalMixer_->mixLogits(
            _mm_setr_epi16(input(0), input(1), input(2), input(3), 0, 0, 0, 0));
    }

    // train for a count of selected sets known at compile time.
    template <int32_t Sets>
    void trainSets(int codedBit) {
        int16_t* weights[Sets];
        int32_t errors[Sets];
        for (int32_t k = 0; k < Sets; ++k) {
            weights[k] = weightSet(selectedSets_[k]);
            errors[k] = (codedBit * 4096 - outputs_[k]) * 7;
        }
        trainWeightSetsOf<Sets>(inputs_.data(), weights, errors, inputCount_);
    }

    int16_t* weightSet(int32_t set) {
        return weights_.data() + static_cast<size_t>(set) * inputCapacity_;
    }

    int32_t inputCapacity_;
    int32_t weightSetCount_;
    int32_t selectorCount_;
    AlignedArray<int16_t> inputs_;
    AlignedArray<int16_t> weights_;
    AlignedArray<int32_t> selectedSets_;
    int32_t selectedCount_ = 0;
    int32_t selectorBase_ = 0;
    int32_t inputCount_ = 0;
    AlignedArray<int32_t> outputs_;
    std::unique_ptr<LogisticMixer> finalMixer_;
};

}  // namespace kelmo
