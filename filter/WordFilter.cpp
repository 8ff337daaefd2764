// WordFilter: placeholder that copies bytes unchanged until the transform is built.

#include "filter/WordFilter.h"

namespace kelmo {

void WordFilter::encode(std::FILE* input, int32_t length) {
    for (int32_t i = 0; i < length; ++i) std::putc(std::getc(input), transformed);
}

int WordFilter::decode() { return nextTransformedByte(); }

}  // namespace kelmo
