// AlignedArray: the charged, aligned allocation shared by every table.

#include "core/AlignedArray.h"

#include <sys/mman.h>

#include <cstdio>

namespace kelmo {

namespace {
// The large tables are read at random positions: huge pages spare most of the address
// translation misses. Only a hint; where the system has no such pages nothing changes.
void adviseHugePages(void* block, int64_t bytes) {
#ifdef MADV_HUGEPAGE
    constexpr uintptr_t hugePage = uintptr_t{1} << 21;
    constexpr int64_t smallestAdvised = int64_t{4} << 20;
    // Past this size a table is touched sparsely on all but very large inputs, and every first
    // touch of a huge page zeroes 2 MiB: at level 9 a small file would take seconds and
    // gigabytes of real memory instead of a fraction of both.
    constexpr int64_t largestAdvised = int64_t{64} << 20;
    if (bytes < smallestAdvised || bytes > largestAdvised) return;
    const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + hugePage - 1) & ~(hugePage - 1);
    const uintptr_t end =
        (reinterpret_cast<uintptr_t>(block) + static_cast<uintptr_t>(bytes)) & ~(hugePage - 1);
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
    (void)block;
    (void)bytes;
#endif
}
}  // namespace

void* allocateAligned(int64_t bytes, void** block) {
    ResourceMonitor::instance().charge(bytes);
    void* raw = std::calloc(static_cast<size_t>(bytes), 1);
    if (raw == nullptr) exitWithError("Out of memory\n");
    adviseHugePages(raw, bytes);
    *block = raw;
    uintptr_t address = reinterpret_cast<uintptr_t>(raw);
    return reinterpret_cast<void*>(address - (address % 64) + 64);
}

void releaseAligned(void* block, int64_t bytes) {
    ResourceMonitor::instance().release(bytes);
    std::free(block);
}

}  // namespace kelmo
