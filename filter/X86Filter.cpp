// X86Filter: placeholder that copies bytes unchanged until the transform is built.

#include "filter/X86Filter.h"

namespace kelmo {

void X86Filter::encode(std::FILE* input, int32_t length) {
    for (int32_t i = 0; i < length; ++i) std::putc(std::getc(input), transformed);
}

int X86Filter::decode() { return nextTransformedByte(); }

}  // namespace kelmo
