// ModelRecord: what the model set's front stage hands its back stage for one bit, written and
// read in the same order through two cursors over a byte buffer. Blocks of 16-bit values start
// on an even offset, so that the tables can write and read them in place.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>

namespace kelmo {

class RecordWriter {
  public:
    explicit RecordWriter(uint8_t* at = nullptr) : at_(at) {}

    uint8_t* position() const { return at_; }
    void put(uint8_t value) { *at_++ = value; }
    // The next count bytes, for the caller to fill in.
    uint8_t* bytes(int32_t count) { return std::exchange(at_, at_ + count); }
    // The next count 16-bit values, from an even offset.
    int16_t* values(int32_t count) {
        align();
        int16_t* const first = reinterpret_cast<int16_t*>(at_);
        at_ += 2 * count;
        return first;
    }
    void putValues(const int16_t* values, int32_t count) {
        std::memcpy(this->values(count), values, 2 * static_cast<size_t>(count));
    }

  private:
    void align() { at_ += reinterpret_cast<uintptr_t>(at_) & 1u; }

    uint8_t* at_;
};

class RecordReader {
  public:
    explicit RecordReader(const uint8_t* at = nullptr) : at_(at) {}

    const uint8_t* position() const { return at_; }
    uint8_t get() { return *at_++; }
    const uint8_t* bytes(int32_t count) { return std::exchange(at_, at_ + count); }
    const int16_t* values(int32_t count) {
        align();
        const int16_t* const first = reinterpret_cast<const int16_t*>(at_);
        at_ += 2 * count;
        return first;
    }

  private:
    void align() { at_ += reinterpret_cast<uintptr_t>(at_) & 1u; }

    const uint8_t* at_;
};

}  // namespace kelmo
