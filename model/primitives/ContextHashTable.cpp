// ContextHashTable: creation of the buckets, the per-context references and the maps.

#include "model/primitives/ContextHashTable.h"

#include <algorithm>

namespace kelmo {

ContextHashTable::ContextHashTable(int32_t tableBytes, int32_t contextCount,
                                   RandomGenerator& random)
    : contextCount_(contextCount),
      bucketCount_(std::max(tableBytes / bucketBytes, 1)),
      bucketMask_(static_cast<uint32_t>(bucketCount_ - 1)),
      buckets_(bucketCount_ * bucketBytes),
      currentSlot_(contextCount),
      slotStart_(contextCount),
      contextHashes_(contextCount),
      runRecord_(contextCount),
      maps_(std::make_unique<StateProbabilityMap[]>(contextCount)),
      random_(random) {
    // Until the first lookup every context points into the first slot of bucket 0.
    for (int32_t i = 0; i < contextCount; ++i) {
        currentSlot_[i] = firstSlotByte;
        slotStart_[i] = firstSlotByte;
        runRecord_[i] = firstSlotByte + runRecordOffset;
    }
}

}  // namespace kelmo
