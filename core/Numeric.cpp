// Numeric primitives: construction of log2Table and stretchTable.

#include "core/Numeric.h"

namespace kelmo {

namespace detail {
const uint8_t* log2Data = nullptr;
const int16_t* stretchData = nullptr;
}  // namespace detail

NumericTables::NumericTables() : log2Table(65536), stretchTable(4096) {
    uint32_t acc = 0xD80000u;
    for (uint32_t x = 2; x < 65536; ++x) {
        acc += 774541002u / (2 * x - 1);
        log2Table[x] = static_cast<uint8_t>(acc >> 24);
    }
    int32_t next = 0;
    for (int32_t x = -2047; x <= 2047; ++x) {
        const int32_t v = logistic(x);
        for (int32_t j = next; j <= v; ++j) stretchTable[j] = static_cast<int16_t>(x);
        next = v + 1;
    }
    stretchTable[4095] = 2047;
    detail::log2Data = log2Table.data();
    detail::stretchData = stretchTable.data();
}

const NumericTables& NumericTables::instance() {
    static const NumericTables tables;
    return tables;
}

namespace {
// The tables exist before the entry point runs, as every model expects.
[[maybe_unused]] const NumericTables& builtAtStartUp = NumericTables::instance();
}  // namespace

}  // namespace kelmo
