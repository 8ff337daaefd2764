// JpegStreamTracker: follows the coded bytes as a baseline JPEG stream, finds its tables and its
// scan, and decodes the Huffman-coded scan data one bit behind the coder for the JPEG model.
#pragma once

#include <cstdint>

#include "core/AlignedArray.h"
#include "model/CodingState.h"

namespace kelmo {

enum class JpegState : int32_t { None = 0, Header = 1, Scan = 2 };

// The codes of one length in one Huffman table: codeStart <= code < codeEnd, and the symbol of
// codeStart at firstValue in the value table.
struct HuffmanRange {
    uint32_t codeStart;
    uint32_t codeEnd;
    int32_t firstValue;
};

class JpegStreamTracker {
  public:
    static constexpr int32_t maxDhtSegments = 8;
    static constexpr int32_t maxBlocks = 10;
    static constexpr int32_t historySize = 131072;

    // Creates the tables (charged to the memory account).
    explicit JpegStreamTracker(CodingState& state);

    // Follows the stream by the bit just coded (state.advance has run). Returns true when the
    // JPEG model predicts the next bit; false when this call ends without a prediction, and
    // the model then returns inScanAtByteStart().
    bool track() {
        if (state_.bitIndex == 0) {
            inScanAtByteStart_ = jpegState_ == JpegState::Scan ? 1 : 0;
            if (segmentSkip_ > 0 && --segmentSkip_ > 0) return false;
            if (!scanMarkers()) return false;
        } else if (jpegState_ == JpegState::None || segmentSkip_ > 0) {
            return false;
        }
        if (state_.bytePosition == scanDataStart_ && state_.bitIndex == 1 && !readScanTables()) {
            return false;
        }
        if (mcuSize_ != 0 && !consumeCodedBit()) return false;
        return jpegState_ != JpegState::None && scanDataStart_ != 0;
    }

    // The steps of track(), each false when it ends the call (an ended image or an error).
    bool scanMarkers();
    bool readScanTables();
    bool consumeCodedBit();

    // Gives up on the image until the next start-of-image.
    void endImage() { jpegState_ = JpegState::None; }

    JpegState jpegState() const { return jpegState_; }
    int32_t inScanAtByteStart() const { return inScanAtByteStart_; }
    int32_t segmentSkip() const { return segmentSkip_; }
    int32_t scanDataStart() const { return scanDataStart_; }
    int32_t dhtCount() const { return dhtCount_; }
    int32_t dhtPosition(int32_t i) const { return dhtPositions_[i]; }
    int32_t sofPosition() const { return sofPosition_; }
    int32_t sosPosition() const { return sosPosition_; }
    const HuffmanRange& huffmanRange(int32_t tableClass, int32_t table, int32_t length) const {
        return huffmanRanges_[tableClass * 64 + table * 16 + length - 1];
    }
    uint8_t huffmanValue(int32_t i) const { return huffmanValues_[i]; }

    int32_t mcuSize() const { return mcuSize_; }
    int32_t mcuPosition() const { return mcuPosition_; }
    int32_t mcuColumn() const { return mcuColumn_; }
    int32_t mcuColumns() const { return mcuColumns_; }
    int32_t blockComponent(int32_t block) const { return blockComponent_[block]; }
    int32_t dcTableOfBlock(int32_t block) const { return dcTableOfBlock_[block]; }
    int32_t acTableOfBlock(int32_t block) const { return acTableOfBlock_[block]; }
    int32_t dcPredictor(int32_t component) const { return dcPredictors_[component]; }

    uint32_t codeBits() const { return codeBits_; }
    int32_t bitsRead() const { return bitsRead_; }
    int32_t codeLength() const { return codeLength_; }
    int32_t runSize() const { return runSize_; }

    // The summary byte of coefficient k (taken modulo the ring size), and how many were written.
    uint8_t coefficientHistory(uint32_t k) const {
        return coefficientHistory_[k & (historySize - 1)];
    }
    uint32_t coefficientCursor() const { return coefficientCursor_; }
    int32_t recentRunSize(int32_t i) const { return recentRunSizes_[i]; }  // 0 is the newest
    int32_t lastDc() const { return lastDc_; }
    uint32_t lastCodeHash() const { return lastCodeHash_; }
    int32_t sizeSum(int32_t i) const { return sizeSums_[i]; }  // 0 is the current block

  private:
    uint8_t back(int32_t k) const { return state_.history(k); }
    uint8_t at(int64_t position) const { return state_.byteAt(static_cast<int32_t>(position)); }
    int32_t bigEndian16(int64_t position) const { return at(position) << 8 | at(position + 1); }
    bool readHuffmanSegment(int64_t d, int64_t p);
    bool readLayout();
    void appendHistory(uint32_t byte) {
        coefficientHistory_[coefficientCursor_ & (historySize - 1)] = static_cast<uint8_t>(byte);
        ++coefficientCursor_;
    }
    void resetDecoder() {
        runSize_ = -1;
        codeLength_ = 0;
        bitsRead_ = 0;
        codeBits_ = 0;
    }
    bool error() {
        jpegState_ = JpegState::None;
        return false;
    }

    CodingState& state_;

    JpegState jpegState_ = JpegState::None;
    int32_t inScanAtByteStart_ = 0;
    int32_t segmentSkip_ = 0;
    int32_t scanDataStart_ = 0;
    int32_t dhtCount_ = 0;
    int32_t sofPosition_ = 0;
    int32_t sosPosition_ = 0;

    AlignedArray<int32_t> dhtPositions_;
    AlignedArray<HuffmanRange> huffmanRanges_;
    AlignedArray<uint8_t> huffmanValues_;
    AlignedArray<int32_t> blockComponent_;
    int32_t dcTableOfBlock_[maxBlocks] = {};
    int32_t acTableOfBlock_[maxBlocks] = {};
    AlignedArray<int32_t> dcPredictors_;
    AlignedArray<uint8_t> coefficientHistory_;
    // Counts modulo 2^32: a hostile stream of end-of-block codes can write billions of bytes.
    uint32_t coefficientCursor_ = 0;

    int32_t mcuSize_ = 0;
    int32_t mcuPosition_ = 0;
    int32_t mcuColumn_ = 0;
    int32_t mcuColumns_ = 0;

    uint32_t codeBits_ = 0;
    int32_t bitsRead_ = 0;
    int32_t codeLength_ = 0;
    int32_t runSize_ = -1;

    int32_t recentRunSizes_[3] = {};
    int32_t lastDc_ = 0;
    uint32_t lastCodeHash_ = 0;
    int32_t sizeSums_[4] = {};
};

}  // namespace kelmo
