// DirectContextTable: creation.

#include "model/primitives/DirectContextTable.h"

#include <bit>

namespace kelmo {

namespace {

// A power of two of at least 256, so that every row the mask can address lies inside the table.
int32_t usableEntries(int32_t entryCount) {
    return static_cast<int32_t>(
        std::bit_floor(static_cast<uint32_t>(entryCount < 256 ? 256 : entryCount)));
}

}  // namespace

DirectContextTable::DirectContextTable(int32_t entryCount)
    : entryCount_(usableEntries(entryCount)), entries_(entryCount_) {
    for (int32_t i = 0; i < entryCount_; ++i) entries_[i] = 32768;
}

}  // namespace kelmo
