// ContextHashTable: bit-history states of several hashed contexts in 64-byte buckets. Each byte
// is served in three groups of bits (1-2, 3-5, 6-8), one slot lookup per group and context; the
// first group's slot also keeps the context's run record. Every bit adds six inputs per context.
#pragma once

#include <emmintrin.h>

#include <bit>
#include <cstdint>
#include <memory>

#include "core/AlignedArray.h"
#include "core/Numeric.h"
#include "core/RandomGenerator.h"
#include "model/primitives/BitHistoryTable.h"
#include "model/primitives/LogisticMixer.h"
#include "model/primitives/StateProbabilityMap.h"

namespace kelmo {

class ContextHashTable {
  public:
    // Bucket layout: seven 16-bit check words (bytes 0-13), the recency byte (14: low half the
    // slot used last, high half the one before, 15 = none), seven 7-byte slots from byte 15.
    static constexpr int32_t bucketBytes = 64;
    static constexpr int32_t slotsPerBucket = 7;
    static constexpr int32_t recencyByte = 14;
    static constexpr int32_t firstSlotByte = 15;
    static constexpr int32_t slotBytes = 7;
    static constexpr int32_t runRecordOffset =
        3;  // run count, then run byte, in the first group's slot

    ContextHashTable(int32_t tableBytes, int32_t contextCount, RandomGenerator& random);

    // Sets hashed context i for the coming byte; called for every context at the start of a byte.
    void setContext(int32_t i, uint32_t value) {
        contextHashes_[i] = finalizeHash(value, static_cast<uint32_t>(i));
        prefetchBucket(contextHashes_[i] + 1u);  // the first lookup of the byte
        bitCount_ = 0;
        phase_ = 0;
    }

    // Trains every context with bit, moves it to the state for the next bit and adds its six
    // inputs. Returns the number of contexts whose new state is not empty.
    int32_t mixInto(LogisticMixer& mixer, int bit) {
        tablePartialByte_ = 2 * tablePartialByte_ + bit;
        if (tablePartialByte_ >= 256) {
            lastByte_ = tablePartialByte_ - 256;
            tablePartialByte_ = 1;
        }
        // The group position and the run mode are the same for every context of one call: each
        // combination has its own loop, free of the tests that do not apply to it.
        const int32_t runMode = bitCount_ == 0  ? firstBitOfByte
                                : bitCount_ < 8 ? runActive
                                                : runOver;
        int16_t* const out = mixer.addInputs(6 * contextCount_);
        int32_t known;
        switch (3 * phase_ + runMode) {
            case 0:
                known = mixContexts<0, firstBitOfByte>(out, bit);
                break;
            case 1:
                known = mixContexts<0, runActive>(out, bit);
                break;
            case 2:
                known = mixContexts<0, runOver>(out, bit);
                break;
            case 3:
                known = mixContexts<1, firstBitOfByte>(out, bit);
                break;
            case 4:
                known = mixContexts<1, runActive>(out, bit);
                break;
            case 5:
                known = mixContexts<1, runOver>(out, bit);
                break;
            case 6:
                known = mixContexts<2, firstBitOfByte>(out, bit);
                break;
            case 7:
                known = mixContexts<2, runActive>(out, bit);
                break;
            default:
                known = mixContexts<2, runOver>(out, bit);
                break;
        }
        const int32_t partial = tablePartialByte_;
        bitCount_ = bitCount_ + 1;
        phase_ = phase_ + 1;
        if (phase_ == 3 || bitCount_ == 2) phase_ = 0;
        if (phase_ == 0 && partial < 128) {
            // The next call looks up one of two neighbouring buckets per context: fetch both.
            const uint32_t* const hashes = contextHashes_.data();
            for (int32_t i = 0; i < contextCount_; ++i) {
                prefetchBucket(hashes[i] + 2u * static_cast<uint32_t>(partial));
                prefetchBucket(hashes[i] + 2u * static_cast<uint32_t>(partial) + 1u);
            }
        }
        return known;
    }

