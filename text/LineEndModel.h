// LineEndModel: the side stream of the text transform that records, for every gap between a word
// and a lower-case word, whether it was a space or a line break, coded by an adaptive range coder.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace kelmo {

class LineEndModel {
  public:
    static constexpr int32_t contextCount = 2520;
    static constexpr int32_t initialBufferSize = 10240;

    // The context of a gap between the text characters previous and next at the given distance
    // from the last line feed, or -1 when no decision is coded there.
    static int32_t context(int32_t previous, int32_t next, int32_t distance) {
        if (next < 'a' || next > 'z') return -1;
        int32_t mapped;
        if (previous >= 'a' && previous <= 'z') {
            mapped = previous;
        } else if (previous == '.' || previous == '\'') {
            mapped = 125;
        } else if (previous == ',') {
            mapped = 123;
        } else {
            return -1;
        }
        const int32_t band = distance < 0 ? 0 : (distance < 80 ? distance : 80) / 5;
        return 87 + 5 * ((mapped - 97) / 2) + 80 * band;
    }

    // Both sides: the line-end state unknown, the counts at 1, a reset due at the next gap.
    void startFile();
    void resetCounts();
    // Resets the counts when a reset is due; called at every gap the transform treats.
    void resetIfPending() {
        if (resetPending) {
            resetCounts();
            resetPending = false;
        }
    }

    // Encoder.
    void startEncoder();
    void encodeDecision(int32_t context, int bit);  // 0 = space, 1 = line break
    void encodeStateBit(bool lineFeedFile);         // once, after the first converted break
    // Flushes the range encoder and appends the side stream and its 4-byte length to out.
    void finishEncoder(std::FILE* out);
    const std::vector<uint8_t>& encodedBytes() const { return output_; }

    // Decoder, over the side-stream bytes (empty when the stream has none).
    void startDecoder(std::vector<uint8_t> bytes);
    int decodeDecision(int32_t context);
    void decodeStateBit();
    // True once the decoder needed a byte beyond the side stream; each such byte is reported
    // on standard error and read as 0.
    bool readPastEnd() const { return readPastEnd_; }

    std::array<uint32_t, contextCount> spaceCount{};
    std::array<uint32_t, contextCount> breakCount{};
    int32_t lineEndState = 0;  // 0 unknown, 1 CR LF, 2 LF
    int32_t lineStart = 0;
    int32_t decisionCount = 0;
    bool resetPending = true;

  private:
    void updateCounts(int32_t context, int bit);
    void shiftLow();
    void appendByte(uint8_t byte);
    void normaliseEncoder();
    void normaliseDecoder();
    uint32_t nextInputByte();

    // Encoder: low has 32 bits and a carry in bit 32.
    uint64_t low_ = 0;
    uint32_t range_ = 0xFFFFFFFFu;
    uint8_t cache_ = 0;
    int64_t pendingBytes_ = 0;
    std::vector<uint8_t> output_;

    // Decoder.
    uint32_t code_ = 0;
    std::vector<uint8_t> input_;
    size_t inputPosition_ = 0;
    bool readPastEnd_ = false;
};

}  // namespace kelmo
