// DirectContextTable: for one small context, a directly indexed 16-bit probability per context
// value and partial byte, trained at rate 1/128.
#pragma once

#include <cstdint>

#include "core/AlignedArray.h"
#include "core/Numeric.h"
#include "model/primitives/LogisticMixer.h"

namespace kelmo {

class DirectContextTable {
  public:
    explicit DirectContextTable(int32_t entryCount);

    // The row of value (reduced to the table) for the coming byte.
    void setContext(uint32_t value) {
        contextBase_ =
            static_cast<int32_t>((value * 256) & static_cast<uint32_t>(entryCount_ - 256));
    }

    // Trains the current entry with codedBit, moves to the entry of partialByte and adds it.
    void addPrediction(LogisticMixer& mixer, int codedBit, int partialByte) {
        const int32_t t = entries_[currentEntry_];
        entries_[currentEntry_] = static_cast<uint16_t>(t + ((codedBit * 65536 - t + 64) >> 7));
        currentEntry_ = contextBase_ + partialByte;
        mixer.addInput(logit(entries_[currentEntry_] >> 4));
    }

    int32_t entryCount() const { return entryCount_; }
    int32_t contextBase() const { return contextBase_; }
    int32_t currentEntry() const { return currentEntry_; }
    int entry(int32_t i) const { return entries_[i]; }

  private:
    int32_t entryCount_;
    AlignedArray<uint16_t> entries_;
    int32_t contextBase_ = 0;
    int32_t currentEntry_ = 0;
};

}  // namespace kelmo