    int32_t contextCount() const { return contextCount_; }
    int32_t bucketCount() const { return bucketCount_; }
    int32_t bitCount() const { return bitCount_; }
    int32_t phase() const { return phase_; }
    int32_t lastByte() const { return lastByte_; }
    int32_t tablePartialByte() const { return tablePartialByte_; }
    uint32_t contextHash(int32_t i) const { return contextHashes_[i]; }
    // Byte offsets into the bucket memory.
    uint32_t currentSlot(int32_t i) const { return currentSlot_[i]; }
    uint32_t slotStart(int32_t i) const { return slotStart_[i]; }
    uint32_t runRecord(int32_t i) const { return runRecord_[i]; }
    const uint8_t* bucketData() const { return buckets_.data(); }

  private:
    // How a call treats the run records: on the first bit of a byte the previous record learns
    // the byte and the new one is taken; up to the eighth bit it adds its prediction; after that
    // (when the owner skipped setContext) it adds 0.
    static constexpr int32_t firstBitOfByte = 0;
    static constexpr int32_t runActive = 1;
    static constexpr int32_t runOver = 2;
    static constexpr int32_t mapStride = 288;  // entries from one context's map to the next

    // The per-context steps of one mixInto call for group position Phase; returns the count of
    // contexts whose new state is not empty.
    template <int32_t Phase, int32_t RunMode>
    int32_t mixContexts(int16_t* out, int bit) {
        // Everything the loop reads lives in locals: the state bytes it writes could alias
        // any member as far as the compiler knows.
        const int32_t partial = tablePartialByte_;
        const int32_t bitCount = bitCount_;
        const int32_t lastByte = lastByte_;
        const int32_t contexts = contextCount_;
        uint8_t* const base = buckets_.data();
        uint32_t* const currentSlot = currentSlot_.data();
        uint32_t* const slotStart = slotStart_.data();
        uint32_t* const runRecord = runRecord_.data();
        const uint32_t* const hashes = contextHashes_.data();
        uint16_t* const maps = mapEntries_.data();
        int32_t* const mapLastState = mapLastState_.get();
        RandomGenerator& random = random_;
        const int32_t lowBits = Phase == 1 ? 1 + (partial & 1) : 3 + (partial & 3);
        int32_t known = 0;
        for (int32_t i = 0; i < contexts; ++i) {
            // Advance the state; among the high states an advance is often held back so that
            // long runs are counted more slowly.
            uint8_t* const state = base + currentSlot[i];
            int32_t next = nextState(*state, bit);
            if (next >= 204 && (random.next() << ((452 - next) >> 3)) != 0) next -= 4;
            *state = static_cast<uint8_t>(next);

            uint32_t slot;
            if constexpr (Phase == 0) {
                slot = findSlot(base, hashes[i], partial);
                slotStart[i] = slot;
            } else {
                slot = slotStart[i] + static_cast<uint32_t>(lowBits);
            }
            currentSlot[i] = slot;

            if constexpr (RunMode == firstBitOfByte) {
                // The previous byte's run record learns the byte just completed.
                uint8_t* const run = base + runRecord[i];
                if (run[0] == 0 || run[1] != lastByte) {
                    run[0] = 1;
                    run[1] = static_cast<uint8_t>(lastByte);
                } else if (run[0] < 255) {
                    ++run[0];
                }
                runRecord[i] = slotStart[i] + runRecordOffset;
            }

            int32_t runInput = 0;
            if constexpr (RunMode != runOver) {
                // The run byte's next bit, signed, when the byte agrees with the bits so far.
                const uint8_t* const run = base + runRecord[i];
                const int32_t runByte = run[1];
                const int32_t magnitude = 8 * log2Table(run[0] + 1u);
                const int32_t expected = (runByte >> (7 - bitCount)) & 1;
                const int32_t signedRun = expected != 0 ? magnitude : -magnitude;
                runInput = ((runByte + 256) >> (8 - bitCount)) == partial ? signedRun : 0;
            }

            const int32_t s = base[slot];
            // The context's map: the entry of the previous call learns the bit, and the entry
            // of s (the trained value when it is the same entry) is the prediction.
            uint16_t* const entries = maps + static_cast<size_t>(i) * mapStride;
            const int32_t last = mapLastState[i];
            const int32_t t = entries[last];
            const int32_t trained = t + ((bit * 65536 - t + 128) >> 8);
            const int32_t stored = entries[s];
            const int32_t p = s == last ? trained : stored;
            entries[last] = static_cast<uint16_t>(trained);
            mapLastState[i] = s;
            const int32_t q = p >> 8;
            const int32_t st = logit(p >> 4) >> 2;
            // All ones when the state has seen no zero (no one) bit, else 0: the deterministic
            // inputs pick their terms with masks instead of products.
            const int32_t noZeros = -static_cast<int32_t>(zeroCount(s) == 0);
            const int32_t noOnes = -static_cast<int32_t>(oneCount(s) == 0);
            const int32_t qBelow = q - 255;  // -(255 - q)
            out[0] = static_cast<int16_t>(runInput);
            out[1] = static_cast<int16_t>(st);
            out[2] = static_cast<int16_t>(q + qBelow);
            out[3] = static_cast<int16_t>((st & noZeros) - (st & noOnes));
            out[4] = static_cast<int16_t>((q & noZeros) + (qBelow & noOnes));
            out[5] = static_cast<int16_t>((q & noOnes) + (qBelow & noZeros));
            out += 6;
            known += s != 0 ? 1 : 0;
        }
        return known;
    }

