// X86Filter: the CALL/JMP address transform for x86 executables. Relative 32-bit displacements
// of E8/E9 instructions become absolute targets, so that calls to one target share their bytes.
#pragma once

#include <cstdint>

#include "filter/Filter.h"

namespace kelmo {

// The transformed stream is an 8-byte header (the file length and the conversion limit, each
// most significant byte first) followed by the file's bytes with converted operands.
class X86Filter : public Filter {
  public:
    explicit X86Filter(ArithmeticCoder* coder) : Filter(coder) {}

    void encode(std::FILE* input, int32_t length) override;
    int decode() override;

    static constexpr int32_t blockSize = 65536;

    // The position limit set by the first embedded JFIF marker FF E0 00 10 'J' 'F' 'I' 'F' of the
    // length bytes of input (the index of its last byte minus 8), or length when there is none
    // (0 when length <= 0). Operands that end at or after limit - 1 are never converted.
    static int32_t findLimit(std::FILE* input, int32_t length);

  private:
    int32_t position_ = -8;  // -8..-1 while the header is read, then data bytes taken
    int32_t length_ = 0;
    int32_t held_ = 0;  // bytes in the window, 0..5
    int32_t limit_ = 0;
    uint8_t window_[5] = {};  // window_[0] the newest byte taken, window_[4] the oldest
};

}  // namespace kelmo
