// LineEndModel: adaptive counts per gap context and the carry-propagating range coder of the
// line-end side stream.

#include "text/LineEndModel.h"

#include <utility>

namespace kelmo {

// Codes yes-or-no decisions with a range coder that splits its range by two adaptive counts per
// context. Encoder and decoder divide the range with the same integer arithmetic and then call
// updateCounts, so their counts stay equal only while both make the same calls in the same order.
// Encoding runs from startEncoder through the decisions to finishEncoder. Decoding needs startFile
// as well as startDecoder, because startDecoder leaves the counts alone.
void LineEndModel::startFile() {
    lineEndState = 0;
    resetCounts();
    resetPending = true;
}

void LineEndModel::resetCounts() {
    spaceCount.fill(1);
    breakCount.fill(1);
}

void LineEndModel::startEncoder() {
    startFile();
    lineStart = 0;
    decisionCount = 0;
    low_ = 0;
    range_ = 0xFFFFFFFFu;
    cache_ = 0;
    pendingBytes_ = 0;
    output_.clear();
    output_.reserve(initialBufferSize);
}

void LineEndModel::updateCounts(int32_t context, int bit) {
    uint32_t& spaces = spaceCount[context];
    uint32_t& breaks = breakCount[context];
    (bit ? breaks : spaces) += 4;
    // Halving keeps the sum below 32768, so with a range of at least 2^24 the quotient r is at
    // least 512. Rounding up keeps both counts at 1 or more, so neither decision ends up with an
    // empty share: 32764 and 4 become 16382 and 2.
    if (spaces + breaks >= 32768) {
        spaces = (spaces + 1) / 2;
        breaks = (breaks + 1) / 2;
    }
}

void LineEndModel::encodeDecision(int32_t context, int bit) {
    const uint32_t spaces = spaceCount[context];
    const uint32_t r = range_ / (spaces + breakCount[context]);
    // A space takes the lower part of the range and a break the part above it. With counts 5 and
    // 1, a space keeps five sixths.
    if (bit) {
        low_ += static_cast<uint64_t>(spaces) * r;
        range_ = breakCount[context] * r;
    } else {
        range_ = spaces * r;
    }
    normaliseEncoder();
    updateCounts(context, bit);
    ++decisionCount;
}

void LineEndModel::encodeStateBit(bool lineFeedFile) {
    const uint32_t r = range_ / 2;
    if (lineFeedFile) {
        low_ += r;
        lineEndState = 2;
    } else {
        lineEndState = 1;
    }
    range_ = r;
    normaliseEncoder();
    ++decisionCount;
}

void LineEndModel::normaliseEncoder() {
    while (range_ < (1u << 24)) {
        shiftLow();
        range_ <<= 8;
    }
}

void LineEndModel::appendByte(uint8_t byte) {
    // Doubling keeps appending amortised constant time.
    if (output_.size() == output_.capacity()) output_.reserve(2 * output_.capacity() + 1);
    output_.push_back(byte);
}

void LineEndModel::shiftLow() {
    const uint32_t low32 = static_cast<uint32_t>(low_);
    const uint32_t carry = static_cast<uint32_t>(low_ >> 32);
    // A top byte of 0xFF could still be changed by a carry, so it is only counted. Once the carry
    // is known, cache 0x12 with two pending bytes goes out as 12 FF FF, or as 13 00 00 with a
    // carry.
    if (low32 < 0xFF000000u || carry != 0) {
        appendByte(static_cast<uint8_t>(cache_ + carry));
        for (; pendingBytes_ > 0; --pendingBytes_) appendByte(static_cast<uint8_t>(0xFF + carry));
        cache_ = static_cast<uint8_t>(low32 >> 24);
    } else {
        ++pendingBytes_;
    }
    low_ = static_cast<uint32_t>(low32 << 8);
}

void LineEndModel::finishEncoder(std::FILE* out) {
    if (decisionCount > 0) {
        // Five shifts push out the cached byte and all four bytes of low_.
        for (int i = 0; i < 5; ++i) shiftLow();
        std::fwrite(output_.data(), 1, output_.size(), out);
    } else {
        output_.clear();
    }
    const uint32_t length = static_cast<uint32_t>(output_.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        std::putc(static_cast<int>((length >> shift) & 0xFF), out);
}

void LineEndModel::startDecoder(std::vector<uint8_t> bytes) {
    input_ = std::move(bytes);
    inputPosition_ = 0;
    readPastEnd_ = false;
    code_ = 0;
    range_ = 0xFFFFFFFFu;
    if (!input_.empty()) {
        // The first byte is the encoder's initial zero cache and drops out of the 32-bit code_.
        for (int i = 0; i < 5; ++i) code_ = (code_ << 8) | nextInputByte();
    }
}

uint32_t LineEndModel::nextInputByte() {
    if (inputPosition_ < input_.size()) return input_[inputPosition_++];
    // Every byte wanted beyond the side stream is reported; the decoder ends the file after the
    // current token, so only a few can be.
    std::fputs("File is corrupted! (RangeCoder)\n", stderr);
    readPastEnd_ = true;
    return 0;
}

void LineEndModel::normaliseDecoder() {
    while (range_ < (1u << 24)) {
        code_ = (code_ << 8) | nextInputByte();
        range_ <<= 8;
    }
}

int LineEndModel::decodeDecision(int32_t context) {
    const uint32_t spaces = spaceCount[context];
    const uint32_t r = range_ / (spaces + breakCount[context]);
    int bit;
    if (code_ / r < spaces) {
        bit = 0;
        range_ = spaces * r;
    } else {
        bit = 1;
        code_ -= spaces * r;
        range_ = breakCount[context] * r;
    }
    normaliseDecoder();
    updateCounts(context, bit);
    return bit;
}

void LineEndModel::decodeStateBit() {
    const uint32_t r = range_ / 2;
    if (code_ >= r) {
        code_ -= r;
        lineEndState = 2;
    } else {
        lineEndState = 1;
    }
    range_ = r;
    normaliseDecoder();
}

}  // namespace kelmo
