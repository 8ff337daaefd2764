// IdentityFilter: the filter of kind 0, which leaves the bytes as they are.
#pragma once

#include "filter/Filter.h"

namespace kelmo {

class IdentityFilter : public Filter {
  public:
    explicit IdentityFilter(ArithmeticCoder* coder) : Filter(coder) {}
    void encode(std::FILE* input, int32_t length) override;
    int decode() override { return nextTransformedByte(); }
};

}  // namespace kelmo
