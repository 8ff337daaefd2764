// AlignedArray: 64-byte alignment, zero fill, and the charge of n * size + 64 bytes to the
// memory account while the array lives.

#include "core/AlignedArray.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "core/ResourceMonitor.h"

namespace kelmo {
namespace {

// Array checks take the charge already on the shared ResourceMonitor as their base, so memory held
// elsewhere does not disturb them. checkArray follows one array from construction to destruction
// for a given element type and count, and the tests below it cover the raw block functions and
// moves.
struct Record {
    int32_t a, b, c;
};

template <class T>
void checkArray(int32_t count) {
    ResourceMonitor& monitor = ResourceMonitor::instance();
    const int64_t before = monitor.current();
    // A single 12-byte Record, for example, is charged 12 + 64 = 76 bytes.
    const int64_t charge = static_cast<int64_t>(count) * static_cast<int64_t>(sizeof(T)) + 64;
    {
        AlignedArray<T> array(count);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(array.data()) % 64, 0u) << count;
        EXPECT_EQ(array.size(), count);
        EXPECT_EQ(monitor.current(), before + charge);
        // Only a lower bound, since an earlier allocation may have left a higher peak.
        EXPECT_GE(monitor.peak(), before + charge);
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(array.data());
        for (int64_t i = 0; i < charge - 64; ++i) ASSERT_EQ(bytes[i], 0) << i;
    }
    EXPECT_EQ(monitor.current(), before);
}

TEST(AlignedArray, AlignedZeroedAndCharged) {
    for (int32_t count : {1, 3, 64, 1000, 65536}) {
        checkArray<uint8_t>(count);
        checkArray<int16_t>(count);
        checkArray<uint32_t>(count);
        checkArray<Record>(count);
    }
}

TEST(AlignedArray, DataLiesOneTo64BytesIntoTheBlock) {
    // Also a block that is already 64-aligned gets data = block + 64.
    for (int64_t bytes : {65, 100, 4160}) {
        for (int round = 0; round < 16; ++round) {
            void* block = nullptr;
            const uintptr_t data = reinterpret_cast<uintptr_t>(allocateAligned(bytes, &block));
            const uintptr_t start = reinterpret_cast<uintptr_t>(block);
            // A block starting at 4112 has remainder 16, so its data begins at 4160, 48 bytes in.
            EXPECT_EQ(data, start - start % 64 + 64);
            releaseAligned(block, bytes);
        }
    }
}

TEST(AlignedArray, MoveKeepsOneCharge) {
    ResourceMonitor& monitor = ResourceMonitor::instance();
    const int64_t before = monitor.current();
    AlignedArray<uint32_t> first(100);
    first[7] = 42;
    AlignedArray<uint32_t> second(std::move(first));
    EXPECT_TRUE(first.empty());
    EXPECT_EQ(second[7], 42u);
    // 100 elements of 4 bytes plus 64 give 464; a second charge for the move would show here.
    EXPECT_EQ(monitor.current(), before + 464);
    // Assigning an empty array must free the block that second took over.
    second = AlignedArray<uint32_t>();
    EXPECT_EQ(monitor.current(), before);
}

}  // namespace
}  // namespace kelmo
