// JpegSlotTable: the bit-history states of the JPEG model's contexts, in buckets of eight slots
// of nine bytes (a 16-bit check value and seven states), the most recently found slot first.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/AlignedArray.h"

namespace kelmo {

class JpegSlotTable {
  public:
    static constexpr int32_t slotBytes = 9;
    static constexpr int32_t slotsPerBucket = 8;
    static constexpr int32_t bucketBytes = slotBytes * slotsPerBucket;

    // 9 * memoryUnit bytes: memoryUnit / 8 buckets.
    explicit JpegSlotTable(int32_t memoryUnit)
        : bytes_(9 * memoryUnit), bucketMask_(static_cast<uint32_t>(memoryUnit / 8 - 1)) {}

    // Finds or makes the slot of hash at the front of its bucket and returns the byte position
    // of its first state. Positions handed out earlier are not adjusted when slots move.
    int32_t lookup(uint32_t hash) {
        const uint32_t check = (hash ^ (hash >> 16)) & 0xFFFF;
        const int32_t start = bucketBytes * static_cast<int32_t>(hash & bucketMask_);
        uint8_t* bucket = bytes_.data() + start;
        for (int32_t j = 0; j < slotsPerBucket; ++j) {
            uint8_t* slot = bucket + slotBytes * j;
            if (slot[2] == 0) {  // a free slot takes the check value
                slot[0] = static_cast<uint8_t>(check);
                slot[1] = static_cast<uint8_t>(check >> 8);
            }
            if ((slot[0] | slot[1] << 8) == static_cast<int32_t>(check)) {
                if (j > 0) moveToFront(bucket, j);
                return start + 2;
            }
        }
        // Replace the less used of the last two slots by an empty one at the front.
        const int32_t victim = bucket[6 * slotBytes + 2] < bucket[7 * slotBytes + 2] ? 6 : 7;
        std::memmove(bucket + slotBytes, bucket, static_cast<size_t>(slotBytes * victim));
        bucket[0] = static_cast<uint8_t>(check);
        bucket[1] = static_cast<uint8_t>(check >> 8);
        std::memset(bucket + 2, 0, slotBytes - 2);
        return start + 2;
    }

    // Asks for the bucket that lookup(hash) will search (72 bytes, so up to two cache lines).
    void prefetch(uint32_t hash) const {
        const uint8_t* const bucket =
            bytes_.data() + static_cast<size_t>(bucketBytes) * (hash & bucketMask_);
        __builtin_prefetch(bucket);
        __builtin_prefetch(bucket + bucketBytes - 1);
    }

    uint8_t* data() { return bytes_.data(); }
    uint8_t& operator[](int32_t position) { return bytes_[static_cast<size_t>(position)]; }
    uint8_t operator[](int32_t position) const { return bytes_[static_cast<size_t>(position)]; }
    int32_t size() const { return bytes_.size(); }

  private:
    static void moveToFront(uint8_t* bucket, int32_t j) {
        uint8_t slot[slotBytes];
        std::memcpy(slot, bucket + slotBytes * j, slotBytes);
        std::memmove(bucket + slotBytes, bucket, static_cast<size_t>(slotBytes * j));
        std::memcpy(bucket, slot, slotBytes);
    }

    AlignedArray<uint8_t> bytes_;
    uint32_t bucketMask_;
};

}  // namespace kelmo
