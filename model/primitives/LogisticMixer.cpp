// LogisticMixer: creation of the arrays and of the second layer.

#include "model/primitives/LogisticMixer.h"

#include <algorithm>

namespace kelmo {

// Member order matters: the rounded capacity comes first because inputs_ and weights_ are sized
// from it, so 10 inputs give 16 weights per set.
LogisticMixer::LogisticMixer(int32_t inputs, int32_t weightSets, int32_t selectors,
                             int32_t initialWeight)
    : inputCapacity_((inputs + 7) & ~7),
      weightSetCount_(weightSets),
      selectorCount_(selectors),
      inputs_(inputCapacity_),
      weights_(inputCapacity_ * weightSets),
      selectedSets_(std::max(selectors, 1)),
      outputs_(std::max(selectors, 1)) {
    const int32_t weightCount = inputCapacity_ * weightSets;
    for (int32_t i = 0; i < weightCount; ++i) weights_[i] = static_cast<int16_t>(initialWeight);
    // One half on the 12-bit scale, a neutral value until computeOutput stores a real one.
    for (int32_t i = 0; i < outputs_.size(); ++i) outputs_[i] = 2048;
    // Recursion ends after one level, since the inner mixer has a single selector.
    if (selectors > 1) finalMixer_ = std::make_unique<LogisticMixer>(selectors, 1, 1, 32767);
}

LogisticMixer::~LogisticMixer() = default;

}  // namespace kelmo
