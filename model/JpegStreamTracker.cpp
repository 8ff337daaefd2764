// JpegStreamTracker: marker scanning, table reading and the bit-serial Huffman decoder.
// Every byte of the stream is read through the history ring and every index is checked first.

#include "model/JpegStreamTracker.h"

#include <algorithm>
#include <cstdio>

#include "core/Numeric.h"

namespace kelmo {

namespace {
// p + k: positions are byte counts, which wrap past 2^31, and so do the positions taken from them.
int32_t offsetPosition(int32_t p, int32_t k) {
    return static_cast<int32_t>(static_cast<uint32_t>(p) + static_cast<uint32_t>(k));
}
}  // namespace

JpegStreamTracker::JpegStreamTracker(CodingState& state)
    : state_(state),
      dhtPositions_(maxDhtSegments),
      huffmanRanges_(128),
      huffmanValues_(2048),
      blockComponent_(maxBlocks),
      dcPredictors_(4),
      coefficientHistory_(historySize) {}

bool JpegStreamTracker::scanMarkers() {
    const int32_t p = state_.bytePosition;
    if (jpegState_ == JpegState::None) {
        // A start-of-image followed at once by an APPn marker begins an image.
        if (back(4) != 0xFF || back(3) != 0xD8 || back(2) != 0xFF || (back(1) >> 4) != 0xE) {
            return false;
        }
        jpegState_ = JpegState::Header;
        resetDecoder();
        mcuSize_ = 0;
        scanDataStart_ = 0;
        dhtCount_ = 0;
        sofPosition_ = 0;
        sosPosition_ = 0;
        segmentSkip_ = 0;
        coefficientCursor_ = 0;
        mcuPosition_ = 0;
        std::fill_n(huffmanRanges_.data(), 128, HuffmanRange{0, 0, 0});
        std::fill_n(dcPredictors_.data(), 4, 0);
    } else if (scanDataStart_ != 0 && back(2) == 0xFF && back(1) != 0x00 &&
               (back(1) & 0xF8) != 0xD0) {
        // Any marker but a restart after the scan has begun ends the image.
        endImage();
        return false;
    }

    // APPn and COM segments are skipped whole, so nothing inside them counts as a marker.
    if (scanDataStart_ == 0 && back(4) == 0xFF && ((back(3) >> 4) == 0xE || back(3) == 0xFE)) {
        segmentSkip_ = (back(2) << 8 | back(1)) + 2;
    }
    if (back(5) == 0xFF && back(4) == 0xDA) {
        const int32_t length = back(3) << 8 | back(2);
        const int32_t components = back(1);
        if (length == 2 * components + 6 && components >= 1 && components <= 4) {
            jpegState_ = JpegState::Scan;
            sosPosition_ = offsetPosition(p, -5);
            scanDataStart_ = offsetPosition(p, -5 + 2 + length);
        }
    }
    if (back(4) == 0xFF && back(3) == 0xC4 && dhtCount_ < maxDhtSegments) {
        dhtPositions_[dhtCount_++] = offsetPosition(p, -4);
    }
    if (back(4) == 0xFF && back(3) == 0xC0) sofPosition_ = offsetPosition(p, -4);
    if (back(2) == 0xFF && (back(1) & 0xF8) == 0xD0) {
        resetDecoder();
        mcuPosition_ = 0;
        std::fill_n(dcPredictors_.data(), 4, 0);
    }
    return true;
}

// Reads the tables of the DHT segment at d; false when the segment is malformed or was not
// complete before the scan data at p.
bool JpegStreamTracker::readHuffmanSegment(int64_t d, int64_t p) {
    const int64_t end = d + 2 + bigEndian16(d + 2);
    int64_t q = d + 4;
    for (int32_t tables = 0; tables < 9 && q < end && end < p && end < q + 2100; ++tables) {
        const int32_t tableClass = at(q) >> 4;
        const int32_t table = at(q) & 15;
        if (tableClass > 1 || table > 3) break;
        const int32_t base = tableClass * 1024 + table * 256;
        for (int32_t k = 0; k < 256; ++k) huffmanValues_[base + k] = at(q + 17 + k);
        uint32_t code = 0;
        int32_t value = base;
        for (int32_t length = 1; length <= 16; ++length) {
            const int32_t count = at(q + length);
            huffmanRanges_[tableClass * 64 + table * 16 + length - 1] =
                HuffmanRange{code, code + count, value};
            value += count;
            code = (code + count) * 2;
        }
        q += 17 + (value - base);
        if (value >= 2048) return false;
    }
    return q == end;
}

bool JpegStreamTracker::readScanTables() {
    for (int32_t i = 0; i < dhtCount_; ++i) {
        if (!readHuffmanSegment(dhtPositions_[i], state_.bytePosition)) return error();
    }
    resetDecoder();
    // Without a baseline frame header the scan is followed but not decoded.
    if (sofPosition_ == 0) return true;
    return readLayout();
}

// Reads the MCU layout from the frame and scan headers and switches the decoder on.
bool JpegStreamTracker::readLayout() {
    const int64_t sos = sosPosition_;
    const int64_t sof = sofPosition_;
    const int32_t scanComponents = at(sos + 4);
    const int32_t frameComponents = at(sof + 9);
    if (scanComponents > 4 || frameComponents > 4) return error();
    if (scanComponents == 0) {
        mcuSize_ = 0;
        return error();
    }
    int32_t blocks = 0;
    int32_t hmax = 0;
    for (int32_t i = 0; i < scanComponents; ++i) {
        const int32_t selector = at(sos + 5 + 2 * i);
        const int32_t tables = at(sos + 6 + 2 * i);
        for (int32_t j = 0; j < frameComponents; ++j) {
            if (at(sof + 10 + 3 * j) != selector) continue;
            const int32_t sampling = at(sof + 11 + 3 * j);
            const int32_t h = sampling >> 4;
            const int32_t v = sampling & 15;
            hmax = std::max(hmax, h);
            if (h * v == 0 || blocks + h * v > maxBlocks) return error();
            // The table numbers are checked before any block of the component is added.
            if ((tables >> 4) > 3 || (tables & 15) > 3) return error();
            for (int32_t k = 0; k < h * v; ++k) {
                blockComponent_[blocks] = i;
                dcTableOfBlock_[blocks] = tables >> 4;
                acTableOfBlock_[blocks] = tables & 15;
                ++blocks;
            }
        }
    }
    if (hmax < 1 || hmax > 10) return error();
    const int32_t width = bigEndian16(sof + 7);
    const int32_t height = bigEndian16(sof + 5);
    std::printf("JPEG %dx%d ", width, height);
    mcuColumns_ = (width - 1) / (8 * hmax) + 1;
    mcuSize_ = 64 * blocks;
    mcuColumn_ = 0;
    return true;
}

bool JpegStreamTracker::consumeCodedBit() {
    // A bit of the byte after 0xFF is stuffing or a marker, not scan data.
    if ((state_.bitIndex == 0 ? back(2) : back(1)) == 0xFF) return true;
    if (bitsRead_ > 32) return error();
    codeBits_ = codeBits_ * 2 + static_cast<uint32_t>(state_.codedBit);
    ++bitsRead_;
    const uint32_t code = codeBits_;
    const int32_t n = bitsRead_;
    const int32_t block = mcuPosition_ >> 6;
    const bool isDc = (mcuPosition_ & 63) == 0;

    if (runSize_ < 0) {
        if (n > 16 || block >= maxBlocks) return error();
        const int32_t tableClass = isDc ? 0 : 1;
        const int32_t table = isDc ? dcTableOfBlock_[block] : acTableOfBlock_[block];
        if (table < 0 || table > 3) return error();
        const HuffmanRange& range = huffmanRanges_[tableClass * 64 + table * 16 + n - 1];
        if (range.codeStart > range.codeEnd || range.firstValue >= 2048) return error();
        if (code >= range.codeEnd) return true;  // the code is longer
        if (code < range.codeStart) return error();
        const int64_t k = static_cast<int64_t>(range.firstValue) + (code - range.codeStart);
        if (k < 0 || k > 2047) return error();
        runSize_ = huffmanValues_[k];
        codeLength_ = n;
    }
    const int32_t size = runSize_ & 15;
    if (codeLength_ + size != n) return true;  // extra bits follow

    lastCodeHash_ = combineHash(code, static_cast<uint32_t>(n));
    recentRunSizes_[2] = recentRunSizes_[1];
    recentRunSizes_[1] = recentRunSizes_[0];
    recentRunSizes_[0] = runSize_;
    int32_t next = 0;
    if (isDc) {
        if (runSize_ >= 12) return error();
        int32_t v = static_cast<int32_t>(code & ((1u << runSize_) - 1));
        if (runSize_ > 0 && v < (1 << (runSize_ - 1))) v = v - (1 << runSize_) + 1;
        const int32_t component = blockComponent_[block];
        // Wrapping sums: a hostile stream may add up DC differences without bound.
        dcPredictors_[component] = static_cast<int32_t>(
            static_cast<uint32_t>(dcPredictors_[component]) + static_cast<uint32_t>(v));
        lastDc_ = dcPredictors_[component];
        if ((coefficientCursor_ & 63) != 0) return error();
        const int32_t shifted = static_cast<int32_t>(static_cast<uint32_t>(lastDc_) + 1023u) >> 3;
        appendHistory(static_cast<uint32_t>(shifted) & 255);
        sizeSums_[3] = sizeSums_[2];
        sizeSums_[2] = sizeSums_[1];
        sizeSums_[1] = sizeSums_[0];
        sizeSums_[0] = runSize_;
        next = mcuPosition_ + 1;
    } else if (runSize_ == 0) {
        // End of block: the remaining coefficients of the block are zero.
        next = (mcuPosition_ + 63) & ~63;
        if (next > mcuSize_ || next > 640) return error();
        while ((coefficientCursor_ & 63) != 0) appendHistory(0);
    } else {
        const int32_t run = runSize_ >> 4;
        if (size > 10) return error();
        if ((mcuPosition_ + run) >> 6 != block) return error();
        next = mcuPosition_ + run + 1;
        for (int32_t k = run; k >= 1; --k) appendHistory(static_cast<uint32_t>(k * 16 + size));
        sizeSums_[0] += size;
        appendHistory(static_cast<uint32_t>(size * 16 + 12) + (((code * 4u) >> size) & 3));
    }
    if (next > mcuSize_) return error();
    if (next == mcuSize_) {
        mcuPosition_ = 0;
        if (++mcuColumn_ >= mcuColumns_) mcuColumn_ = 0;
    } else {
        mcuPosition_ = next;
    }
    resetDecoder();
    return true;
}

}  // namespace kelmo
