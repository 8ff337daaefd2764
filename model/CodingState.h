// CodingState: the state of one run that every model reads: the bit just coded, the partial
// byte, the byte position, the last bytes, the history ring, the current file kind and the
// run's random generator. Only the bit predictor advances it.
#pragma once

#include <cstdint>

#include "core/AlignedArray.h"
#include "core/RandomGenerator.h"

namespace kelmo {

struct CodingState {
    int32_t codedBit = 0;
    int32_t partialByte = 1;  // bits of the current byte behind a leading 1, 1..255
    int32_t bitIndex = 0;     // bits of the current byte already coded, 0..7
    int32_t bytePosition = 0;
    uint32_t recentBytes = 0;  // last four bytes, newest in the low 8 bits
    int32_t fileKind = 0;

    int32_t compressionLevel = 0;
    int32_t memoryUnit = 0;  // 65536 << compressionLevel
    AlignedArray<uint8_t> historyBuffer;
    uint32_t historyMask = 0;

    RandomGenerator random;

    // Sets the level and creates the history ring of 8 * memoryUnit bytes.
    void setLevel(int32_t level) {
        compressionLevel = level;
        memoryUnit = 65536 << level;
        historyBuffer.create(8 * memoryUnit);
        historyMask = static_cast<uint32_t>(8 * memoryUnit - 1);
    }

    // Takes in the bit just coded: the partial byte, the byte position, the last bytes and
    // the history ring move on. The bit predictor calls this before it asks the models.
    void advance(int bit) {
        codedBit = bit;
        partialByte = 2 * partialByte + bit;
        if (partialByte >= 256) {
            const int32_t byte = partialByte - 256;
            historyBuffer[static_cast<uint32_t>(bytePosition) & historyMask] =
                static_cast<uint8_t>(byte);
            // Past 2^31 bytes the count wraps, like every position computed from it.
            bytePosition = static_cast<int32_t>(static_cast<uint32_t>(bytePosition) + 1);
            recentBytes = (recentBytes << 8) + static_cast<uint32_t>(byte);
            partialByte = 1;
        }
        bitIndex = (bitIndex + 1) & 7;
    }

    int32_t historySize() const { return static_cast<int32_t>(historyMask + 1); }

    // The byte k back: history(1) is the last completed byte. The distance may come from a
    // file header (an image's row width), so the subtraction wraps instead of overflowing.
    uint8_t history(int32_t k) const {
        return historyBuffer[(static_cast<uint32_t>(bytePosition) - static_cast<uint32_t>(k)) &
                             historyMask];
    }
    // The same for k from 1 to 4, from the last bytes alone: for a reader that does without the
    // history ring (the back stage of a pipelined compression, whose front stage holds it).
    uint32_t recentByte(int32_t k) const { return (recentBytes >> (8 * (k - 1))) & 0xFF; }
    // The byte at an absolute position, reduced modulo the ring size.
    uint8_t byteAt(int32_t position) const {
        return historyBuffer[static_cast<uint32_t>(position) & historyMask];
    }
};

}  // namespace kelmo
