// WordFilter: the word replacing text transform (not built yet).
#pragma once

#include "filter/Filter.h"
#include "text/WordTransform.h"

namespace kelmo {

class WordFilter : public Filter {
public:
    WordFilter(ArithmeticCoder* coder, WordTransform& words) : Filter(coder), words_(words) {}
    void encode(std::FILE* input, int32_t length) override;
    int decode() override;

private:
    [[maybe_unused]] WordTransform& words_;
};

}  // namespace kelmo
