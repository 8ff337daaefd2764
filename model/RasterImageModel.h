// RasterImageModel: spots 24-bit bitmaps and uncompressed TIFF images while they are coded and
// predicts their bytes from the neighbouring pixels of the same channel and the other channels.
#pragma once

#include <array>
#include <cstdint>

#include "model/CodingState.h"
#include "model/primitives/ContextHashTable.h"
#include "model/primitives/DirectContextTable.h"
#include "model/primitives/LogisticMixer.h"

namespace kelmo {

class RasterImageModel {
  public:
    static constexpr int32_t hashedContexts = 8;
    // The inputs it adds per bit while an image is active: one per direct table, six per hashed
    // context.
    static constexpr int32_t inputCount = 6 + 6 * hashedContexts;

    // Creates the six direct tables and the hashed table (4 * memoryUnit bytes).
    explicit RasterImageModel(CodingState& state);

    // Called once per coded bit. While an image is active it adds 54 inputs and returns the row
    // width in bytes (which may be 0 in odd header cases); otherwise it adds nothing and returns 0.
    int32_t predict(LogisticMixer& mixer) {
        if (state_.bitIndex == 0) {
            detectBitmap();
            detectTiff();
        }
        if (state_.bytePosition > imageEnd_) {
            rowWidth_ = 0;
            return 0;
        }
        if (state_.bitIndex == 0) setContexts();
        for (DirectContextTable& table : directTables_) {
            table.addPrediction(mixer, state_.codedBit, state_.partialByte);
        }
        hashTable_.mixInto(mixer, state_.codedBit);
        return rowWidth_;
    }

    // The tables, T1 to T6 and the hashed one, for tests to look into.
    const DirectContextTable& directTable(int32_t i) const { return directTables_[i]; }
    const ContextHashTable& hashTable() const { return hashTable_; }

  private:
    void detectBitmap();
    void detectTiff();
    void setContexts();

    // Header fields are read back through the history ring; every position is reduced modulo
    // its size, and position arithmetic wraps instead of overflowing.
    uint32_t byteBack(int32_t k) const {
        return state_.byteAt(static_cast<int32_t>(static_cast<uint32_t>(state_.bytePosition) -
                                                  static_cast<uint32_t>(k)));
    }
    // Little-endian 32-bit number whose lowest byte is k back, as a signed value.
    int32_t le32Back(int32_t k) const {
        return static_cast<int32_t>(byteBack(k) | byteBack(k - 1) << 8 | byteBack(k - 2) << 16 |
                                    byteBack(k - 3) << 24);
    }
    // Little-endian numbers whose lowest byte is at tiffHeaderEnd_ + offset.
    uint32_t tiffByte(int32_t offset) const {
        return state_.byteAt(static_cast<int32_t>(static_cast<uint32_t>(tiffHeaderEnd_) +
                                                  static_cast<uint32_t>(offset)));
    }
    int32_t tiffLe16(int32_t offset) const {
        return static_cast<int32_t>(tiffByte(offset) | tiffByte(offset + 1) << 8);
    }
    int32_t tiffLe32(int32_t offset) const {
        return static_cast<int32_t>(tiffByte(offset) | tiffByte(offset + 1) << 8 |
                                    tiffByte(offset + 2) << 16 | tiffByte(offset + 3) << 24);
    }

    CodingState& state_;
    int32_t rowWidth_ = 0;       // bytes per image row; 0 when no image is active
    int32_t imageEnd_ = 0;       // last byte position (inclusive) of the active image
    int32_t tiffHeaderEnd_ = 0;  // byte position just after a TIFF signature, 0 if none pending
    std::array<DirectContextTable, 6> directTables_;
    ContextHashTable hashTable_;
};

}  // namespace kelmo
