// X86Filter: the CALL/JMP address transform for x86 executables (not built yet).
#pragma once

#include "filter/Filter.h"

namespace kelmo {

class X86Filter : public Filter {
public:
    explicit X86Filter(ArithmeticCoder* coder) : Filter(coder) {}
    void encode(std::FILE* input, int32_t length) override;
    int decode() override;
};

}  // namespace kelmo
