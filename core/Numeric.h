// Numeric primitives shared by all models: logistic and logit conversion between
// 12-bit probabilities and the stretched domain, a fixed-point logarithm and the context hashes.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>

#include "core/AlignedArray.h"

namespace kelmo {

// The constant tables built once at start-up: about 16 * log2(x), and the inverse of logistic.
class NumericTables {
  public:
    static const NumericTables& instance();

    AlignedArray<uint8_t> log2Table;     // 65536 entries
    AlignedArray<int16_t> stretchTable;  // 4096 entries

  private:
    NumericTables();
};

namespace detail {
inline constexpr int32_t logisticPoints[33] = {1,    2,    3,    6,    10,   16,   27,   45,   73,
                                               120,  194,  310,  488,  747,  1101, 1546, 2047, 2549,
                                               2994, 3348, 3607, 3785, 3901, 3975, 4022, 4050, 4068,
                                               4079, 4085, 4089, 4092, 4093, 4094};

// Set once when the tables are built; read on every bit.
extern const uint8_t* log2Data;
extern const int16_t* stretchData;

// The definition of logistic: interpolation between the points above, 4095 above the range and 0
// below it.
constexpr int32_t interpolatedLogistic(int32_t x) {
    if (x > 2047) return 4095;
    if (x < -2047) return 0;
    const int32_t w = x & 127;
    const int32_t d = (x >> 7) + 16;
    return (logisticPoints[d] * (128 - w) + logisticPoints[d + 1] * w + 64) >> 7;
}

// Its values from -logisticLimit to logisticLimit, made by the compiler: one load in place of
// two loads, two products and two range tests on each of the five calls per bit. Inputs beyond
// the limit take the value at the limit.
inline constexpr int32_t logisticLimit = 2048;
struct LogisticTable {
    alignas(64) int16_t values[2 * logisticLimit + 1];
};
constexpr LogisticTable makeLogisticTable() {
    LogisticTable table{};
    for (int32_t x = -logisticLimit; x <= logisticLimit; ++x) {
        table.values[x + logisticLimit] = static_cast<int16_t>(interpolatedLogistic(x));
    }
    return table;
}
inline constexpr LogisticTable logisticTable = makeLogisticTable();
}  // namespace detail

// Stretched value (-2047..2047 inside the range) to a 12-bit probability.
inline int32_t logistic(int32_t x) {
    using detail::logisticLimit;
    return detail::logisticTable.values[std::clamp(x, -logisticLimit, logisticLimit) +
                                        logisticLimit];
}

// 12-bit probability to its stretched value.
inline int32_t logit(int32_t p) {
    return detail::stretchData[p];
}

inline int32_t log2Table(uint32_t x) {
    return detail::log2Data[x];
}

// About 16 * log2(x), 0 to 511.
inline int32_t log16(uint32_t x) {
    if (x >= (1u << 24)) return 256 + detail::log2Data[x >> 16];
    if (x >= (1u << 16)) return 128 + detail::log2Data[x >> 8];
    return detail::log2Data[x];
}

inline uint32_t combineHash(uint32_t a, uint32_t b, uint32_t c = 0xFFFFFFFFu,
                            uint32_t d = 0xFFFFFFFFu, uint32_t e = 0xFFFFFFFFu) {
    const uint32_t h =
        a * 200002979u + b * 30005491u + c * 50004239u + d * 70004807u + e * 110002499u;
    return h ^ (h >> 9) ^ (a >> 2) ^ (b >> 3) ^ (c >> 4) ^ (d >> 5) ^ (e >> 6);
}

inline uint32_t finalizeHash(uint32_t x, uint32_t i) {
    return std::rotl(x * 987654323u + i, 16) * 123456791u + i;
}

}  // namespace kelmo
