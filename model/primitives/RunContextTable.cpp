// RunContextTable: creation.

#include "model/primitives/RunContextTable.h"

#include <bit>

namespace kelmo {

namespace {

// The size in bytes: a multiple of 4 holding at least one bucket, and a power of two so that
// every bucket the mask can address lies inside the table.
int32_t usableBytes(int32_t tableBytes) {
    const uint32_t records = static_cast<uint32_t>(tableBytes < 32 ? 32 : tableBytes) / 4;
    return static_cast<int32_t>(std::bit_floor(records) * 4);
}

}  // namespace

RunContextTable::RunContextTable(int32_t tableBytes)
    : tableBytes_(usableBytes(tableBytes)),
      records_(tableBytes_ / 4),
      recordMask_(static_cast<uint32_t>(tableBytes_ / 4 - 1)) {}

}  // namespace kelmo
