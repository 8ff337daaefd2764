// The mixer kernels' start-up choice on Windows (cross-built, run under Wine): the AVX2 table
// exactly when the processor has AVX2 and the system saves its registers, as on Linux.

#include <cpuid.h>
#include <gtest/gtest.h>

#include <cstdint>

#include "model/primitives/MixerKernels.h"

namespace kelmo {
namespace {

bool processorAndSystemHaveAvx2() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0) {
        return false;
    }
    uint32_t low = 0, high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    // The system saves the SSE and AVX halves of the registers on a thread switch.
    if ((low & 6u) != 6u) return false;
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0 && (b & bit_AVX2) != 0;
}

TEST(KernelChoice, FollowsTheProcessor) {
    const bool avx2 = processorAndSystemHaveAvx2();
    EXPECT_EQ(cpuHasAvx2(), avx2);
    const detail::MixerKernelSet expected =
        avx2 ? detail::avx2MixerKernels() : detail::sse2MixerKernels();
    EXPECT_EQ(detail::mixerKernels.dotProduct, expected.dotProduct);
    EXPECT_EQ(detail::mixerKernels.trainWeightSets, expected.trainWeightSets);
}

}  // namespace
}  // namespace kelmo
