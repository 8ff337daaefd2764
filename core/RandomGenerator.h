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
        // The new value is returned from a register: read back from the table, it would wait
        // for its own store, and the index (which that store could alias) would be read again.
        const uint32_t i = ++index_;
        const uint32_t value = table_[(i - 24) & 63] ^ table_[(i - 55) & 63];
        table_[i & 63] = value;
        return value;
    }

    const uint32_t* table() const { return table_.data(); }

private:
    AlignedArray<uint32_t> table_;
    uint32_t index_ = 0;
};

}  // namespace kelmo
