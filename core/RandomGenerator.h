// RandomGenerator: the lagged-Fibonacci generator that drives table replacement decisions.
// One instance per run; its sequence runs on across all files of an archive.
#pragma once

#include <cstdint>

#include "core/AlignedArray.h"

namespace kelmo {

class RandomGenerator {
public:
    RandomGenerator() : table_(64) {
        table_[0] = 123456789u;
        table_[1] = 987654321u;
        for (int i = 2; i < 64; ++i) table_[i] = 11u * table_[i - 1] + ((23u * table_[i - 2]) >> 4);
    }

    uint32_t next() {
        ++index_;
        table_[index_ & 63] = table_[(index_ - 24) & 63] ^ table_[(index_ - 55) & 63];
        return table_[index_ & 63];
    }

    const uint32_t* table() const { return table_.data(); }

private:
    AlignedArray<uint32_t> table_;
    uint32_t index_ = 0;
};

}  // namespace kelmo
