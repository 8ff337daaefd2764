// The progress counter of the data loops: every 16384 bytes the byte index is printed and
// overwritten in place by the next one.
#pragma once

#include <cstdint>
#include <cstdio>

namespace kelmo {

inline constexpr int32_t progressInterval = 16384;

// Prints the counter for byte index i when i is a positive multiple of progressInterval.
inline void printProgress(int64_t i) {
    if (i > 0 && i % progressInterval == 0) {
        std::printf("%10d \b\b\b\b\b\b\b\b\b\b\b", static_cast<int>(i));
        std::fflush(stdout);
    }
}

}  // namespace kelmo
