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
      mapEntries_(contextCount * mapStride - (mapStride - 256)),
      mapLastState_(std::make_unique<int32_t[]>(contextCount)),
      random_(random) {
    for (int32_t i = 0; i < contextCount; ++i) {
        for (int32_t s = 0; s < 256; ++s) {
            mapEntries_[static_cast<size_t>(i) * mapStride + s] =
                StateProbabilityMap::initialProbability(s);
        }
    }
    // Until the first lookup every context points into the first slot of bucket 0.
    for (int32_t i = 0; i < contextCount; ++i) {
        currentSlot_[i] = firstSlotByte;
        slotStart_[i] = firstSlotByte;
        runRecord_[i] = firstSlotByte + runRecordOffset;
    }
}

}  // namespace kelmo
