// DirectContextTable: creation.

#include "model/primitives/DirectContextTable.h"

namespace kelmo {

DirectContextTable::DirectContextTable(int32_t entryCount)
    // At least one row of 256, so that the row mask is never negative.
    : entryCount_(entryCount < 256 ? 256 : entryCount), entries_(entryCount_) {
    for (int32_t i = 0; i < entryCount_; ++i) entries_[i] = 32768;
}

}  // namespace kelmo
