// RunContextTable: for one hashed context, which byte followed it last and how many times in a
// row. Records of four bytes (check word, count, byte) form buckets of eight kept in order of use.
#pragma once

#include <cstdint>

#include "core/AlignedArray.h"
#include "core/Numeric.h"

namespace kelmo {

class RunContextTable {
  public:
    struct Record {
        uint16_t check;
        uint8_t count;  // 0 = empty
        uint8_t byte;
    };
    static constexpr int32_t bucketRecords = 8;

    explicit RunContextTable(int32_t tableBytes);

    // Teaches the current record lastByte, the byte just completed, then finds or creates the
    // record of value and moves it to the front of its bucket.
    void setContext(uint32_t value, int lastByte) {
        Record& current = records_[currentRecord_];
        if (current.count == 0 || current.byte != lastByte) {
            current.count = 1;
            current.byte = static_cast<uint8_t>(lastByte);
        } else if (current.count < 255) {
            ++current.count;
        }

        const uint16_t check = static_cast<uint16_t>((value >> 16) ^ value);
        const uint32_t first = (value * 8) & recordMask_;
        Record* const bucket = records_.data() + first;
        int32_t found = -1;
        for (int32_t j = 0; j < bucketRecords; ++j) {
            if (bucket[j].count == 0) bucket[j].check = check;
            if (bucket[j].check == check) {
                found = j;
                break;
            }
        }
        if (found > 0) {
            const Record record = bucket[found];
            for (int32_t j = found; j > 0; --j) bucket[j] = bucket[j - 1];
            bucket[0] = record;
        } else if (found < 0) {
            const int32_t victim = bucket[7].count > bucket[6].count ? 6 : 7;
            for (int32_t j = victim; j > 0; --j) bucket[j] = bucket[j - 1];
            bucket[0] = Record{check, 0, 0};
        }
        currentRecord_ = first;
    }

    // Asks for the bucket that setContext(value) will search.
    [[gnu::always_inline]] void prefetch(uint32_t value) const {
        __builtin_prefetch(records_.data() + ((value * 8) & recordMask_));
    }

    // One input: the run byte's next bit, signed and weighted by the run length, when the run
    // byte agrees with the bits of the current byte so far; else 0.
    int16_t runInput(int partialByte, int bitIndex) const {
        return runInput(records_[currentRecord_], partialByte, bitIndex);
    }
    // The current record, for a caller that forms the input from a copy on another thread.
    const Record& currentRun() const { return records_[currentRecord_]; }
    // The same input from such a copy (its check word is not read).
    static int16_t runInput(const Record& record, int partialByte, int bitIndex) {
        const int32_t runByte = record.byte;
        if (((runByte + 256) >> (8 - bitIndex)) != partialByte) return 0;
        const int32_t expected = (runByte >> (7 - bitIndex)) & 1;
        return static_cast<int16_t>((2 * expected - 1) * 8 * log2Table(record.count + 1u));
    }

    int32_t tableBytes() const { return tableBytes_; }
    int32_t recordCount() const { return recordMask_ + 1; }
    uint32_t currentRecord() const { return currentRecord_; }
    const Record& record(uint32_t i) const { return records_[i]; }

  private:
    int32_t tableBytes_;
    AlignedArray<Record> records_;
    uint32_t recordMask_;
    uint32_t currentRecord_ = 0;
};

}  // namespace kelmo
