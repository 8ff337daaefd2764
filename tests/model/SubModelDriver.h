// SubModelDriver: runs one sub-model on its own over a byte sequence, bit by bit, the way the
// model set does: advance the coding state, train the mixer, let the model add its inputs, mix.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "model/CodingState.h"
#include "model/primitives/LogisticMixer.h"

namespace kelmo::test {

template <class Model>
class SubModelDriver {
  public:
    explicit SubModelDriver(int32_t level = 1) : mixer_(Model::inputCount, 1, 1, 0) {
        state_.setLevel(level);
    }

    // Codes one bit; the model is created on the first one, as the model set does.
    void codeBit(int bit) {
        state_.advance(bit);
        mixer_.train(bit);
        if (!model_) model_.emplace(state_);
        model_->predict(mixer_);
        lastInputCount_ = mixer_.inputCount();
        mixer_.selectWeightSet(0, 1);
        mixer_.computeOutput(bit);
    }

    void codeByte(uint8_t byte) {
        for (int i = 7; i >= 0; --i) codeBit((byte >> i) & 1);
    }
    void codeBytes(std::string_view bytes) {
        for (const char c : bytes) codeByte(static_cast<uint8_t>(c));
    }

    const Model& model() const { return *model_; }
    const CodingState& state() const { return state_; }
    // For tests that start the run at a chosen position.
    CodingState& state() { return state_; }
    // The mixer as the last bit left it: its first inputs are the model's.
    const LogisticMixer& mixer() const { return mixer_; }
    // The number of inputs the model added for the last bit.
    int32_t lastInputCount() const { return lastInputCount_; }

  private:
    CodingState state_;
    LogisticMixer mixer_;
    std::optional<Model> model_;
    int32_t lastInputCount_ = 0;
};

}  // namespace kelmo::test
