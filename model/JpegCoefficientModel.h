// JpegCoefficientModel: predicts the entropy-coded data of baseline JPEG images from contexts
// of the Huffman code being read and the coefficients decoded before it, and gives the main
// mixer one input while it does.
#pragma once

#include <cstdint>
#include <memory>

#include "model/CodingState.h"
#include "model/JpegStreamTracker.h"

namespace kelmo {

class LogisticMixer;
class ProbabilityRefiner;

class JpegCoefficientModel {
  public:
    static constexpr int32_t contextCount = 19;

    explicit JpegCoefficientModel(CodingState& state);
    ~JpegCoefficientModel();
    JpegCoefficientModel(const JpegCoefficientModel&) = delete;
    JpegCoefficientModel& operator=(const JpegCoefficientModel&) = delete;

    // Called once per coded bit. Returns 1 when it predicted the next bit (and added its one
    // input to mixer), else whether a scan was open at the last byte boundary (no input).
    int32_t predict(LogisticMixer& mixer) {
        if (!tracker_.track()) return tracker_.inScanAtByteStart();
        return predictBit(mixer);
    }

    const JpegStreamTracker& tracker() const { return tracker_; }
    int32_t bitGroupPhase() const { return bitGroupPhase_; }
    // The context hashes of the last lookup and the state positions of the last prediction.
    uint32_t contextHash(int32_t i) const;
    int32_t statePosition(int32_t i) const;
    uint8_t slotByte(int32_t position) const;
    // The model's own mixer and refiners once the first prediction has created them, else null.
    const LogisticMixer* jpegMixer() const;
    const ProbabilityRefiner* refinerByCode() const;
    const ProbabilityRefiner* refinerByPosition() const;
    bool predicting() const { return tables_ != nullptr; }

  private:
    struct Tables;

    int32_t predictBit(LogisticMixer& mixer);
    void computeContexts(uint32_t codeContext, int32_t componentCoefficient);

    CodingState& state_;
    JpegStreamTracker tracker_;
    std::unique_ptr<Tables> tables_;  // created on the first prediction
    int32_t bitGroupPhase_ = 2;
    bool lookupDone_ = false;
};

}  // namespace kelmo
