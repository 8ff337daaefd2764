// ContextHashTable: creation of the buckets, the per-context references and the maps.

#include "model/primitives/ContextHashTable.h"

#include <algorithm>
#include <bit>
#include <new>

namespace kelmo {

// Sets up each table's own storage, with one probability map and one reference record per context,
// and the constant lookup tables that all instances share for turning predictions and run records
// into mixer inputs. Buckets are picked by masking with the bucket count minus 1, so that count
// must be a power of two for every bucket to be reachable. There is at least one bucket however
// small tableBytes is, which keeps the starting references into bucket 0 valid.
ContextHashTable::ContextHashTable(int32_t tableBytes, int32_t contextCount,
                                   RandomGenerator& random)
    : contextCount_(contextCount),
      bucketCount_(std::max(tableBytes / bucketBytes, 1)),
      bucketMask_(static_cast<uint32_t>(bucketCount_ - 1)),
      buckets_(bucketCount_ * bucketBytes),
      referenceMemory_(std::max(4 * contextCount + 48, referenceWords * contextCount)),
      random_(random),
      predictionContexts_(contextCount),
      mapEntries_(contextCount * mapStride - (mapStride - 256)) {
    // Map i starts at entry 288 * i and uses 256 entries; the last map has no gap behind it, hence
    // the shorter array.
    for (int32_t i = 0; i < contextCount; ++i) {
        for (int32_t s = 0; s < 256; ++s) {
            mapEntries_[static_cast<size_t>(i) * mapStride + s] =
                StateProbabilityMap::initialProbability(s);
        }
    }
    // Until the first lookup every context points into the first slot of bucket 0.
    for (int32_t i = 0; i < contextCount; ++i) {
        ::new (static_cast<void*>(referenceMemory_.data() + referenceWords * i))
            ContextReferences{firstSlotByte, firstSlotByte, firstSlotByte + runRecordOffset, 0, 0};
    }
    // The records were built by placement new inside a uint32_t array, so std::launder is needed
    // to reach them through its pointer.
    contexts_ = std::launder(reinterpret_cast<ContextReferences*>(referenceMemory_.data()));
}

ContextHashTable::MapInputTables::MapInputTables() {
    // With p = 0xC800, v is 0xC80 and q is 200.
    for (int32_t v = 0; v < 4096; ++v) {
        const uint32_t q = static_cast<uint32_t>(v >> 4);
        const uint32_t st = static_cast<uint16_t>(logit(v) >> 2);
        spread[v] = q | st << 16;
    }
    // For kind 1 (z = 1, o = 0) and q = 200, lanes 2, 4 and 5 give 145, 200 and -55.
    for (int32_t kind = 0; kind < 4; ++kind) {
        const int16_t z = kind & 1;
        const int16_t o = kind >> 1;
        const int16_t factors[8] = {0,
                                    1,
                                    2,
                                    static_cast<int16_t>(z - o),
                                    static_cast<int16_t>(z + o),
                                    static_cast<int16_t>(z + o),
                                    0,
                                    0};
        const int16_t offsets[8] = {
            0, 0, -255, 0, static_cast<int16_t>(-255 * o), static_cast<int16_t>(-255 * z), 0, 0};
        for (int32_t k = 0; k < 8; ++k) {
            terms[kind].factor[k] = factors[k];
            terms[kind].offset[k] = offsets[k];
        }
    }
    for (int32_t s = 0; s < 256; ++s) {
        stateKind[s] =
            static_cast<uint8_t>((zeroCount(s) == 0 ? 1 : 0) + (oneCount(s) == 0 ? 2 : 0));
    }
    for (int32_t count = 0; count < 256; ++count) {
        const int32_t magnitude = 8 * log2Table(static_cast<uint32_t>(count) + 1u);
        runInput[count][0] = static_cast<int16_t>(-magnitude);
        runInput[count][1] = static_cast<int16_t>(magnitude);
        // Column 2 serves disagreeing run bytes; runAgreement never yields 3.
        runInput[count][2] = 0;
        runInput[count][3] = 0;
    }
    for (int32_t byte = 0; byte < 256; ++byte) runAgreement[0][byte] = 2;
    for (int32_t partial = 1; partial < 256; ++partial) {
        // Partial 5 (binary 101) holds 2 bits: byte 0x41 shifts to 1010, whose upper bits match,
        // so its next bit is 0.
        const int32_t held = std::bit_width(static_cast<uint32_t>(partial)) - 1;
        for (int32_t byte = 0; byte < 256; ++byte) {
            // The byte with a leading 1, shifted so that its low bit is the next bit.
            const int32_t expected = (byte | 256) >> (7 - held);
            runAgreement[partial][byte] =
                static_cast<uint8_t>((expected >> 1) == partial ? expected & 1 : 2);
        }
    }
}

const ContextHashTable::MapInputTables& ContextHashTable::mapInputTables() {
    // Built once, on first use, even when several threads arrive together.
    static const MapInputTables tables;
    return tables;
}

}  // namespace kelmo
