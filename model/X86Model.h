// X86Model: a sub-model of the model set (not built yet: adds no inputs).
#pragma once

#include <cstdint>

#include "model/CodingState.h"

namespace kelmo {

class LogisticMixer;

class X86Model {
public:
    explicit X86Model(CodingState& state) : state_(state) {}

    // Called once per coded bit; adds this model's inputs to the mixer and returns its result.
    int32_t predict(LogisticMixer& mixer) {
        (void)mixer;
        return 0;
    }

private:
    [[maybe_unused]] CodingState& state_;
};

}  // namespace kelmo
