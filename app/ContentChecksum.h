// ContentChecksum: the 64-bit XXH3 checksum that the integrity trailer keeps for each file and
// for the archive header, fed a byte or a block at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace kelmo {

class ContentChecksum {
  public:
    ContentChecksum() { XXH3_64bits_reset(&state_); }
    ContentChecksum(const ContentChecksum&) = delete;
    ContentChecksum& operator=(const ContentChecksum&) = delete;

    // Bytes arrive one at a time from the decoder; they are hashed a block at a time.
    void add(int byte) {
        block_[filled_++] = static_cast<uint8_t>(byte);
        if (filled_ == sizeof block_) flushBlock();
    }

    void add(const void* bytes, size_t count) {
        flushBlock();
        XXH3_64bits_update(&state_, bytes, count);
    }

    uint64_t value() {
        flushBlock();
        return XXH3_64bits_digest(&state_);
    }

  private:
    void flushBlock() {
        if (filled_ > 0) XXH3_64bits_update(&state_, block_, filled_);
        filled_ = 0;
    }

    XXH3_state_t state_;
    uint8_t block_[4096];
    size_t filled_ = 0;
};

// The checksum of a block of bytes in one call.
inline uint64_t checksumOf(const void* bytes, size_t count) {
    return XXH3_64bits(bytes, count);
}

}  // namespace kelmo
