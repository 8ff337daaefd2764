// AlignedArray: the charged, aligned allocation shared by every table.

#include "core/AlignedArray.h"

#include <cstdio>

namespace kelmo {

void* allocateAligned(int64_t bytes, void** block) {
    ResourceMonitor::instance().charge(bytes);
    void* raw = std::calloc(static_cast<size_t>(bytes), 1);
    if (raw == nullptr) exitWithError("Out of memory\n");
    *block = raw;
    uintptr_t address = reinterpret_cast<uintptr_t>(raw);
    return reinterpret_cast<void*>(address - (address % 64) + 64);
}

void releaseAligned(void* block, int64_t bytes) {
    ResourceMonitor::instance().release(bytes);
    std::free(block);
}

}  // namespace kelmo
