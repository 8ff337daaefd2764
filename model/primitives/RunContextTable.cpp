// RunContextTable: creation.

#include "model/primitives/RunContextTable.h"

namespace kelmo {

namespace {

// The size in bytes: whole buckets of eight records, at least one. With a whole number of
// buckets the mask, whose low three bits are then set, only addresses buckets inside the table.
int32_t usableBytes(int32_t tableBytes) {
    const int32_t bucketBytes = 4 * RunContextTable::bucketRecords;
    return tableBytes < bucketBytes ? bucketBytes : tableBytes / bucketBytes * bucketBytes;
}

}  // namespace

RunContextTable::RunContextTable(int32_t tableBytes)
    : tableBytes_(usableBytes(tableBytes)),
      records_(tableBytes_ / 4),
      recordMask_(static_cast<uint32_t>(tableBytes_ / 4 - 1)) {}

}  // namespace kelmo
