// AlignedArray: a zero-filled table whose data starts on a 64-byte boundary.
// Its size plus 64 bytes of slack is charged to the ResourceMonitor while it lives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "core/ResourceMonitor.h"

namespace kelmo {

// Charges, allocates zeroed memory and aligns: data = block - (block mod 64) + 64.
// Prints "Out of memory" and exits when the allocation fails.
void* allocateAligned(int64_t bytes, void** block);
void releaseAligned(void* block, int64_t bytes);

template <class T>
class AlignedArray {
public:
    AlignedArray() = default;
    explicit AlignedArray(int32_t count) { create(count); }
    ~AlignedArray() { destroy(); }

    AlignedArray(const AlignedArray&) = delete;
    AlignedArray& operator=(const AlignedArray&) = delete;
    AlignedArray(AlignedArray&& other) noexcept { *this = std::move(other); }
    AlignedArray& operator=(AlignedArray&& other) noexcept {
        if (this != &other) {
            destroy();
            count_ = std::exchange(other.count_, 0);
            block_ = std::exchange(other.block_, nullptr);
            data_ = std::exchange(other.data_, nullptr);
        }
        return *this;
    }

    // (Re)creates the array with count zero elements.
    void create(int32_t count) {
        destroy();
        count_ = count;
        data_ = static_cast<T*>(allocateAligned(chargedBytes(), &block_));
    }

    int32_t size() const { return count_; }
    bool empty() const { return data_ == nullptr; }
    T* data() { return data_; }
    const T* data() const { return data_; }
    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }

private:
    int64_t chargedBytes() const { return static_cast<int64_t>(count_) * sizeof(T) + 64; }
    void destroy() {
        if (block_ != nullptr) releaseAligned(block_, chargedBytes());
        block_ = nullptr;
        data_ = nullptr;
        count_ = 0;
    }

    int32_t count_ = 0;
    void* block_ = nullptr;
    T* data_ = nullptr;
};

}  // namespace kelmo
