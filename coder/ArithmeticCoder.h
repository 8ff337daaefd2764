// ArithmeticCoder: the binary arithmetic coder over a 32-bit interval with 12-bit
// probabilities. Every byte it writes is final, so it needs no carry handling.
#pragma once

#include <cstdint>
#include <cstdio>
#include <utility>

namespace kelmo {

enum class CoderMode { Compress = 0, Decompress = 1 };

// Predictor needs `int probability() const` (0..4095, the chance of a 1) and
// `void update(int bit)`, called after every coded bit.
template <class Predictor>
class ArithmeticCoderT {
  public:
    template <class... PredictorArgs>
    ArithmeticCoderT(CoderMode mode, std::FILE* archive, PredictorArgs&&... args)
        : predictor(std::forward<PredictorArgs>(args)...), mode_(mode), archive_(archive) {
        if (mode_ == CoderMode::Decompress) {
            for (int i = 0; i < 4; ++i) codeValue_ = (codeValue_ << 8) | nextArchiveByte();
        }
    }

    CoderMode mode() const { return mode_; }

    void encodeBit(int bit) {
        narrow(bit, split());
        predictor.update(bit);
        while (((low_ ^ high_) & 0xFF000000u) == 0) {
            std::putc(static_cast<int>(high_ >> 24), archive_);
            low_ <<= 8;
            high_ = (high_ << 8) | 255;
        }
    }

    int decodeBit() {
        const uint32_t mid = split();
        const int bit = codeValue_ <= mid ? 1 : 0;
        narrow(bit, mid);
        predictor.update(bit);
        while (((low_ ^ high_) & 0xFF000000u) == 0) {
            low_ <<= 8;
            high_ = (high_ << 8) | 255;
            codeValue_ = (codeValue_ << 8) | nextArchiveByte();
        }
        return bit;
    }

    // With a predictor that runs its models ahead (one with a pipeline), the byte is queued
    // there and coded once the models have had it a while; the archive's bytes are then
    // complete only after codeQueuedBytes or flush.
    void encodeByte(int value) {
        if constexpr (requires { predictor.queueAhead(); }) {
            if (auto* ahead = predictor.queueAhead()) {
                ahead->queue(value, predictor.state().fileKind);
                for (int byte; (byte = ahead->takeByte(false)) >= 0;) encodeByteNow(byte);
                return;
            }
        }
        encodeByteNow(value);
    }

    // Codes every byte queued by encodeByte.
    void codeQueuedBytes() {
        if constexpr (requires { predictor.pipeline(); }) {
            if (auto* ahead = predictor.pipeline()) {
                for (int byte; (byte = ahead->takeByte(true)) >= 0;) encodeByteNow(byte);
            }
        }
    }

    int decodeByte() {
        int value = 0;
        _Pragma("GCC unroll 8") for (int i = 0; i < 8; ++i) value = 2 * value + decodeBit();
        return value;
    }

    // Writes the final byte; with 255 read past the end it places the decoder inside the interval.
    void flush() {
        codeQueuedBytes();
        if (mode_ == CoderMode::Compress) std::putc(static_cast<int>(low_ >> 24), archive_);
    }

    // True once the decoder has asked for more bytes past the end of the archive than its
    // four-byte window can run ahead of the last coded byte: the archive is cut short, or what
    // is being decoded was never coded.
    bool pastEnd() const { return bytesPastEnd_ > 4; }
    // True once the decoder has taken its whole input: a valid body decoded to its last bit
    // leaves it exactly three bytes beyond its final byte.
    bool tookWholeInput() const { return bytesPastEnd_ >= 3; }

    // Lets the decoder take at most `bytes` more bytes from the archive: what lies behind them
    // (an integrity trailer) reads as if it were past the end. A negative count says that the
    // last -bytes already taken lay beyond that end.
    void limitInput(int64_t bytes) {
        if (bytes < 0) bytesPastEnd_ -= bytes;
        bytesLeft_ = bytes < 0 ? 0 : bytes;
    }

    Predictor predictor;

  private:
    // Unrolled: the loop's exit, eight long updates away, is beyond what branch prediction sees.
    void encodeByteNow(int value) {
        _Pragma("GCC unroll 8") for (int i = 7; i >= 0; --i) encodeBit((value >> i) & 1);
    }

    // Keeps the part of the interval that belongs to bit: up to mid for a 1, above it for a 0.
    // Selected without a branch, since the coded bits are by their nature hard to predict.
    void narrow(int bit, uint32_t mid) {
        const uint32_t one = 0u - static_cast<uint32_t>(bit);  // all ones for a 1 bit
        high_ = (mid & one) | (high_ & ~one);
        low_ = (low_ & one) | ((mid + 1) & ~one);
    }

    uint32_t split() const {
        const uint32_t range = high_ - low_;
        const int32_t probability = predictor.probability();
        const uint32_t p =
            static_cast<uint32_t>(probability < 2048 ? probability + 1 : probability);
        return low_ + (range >> 12) * p + (((range & 0xFFFu) * p) >> 12);
    }

    uint32_t nextArchiveByte() {
        if (bytesLeft_ <= 0) {
            ++bytesPastEnd_;
            return 255u;
        }
        --bytesLeft_;
        const int c = std::getc(archive_);
        if (c != EOF) return static_cast<uint32_t>(c);
        ++bytesPastEnd_;
        return 255u;
    }

    CoderMode mode_;
    std::FILE* archive_;
    uint32_t low_ = 0;
    uint32_t high_ = 0xFFFFFFFFu;
    uint32_t codeValue_ = 0;
    int64_t bytesPastEnd_ = 0;
    int64_t bytesLeft_ = INT64_MAX;
};

}  // namespace kelmo

#include "model/BitPredictor.h"

namespace kelmo {
// The coder of a run, driven by the run's bit predictor.
using ArithmeticCoder = ArithmeticCoderT<BitPredictor>;
}  // namespace kelmo
