// X86Filter: the encoder scans each 64 KiB block backwards and converts operands in place;
// the decoder undoes the conversion through a five-byte window, visiting positions forwards.

#include "filter/X86Filter.h"

#include <algorithm>

#include "core/AlignedArray.h"

namespace kelmo {

namespace {

bool isCallOrJump(uint8_t opcode) {
    return opcode == 0xE8 || opcode == 0xE9;
}

// A displacement whose most significant byte is 0x00 or 0xFF is a short distance.
bool isShortTop(uint8_t top) {
    return top == 0x00 || top == 0xFF;
}

// Stores value as its low 24 bits and, in the top byte, 0xFF or 0x00 by bit 24: the value
// sign-extended from 25 bits. Both directions work modulo 2^25, so they invert each other.
void storeOperand(uint32_t value, uint8_t& b0, uint8_t& b1, uint8_t& b2, uint8_t& b3) {
    b0 = static_cast<uint8_t>(value);
    b1 = static_cast<uint8_t>(value >> 8);
    b2 = static_cast<uint8_t>(value >> 16);
    b3 = (value & 0x1000000u) != 0 ? 0xFF : 0x00;
}

void writeBigEndian(uint32_t value, std::FILE* out) {
    std::fprintf(out, "%c%c%c%c", static_cast<int>((value >> 24) & 255),
                 static_cast<int>((value >> 16) & 255), static_cast<int>((value >> 8) & 255),
                 static_cast<int>(value & 255));
}

}  // namespace

int32_t X86Filter::findLimit(std::FILE* input, int32_t length) {
    constexpr uint64_t marker = 0xFFE000104A464946ull;
    uint64_t last = 0;
    for (int32_t i = 0; i < length; ++i) {
        const int c = std::getc(input);
        if (c == EOF) break;
        last = (last << 8) | static_cast<uint64_t>(c);
        if (i >= 7 && last == marker) return i - 8;
    }
    return length > 0 ? length : 0;
}

void X86Filter::encode(std::FILE* input, int32_t length) {
    AlignedArray<uint8_t> buffer(blockSize);
    writeBigEndian(static_cast<uint32_t>(length), transformed);
    const int32_t limit = findLimit(input, length);
    writeBigEndian(static_cast<uint32_t>(limit), transformed);
    std::rewind(input);

    // The offset is 64-bit: after the last block of a file close to 2 GiB it passes INT32_MAX.
    for (int64_t offset = 0; offset < length; offset += blockSize) {
        const size_t wanted = static_cast<size_t>(std::min<int64_t>(blockSize, length - offset));
        const int32_t count = static_cast<int32_t>(std::fread(buffer.data(), 1, wanted, input));
        // Backwards, so that a later operand is converted before an earlier candidate is tested
        // on bytes it may share; the decoder meets them in the opposite order.
        for (int32_t i = count - 1; i >= 4; --i) {
            // File position of the operand's last byte; end + 1 <= length.
            const int32_t end = static_cast<int32_t>(offset) + i;
            if (!isCallOrJump(buffer[i - 4]) || !isShortTop(buffer[i]) || end + 1 >= limit)
                continue;
            const uint32_t displacement = buffer[i - 3] | buffer[i - 2] << 8 | buffer[i - 1] << 16 |
                                          static_cast<uint32_t>(buffer[i]) << 24;
            const uint32_t target = static_cast<uint32_t>(end) + 1 + displacement;
            storeOperand(target, buffer[i - 3], buffer[i - 2], buffer[i - 1], buffer[i]);
        }
        std::fwrite(buffer.data(), 1, static_cast<size_t>(count), transformed);
        if (static_cast<size_t>(count) < wanted) break;
    }
}

int X86Filter::decode() {
    // The header arrives on the first call; a byte is appended modulo 2^32.
    while (position_ < -4) {
        length_ = static_cast<int32_t>((static_cast<uint32_t>(length_) << 8) +
                                       static_cast<uint32_t>(nextTransformedByte()));
        ++position_;
    }
    while (position_ < 0) {
        limit_ = static_cast<int32_t>((static_cast<uint32_t>(limit_) << 8) +
                                      static_cast<uint32_t>(nextTransformedByte()));
        ++position_;
    }
    while (position_ < length_ && held_ < 5) {
        window_[4] = window_[3];
        window_[3] = window_[2];
        window_[2] = window_[1];
        window_[1] = window_[0];
        window_[0] = static_cast<uint8_t>(nextTransformedByte());
        ++held_;
        ++position_;
    }
    // The oldest byte is an opcode whose operand (window_[3] low .. window_[0] top) lies in
    // the same 64 KiB block of the file and ends before the limit.
    if (held_ == 5 && isCallOrJump(window_[4]) && isShortTop(window_[0]) &&
        ((static_cast<uint32_t>(position_ - 1) ^ static_cast<uint32_t>(position_ - 5)) &
         0xFFFF0000u) == 0 &&
        position_ < limit_) {
        const uint32_t target = window_[3] | window_[2] << 8 | window_[1] << 16 |
                                static_cast<uint32_t>(window_[0]) << 24;
        const uint32_t displacement = target - static_cast<uint32_t>(position_);
        storeOperand(displacement, window_[3], window_[2], window_[1], window_[0]);
    }
    // A stream whose header declares fewer bytes than the file has runs dry: the file ends
    // there, and the remaining calls take nothing more.
    if (held_ == 0) return -1;
    --held_;
    return window_[held_];
}

}  // namespace kelmo