    void prefetchBucket(uint32_t position) const {
        __builtin_prefetch(buckets_.data() +
                           static_cast<size_t>(position & bucketMask_) * bucketBytes);
    }

    // The byte offset of the slot of hash for the current group: the slot last used in the
    // bucket, else a slot with the same check word, else a replaced one. The two most recently
    // used slots are kept; of the others the one with the lowest first state goes.
    uint32_t findSlot(uint8_t* base, uint32_t hash, int32_t partial) const {
        const uint32_t bucket = (hash + static_cast<uint32_t>(partial)) & bucketMask_;
        const uint32_t check = hash >> 16;
        uint8_t* const b = base + static_cast<size_t>(bucket) * bucketBytes;
        const uint32_t offset = bucket * bucketBytes;

        // Two mask bits per slot whose check word matches, the lowest slot first.
        const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
        const __m128i equal = _mm_cmpeq_epi16(words, _mm_set1_epi16(static_cast<int16_t>(check)));
        const uint32_t matches = static_cast<uint32_t>(_mm_movemask_epi8(equal)) & 0x3FFFu;

        const int32_t recency = b[recencyByte];
        const int32_t last = recency & 15;
        const int32_t beforeLast = recency >> 4;
        if (((matches >> (2 * last)) & 1) != 0) return offset + firstSlotByte + slotBytes * last;
        if (matches != 0) {
            const int32_t j = std::countr_zero(matches) / 2;
            b[recencyByte] = static_cast<uint8_t>(recency * 16 + j);
            return offset + firstSlotByte + slotBytes * j;
        }
        int32_t victim = -1;
        int32_t lowest = 256;
        for (int32_t j = 0; j < slotsPerBucket; ++j) {
            if (j != last && j != beforeLast && b[firstSlotByte + slotBytes * j] < lowest) {
                lowest = b[firstSlotByte + slotBytes * j];
                victim = j;
            }
        }
        if (victim < 0) victim = 0;
        b[recencyByte] = static_cast<uint8_t>(0xF0 + victim);
        b[2 * victim] = static_cast<uint8_t>(check);
        b[2 * victim + 1] = static_cast<uint8_t>(check >> 8);
        uint8_t* const slot = b + firstSlotByte + slotBytes * victim;
        for (int32_t k = 0; k < slotBytes; ++k) slot[k] = 0;
        return offset + firstSlotByte + slotBytes * victim;
    }

    int32_t contextCount_;
    int32_t bucketCount_;
    uint32_t bucketMask_;
    AlignedArray<uint8_t> buckets_;
    AlignedArray<uint32_t> currentSlot_;
    AlignedArray<uint32_t> slotStart_;
    AlignedArray<uint32_t> contextHashes_;
    AlignedArray<uint32_t> runRecord_;
    int32_t bitCount_ = 1;
    int32_t phase_ = 0;
    int32_t lastByte_ = 0;
    int32_t tablePartialByte_ = 1;
    // One state map per context, each of 256 entries, 576 bytes apart in one array: the gaps
    // keep the memory account at what separate maps of 256 entries charge (512 + 64 bytes each).
    AlignedArray<uint16_t> mapEntries_;
    std::unique_ptr<int32_t[]> mapLastState_;  // the state each map used last, 0 at creation
    RandomGenerator& random_;
};

}  // namespace kelmo
