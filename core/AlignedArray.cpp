// AlignedArray: the charged, aligned allocation shared by every table.

#include "core/AlignedArray.h"

#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#endif

#include <cstdio>

namespace kelmo {

namespace {
// The large tables are read at random positions: huge pages spare most of the address
// translation misses, and the two faults (a read, then the first write) of every small page.
// Only a hint; where the system has no such pages nothing changes.
void adviseHugePages(void* block, int64_t bytes) {
#ifdef MADV_HUGEPAGE
    constexpr uintptr_t hugePage = uintptr_t{1} << 21;
    constexpr int64_t smallestAdvised = int64_t{4} << 20;
    // Past this size a table is touched sparsely by a small input, and every first touch of a
    // huge page zeroes 2 MiB: at level 9 a file of 1 kB would take up to a second and 2.6 GB
    // of real memory instead of a fifth of a second and 0.27 GB. Such a table gets huge pages
    // only when the run codes at least one byte per 32 KiB of it; from there on most of its
    // small pages are touched anyway.
    constexpr int64_t largestAlwaysAdvised = int64_t{64} << 20;
    constexpr int64_t tableBytesPerInputByte = int64_t{32} << 10;
    if (bytes < smallestAdvised) return;
    if (bytes > largestAlwaysAdvised &&
        ResourceMonitor::instance().expectedInput() < bytes / tableBytesPerInputByte) {
        return;
    }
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
