// IdentityFilter: copies the file unchanged into the transformed stream.

#include "filter/IdentityFilter.h"

namespace kelmo {

void IdentityFilter::encode(std::FILE* input, int32_t length) {
    for (int32_t i = 0; i < length; ++i) std::putc(std::getc(input), transformed);
}

}  // namespace kelmo
