// ContextHashTable: bit-history states of several hashed contexts in 64-byte buckets. Each byte
// is served in three groups of bits (1-2, 3-5, 6-8), one slot lookup per group and context; the
// first group's slot also keeps the context's run record. Every bit adds six inputs per context.
#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/AlignedArray.h"
#include "core/Numeric.h"
#include "core/RandomGenerator.h"
#include "model/primitives/BitHistoryTable.h"
#include "model/primitives/LogisticMixer.h"
#include "model/primitives/StateProbabilityMap.h"

namespace kelmo {

namespace detail {
// The step positions of ContextHashTable (see there), from its three run modes.
constexpr std::array<uint32_t, 27> contextStepPositions(int32_t firstBitOfByte, int32_t runActive,
                                                        int32_t runOver) {
    std::array<uint32_t, 27> positions{};
    for (int32_t count = 0; count <= 8; ++count) {
        for (int32_t phase = 0; phase < 3; ++phase) {
            const int32_t runMode = count == 0 ? firstBitOfByte : count < 8 ? runActive : runOver;
            const bool wraps = phase == 2 || count == 1;
            const int32_t nextPhase = wraps ? 0 : phase + 1;
            const int32_t nextCount = std::min(count + 1, 8);
            const uint32_t loop = static_cast<uint32_t>(3 * phase + runMode);
            const uint32_t fetchingLoop = wraps ? loop + 9 : loop;
            const uint32_t next = static_cast<uint32_t>(3 * nextCount + nextPhase);
            positions[static_cast<size_t>(3 * count + phase)] =
                loop | fetchingLoop << 8 | next << 16;
        }
    }
    return positions;
}
}  // namespace detail

class ContextHashTable {
  public:
    // Bucket layout: seven 16-bit check words (bytes 0-13), the recency byte (14: low half the
    // slot used last, high half the one before, 15 = none), seven 7-byte slots from byte 15.
    static constexpr int32_t bucketBytes = 64;
    static constexpr int32_t slotsPerBucket = 7;
    static constexpr int32_t recencyByte = 14;
    static constexpr int32_t firstSlotByte = 15;
    static constexpr int32_t slotBytes = 7;
    // The run record (run count, then run byte) lies at this offset in the first group's slot.
    static constexpr int32_t runRecordOffset = 3;

    ContextHashTable(int32_t tableBytes, int32_t contextCount, RandomGenerator& random);

    // Sets hashed context i for the coming byte; called for every context at the start of a byte.
    void setContext(int32_t i, uint32_t value) {
        const uint32_t hash = finalizeHash(value, static_cast<uint32_t>(i));
        contexts_[i].hash = hash;
        prefetchBucket(hash + 1u);  // the first lookup of the byte
        bitCount_ = 0;
        stepPosition_ = 0;
    }

    // Asks for the buckets that the three lookups of a byte will read once setContext(i, value)
    // has been called for it, when the byte is byte (its first lookup alone when byte < 0).
    // For a caller that knows the coming bytes; the table itself is not touched. Always inlined:
    // as a call it has no effect that the optimiser must keep, and it would be dropped.
    [[gnu::always_inline]] void prefetchContext(int32_t i, uint32_t value, int byte) const {
        const uint32_t hash = finalizeHash(value, static_cast<uint32_t>(i));
        prefetchBucket(hash + 1u);
        if (byte < 0) return;
        const uint32_t known = static_cast<uint32_t>(byte);
        prefetchBucket(hash + 4u + (known >> 6));
        prefetchBucket(hash + 32u + (known >> 3));
    }

    // Trains every context with bit, moves it to the state for the next bit and adds its six
    // inputs.
    [[gnu::always_inline]] void mixInto(LogisticMixer& mixer, int bit) {
        int16_t* const out = mixer.addInputs(6 * contextCount_);
        if (hasRoomBehind(mixer)) [[likely]] {
            step<fusedStep>(bit, out, nullptr, nullptr);
        } else {
            mixIntoSpare(out, bit);
        }
    }

    // The two halves of mixInto, for a caller that runs them on different threads. The history
    // half moves every context to its state for the next bit (the hold-back draw, the slot
    // lookups and the run records: everything that depends on the bits alone) and writes, per
    // context, that state, and into runs (runBytes(contexts) bytes) the row of the run
    // agreement table for this bit and every context's run record (count, byte). The prediction
    // half forms the run inputs from those, trains the maps and adds the inputs. Run in turn,
    // one call of each per bit, they give exactly what mixInto gives; the history half alone
    // touches the buckets and draws, the prediction half alone the maps.
    static constexpr int32_t runBytes(int32_t contexts) { return 1 + 2 * contexts; }
    void stepHistory(int bit, uint8_t* states, uint8_t* runs) {
        step<historyStep>(bit, nullptr, states, runs);
    }
    void mixFromHistory(LogisticMixer& mixer, int bit, const uint8_t* states, const uint8_t* runs) {
        int16_t* const out = mixer.addInputs(6 * predictionContexts_);
        if (hasRoomBehind(mixer)) [[likely]] {
            formFromHistory(out, bit, states, runs);
        } else {
            formFromHistorySpare(out, bit, states, runs);
        }
    }

  private:
    // The prediction half's loop, writing into out.
    [[gnu::always_inline]] void formFromHistory(int16_t* out, int bit, const uint8_t* states,
                                                const uint8_t* runs) {
        const int32_t contexts = predictionContexts_;
        uint16_t* entries = mapEntries_.data();
        uint8_t* const mapStates = predictionStates();
        const MapInputTables& tables = predictionTables_;
        const uint8_t* const runAgreement = tables.runAgreement[runs[0]];
        const uint8_t* run = runs + 1;
        for (int32_t i = 0; i < contexts; ++i, entries += mapStride, out += 6, run += 2) {
            const uint32_t s = states[i];
            const uint32_t p = static_cast<uint32_t>(
                StateProbabilityMap::trainAndPredict(entries, mapStates[i], s, bit));
            mapStates[i] = static_cast<uint8_t>(s);
            storeInputs(tables, p, s, tables.runInput[run[0]][runAgreement[run[1]]], out);
        }
    }

    // Each context's inputs are stored as one vector of eight lanes, the last two 0, which the
    // next context's overwrite: behind the last context's the mixer needs room for two more
    // (which it then holds as 0). Where it has none (a mixer sized to the table alone), a spare
    // array takes the inputs and they are copied.
    static bool hasRoomBehind(const LogisticMixer& mixer) {
        return mixer.inputCount() + 2 <= mixer.inputCapacity();
    }
    [[gnu::noinline]] void mixIntoSpare(int16_t* out, int bit) {
        throughSpare(out, contextCount_,
                     [&](int16_t* spare) { step<fusedStep>(bit, spare, nullptr, nullptr); });
    }
    [[gnu::noinline]] void formFromHistorySpare(int16_t* out, int bit, const uint8_t* states,
                                                const uint8_t* runs) {
        throughSpare(out, predictionContexts_,
                     [&](int16_t* spare) { formFromHistory(spare, bit, states, runs); });
    }
    // Has store write the inputs of contexts contexts into a spare array with the two lanes of
    // room behind them, and copies them to out.
    template <class Store>
    static void throughSpare(int16_t* out, int32_t contexts, Store store) {
        std::vector<int16_t> spare(static_cast<size_t>(6 * contexts + 2));
        store(spare.data());
        std::copy_n(spare.data(), 6 * contexts, out);
    }
    // The contexts among the first count whose map state is not empty.
    [[gnu::always_inline]] int32_t countKnown(int32_t count) const {
        int32_t known = 0;
        for (int32_t i = 0; i < count; ++i) known += contexts_[i].mapState != 0 ? 1 : 0;
        return known;
    }

  public:
    // The number of contexts whose state for the next bit is not empty (the state each one's
    // map predicted from in the last call).
    int32_t knownContexts() const { return countKnown(contextCount_); }
    // The same for a caller that knows the table's context count: a loop of Count steps with no
    // remainder, which the compiler lays out in full (the order-n table counts at every bit).
    template <int32_t Count>
    int32_t knownContextsOf() const {
        assert(Count == contextCount_);
        return countKnown(Count);
    }

    // The same count for a caller of mixFromHistory: the states it last passed.
    static int32_t knownContexts(const uint8_t* states, int32_t count) {
        int32_t known = 0;
        for (int32_t i = 0; i < count; ++i) known += states[i] != 0 ? 1 : 0;
        return known;
    }

    int32_t contextCount() const { return contextCount_; }
    int32_t bucketCount() const { return bucketCount_; }
    int32_t bitCount() const { return bitCount_; }
    int32_t phase() const { return static_cast<int32_t>(stepPosition_ % 3); }
    int32_t lastByte() const { return lastByte_; }
    int32_t tablePartialByte() const { return tablePartialByte_; }
    uint32_t contextHash(int32_t i) const { return contexts_[i].hash; }
    // Byte offsets into the bucket memory.
    uint32_t currentSlot(int32_t i) const { return contexts_[i].currentSlot; }
    uint32_t slotStart(int32_t i) const { return contexts_[i].slotStart; }
    uint32_t runRecord(int32_t i) const { return contexts_[i].runRecord; }
    const uint8_t* bucketData() const { return buckets_.data(); }

    // The run input of a run record (count, byte) at partialByte (the bits of the current byte
    // behind a leading 1), from the tables that give every context's run input: the value of
    // RunContextTable::runInput for the record. It reads the prediction half's reference to the
    // tables, which the back stage of a pipelined compression may read without sharing a cache
    // line with the history half's stores.
    int32_t runInputOf(uint32_t count, uint32_t byte, uint32_t partialByte) const {
        return predictionTables_.runInput[count][predictionTables_.runAgreement[partialByte][byte]];
    }

    // The six inputs of a context whose map predicts p (16-bit) in state s, with its run input:
    // run input, st, q - (255 - q), (z - o) st, z q - o (255 - q) and o q - z (255 - q), where
    // q = p >> 8, st = logit(p >> 4) >> 2 and z, o = 1 when s has seen no zero, no one.
    static void formInputs(int32_t p, int32_t s, int32_t runInput, int16_t* out) {
        alignas(16) int16_t lanes[8];
        storeInputs(mapInputTables(), static_cast<uint32_t>(p), static_cast<uint32_t>(s), runInput,
                    lanes);
        std::copy_n(lanes, 6, out);
    }

  private:
    // Where a context stands: the byte offsets of its state for the next bit, of the slot found
    // by its last lookup and of its run record; its hashed context; the state its map used last.
    struct ContextReferences {
        uint32_t currentSlot;
        uint32_t slotStart;
        uint32_t runRecord;
        uint32_t hash;
        uint32_t mapState;
    };
    static constexpr int32_t referenceWords = sizeof(ContextReferences) / sizeof(uint32_t);

    // How a call treats the run records: on the first bit of a byte the previous record learns
    // the byte and the new one is taken; up to the eighth bit it adds its prediction; after that
    // (when the owner skipped setContext) it adds 0.
    static constexpr int32_t firstBitOfByte = 0;
    static constexpr int32_t runActive = 1;
    static constexpr int32_t runOver = 2;
    static constexpr int32_t mapStride = 288;  // entries from one context's map to the next

    // What one step does: both halves, or the history half alone.
    static constexpr int32_t fusedStep = 0;
    static constexpr int32_t historyStep = 1;

    // The bookkeeping of one bit and the choice of the loop for it.
    template <int32_t Part>
    [[gnu::always_inline]] void step(int bit, int16_t* out, uint8_t* states, uint8_t* runs) {
        tablePartialByte_ = 2 * tablePartialByte_ + bit;
        if (tablePartialByte_ >= 256) {
            lastByte_ = tablePartialByte_ - 256;
            tablePartialByte_ = 1;
        }
        // The group position and the run mode are the same for every context of one call: each
        // combination has its own loop, free of the tests that do not apply to it. The step
        // position names the loop (with and without the fetches of the next lookup) and the
        // position after it.
        const uint32_t position = stepPositions[stepPosition_];
        const uint32_t loop = (tablePartialByte_ < 128 ? position >> 8 : position) & 0xFF;
        // clang-format off
        switch (loop) {
            case 0: mixContexts<0, firstBitOfByte, false, Part>(out, bit, states, runs); break;
            case 1: mixContexts<0, runActive, false, Part>(out, bit, states, runs); break;
            case 2: mixContexts<0, runOver, false, Part>(out, bit, states, runs); break;
            case 3: mixContexts<1, firstBitOfByte, false, Part>(out, bit, states, runs); break;
            case 4: mixContexts<1, runActive, false, Part>(out, bit, states, runs); break;
            case 5: mixContexts<1, runOver, false, Part>(out, bit, states, runs); break;
            case 6: mixContexts<2, firstBitOfByte, false, Part>(out, bit, states, runs); break;
            case 7: mixContexts<2, runActive, false, Part>(out, bit, states, runs); break;
            case 8: mixContexts<2, runOver, false, Part>(out, bit, states, runs); break;
            case 9: mixContexts<0, firstBitOfByte, true, Part>(out, bit, states, runs); break;
            case 10: mixContexts<0, runActive, true, Part>(out, bit, states, runs); break;
            case 11: mixContexts<0, runOver, true, Part>(out, bit, states, runs); break;
            case 12: mixContexts<1, firstBitOfByte, true, Part>(out, bit, states, runs); break;
            case 13: mixContexts<1, runActive, true, Part>(out, bit, states, runs); break;
            case 14: mixContexts<1, runOver, true, Part>(out, bit, states, runs); break;
            case 15: mixContexts<2, firstBitOfByte, true, Part>(out, bit, states, runs); break;
            case 16: mixContexts<2, runActive, true, Part>(out, bit, states, runs); break;
            default: mixContexts<2, runOver, true, Part>(out, bit, states, runs); break;
        }
        // clang-format on
        bitCount_ = bitCount_ + 1;
        stepPosition_ = position >> 16;
    }

    // The step positions: 3 times the bit count since the last setContext (every count from 8
    // on alike) plus the group position. Each holds the loop of its call in bits 0-7, the loop
    // when the next call's buckets may be fetched in bits 8-15 and the next position from bit 16.
    // The run mode follows from the bit count. When the next call looks up a slot (its group
    // position wraps to the first), it reads one of two neighbouring buckets per context: this
    // call's loop fetches both as it passes each context, so that the fetches are spread among
    // the other work instead of queued all at once; not before a new byte (a partial byte of 128
    // or more), whose contexts are not set yet.
    static constexpr std::array<uint32_t, 27> stepPositions =
        detail::contextStepPositions(firstBitOfByte, runActive, runOver);

    // The per-context steps of one mixInto call for group position Phase. With Prefetch the
    // loop also fetches the buckets that the next call's lookups may read. Each loop is a
    // function of its own: inlined, all eighteen share one function's registers, and g++ keeps
    // their constants on the stack and reloads them for every context.
    template <int32_t Phase, int32_t RunMode, bool Prefetch, int32_t Part>
    [[gnu::noinline]] void mixContexts(int16_t* out, int bit, uint8_t* states, uint8_t* runs) {
        // Everything the loop reads lives in locals: the state bytes it writes could alias
        // any member as far as the compiler knows.
        const int32_t partial = tablePartialByte_;
        const int32_t lastByte = lastByte_;
        const int32_t contexts = contextCount_;
        // How each run byte agrees with the bits so far. A partial byte that holds a bit more
        // or less than the bit count says (a table whose owner set its contexts out of step
        // with its calls) agrees with no run byte.
        const int32_t heldBits = std::bit_width(static_cast<uint32_t>(partial)) - 1;
        // Row 0 agrees with no run byte; it also stands for no run input after the eighth bit.
        const int32_t agreementRow = RunMode != runOver && heldBits == bitCount_ ? partial : 0;
        const uint8_t* const runAgreement = mapInputTables_.runAgreement[agreementRow];
        if constexpr (Part == historyStep) *runs++ = static_cast<uint8_t>(agreementRow);
        uint8_t* const base = buckets_.data();
        const uint32_t mask = bucketMask_;
        ContextReferences* const end = contexts_ + contexts;
        uint16_t* entries = mapEntries_.data();
        RandomGenerator& random = random_;
        const MapInputTables& tables = mapInputTables_;
        const int32_t lowBits = Phase == 1 ? 1 + (partial & 1) : 3 + (partial & 3);
        for (ContextReferences* c = contexts_; c != end; ++c) {
            if constexpr (Prefetch) {
                // The next lookup's bucket is hash + 2 partial + the coming bit.
                const uint32_t position = c->hash + 2u * static_cast<uint32_t>(partial);
                prefetchBucket(base, mask, position);
                prefetchBucket(base, mask, position + 1u);
            }
            // Advance the state; among the high states an advance is often held back so that
            // long runs are counted more slowly.
            uint8_t* const state = base + c->currentSlot;
            int32_t next = nextState(*state, bit);
            if (next >= 204 && (random.next() << ((452 - next) >> 3)) != 0) next -= 4;
            *state = static_cast<uint8_t>(next);

            uint32_t slot;
            if constexpr (Phase == 0) {
                slot = findSlot(base, mask, c->hash, partial);
                c->slotStart = slot;
            } else {
                slot = c->slotStart + static_cast<uint32_t>(lowBits);
            }
            c->currentSlot = slot;

            if constexpr (RunMode == firstBitOfByte) {
                // The previous byte's run record learns the byte just completed.
                uint8_t* const run = base + c->runRecord;
                if (run[0] == 0 || run[1] != lastByte) {
                    run[0] = 1;
                    run[1] = static_cast<uint8_t>(lastByte);
                } else if (run[0] < 255) {
                    ++run[0];
                }
                c->runRecord = c->slotStart + runRecordOffset;
            }
            const uint32_t s = base[slot];
            if constexpr (Part == historyStep) {
                // The prediction half forms the run input from the record.
                *states++ = static_cast<uint8_t>(s);
                std::memcpy(runs, base + c->runRecord, 2);
                runs += 2;
            } else {
                int32_t runInput = 0;
                if constexpr (RunMode != runOver) {
                    // The run byte's next bit, signed, when the byte agrees with the bits so far.
                    const uint8_t* const run = base + c->runRecord;
                    runInput = tables.runInput[run[0]][runAgreement[run[1]]];
                }
                // The context's map learns the bit at the entry of its last state and predicts
                // from the new one.
                const uint32_t p = static_cast<uint32_t>(
                    StateProbabilityMap::trainAndPredict(entries, c->mapState, s, bit));
                c->mapState = s;
                storeInputs(tables, p, s, runInput, out);
                entries += mapStride;
                out += 6;
            }
        }
    }

    // Constant tables from which the six inputs of a context are formed. With q = p >> 8 and
    // st = logit(p >> 4) >> 2 of the map's prediction p, and z, o = 1 when the state has seen no
    // zero, no one: input k (1 to 5) = factor[k] * (q or st) + offset[k], where lanes 1 and 3
    // take st and the others q: st, 2q - 255, (z - o) st, (z + o) q - 255 o, (z + o) q - 255 z.
    struct MapInputTables {
        MapInputTables();
        // q in the low half, st in the high half, for each value of p >> 4.
        alignas(64) uint32_t spread[4096];
        // The factors and offsets for the lanes q st q st q q q q, by the kind of state: z + 2 o.
        struct Terms {
            alignas(16) int16_t factor[8];
            alignas(16) int16_t offset[8];
        };
        Terms terms[4];
        uint8_t stateKind[256];
        // The run input by the run count and the run byte's agreement: -8 log2Table(count + 1)
        // when it expects a 0, +8 log2Table(count + 1) when it expects a 1, else 0.
        int16_t runInput[256][4];
        // By the partial byte (the bits so far after a leading 1; row 0 for none that holds)
        // and the run byte: its next bit when its leading bits are the bits so far, else 2.
        uint8_t runAgreement[256][256];
    };
    static const MapInputTables& mapInputTables();

    // The six inputs as one vector: q and st spread over the lanes, times the factors of the
    // state's kind, plus its offsets, and the run input in lane 0; stored as eight lanes, the
    // last two 0 (factor and offset 0).
    static void storeInputs(const MapInputTables& tables, uint32_t p, uint32_t s, int32_t runInput,
                            int16_t* out) {
        const __m128i spread = _mm_shufflehi_epi16(
            _mm_set1_epi32(static_cast<int32_t>(tables.spread[p >> 4])), _MM_SHUFFLE(0, 0, 0, 0));
        const MapInputTables::Terms& terms = tables.terms[tables.stateKind[s]];
        __m128i inputs = _mm_add_epi16(
            _mm_mullo_epi16(spread, _mm_load_si128(reinterpret_cast<const __m128i*>(terms.factor))),
            _mm_load_si128(reinterpret_cast<const __m128i*>(terms.offset)));
        // Lane 0 (factor and offset 0) takes the run input.
        inputs = _mm_insert_epi16(inputs, runInput, 0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), inputs);
    }

    // The map states of the prediction half, apart from the references that the history half
    // writes (on another thread they would share cache lines); taken over from the references
    // on its first call.
    uint8_t* predictionStates() {
        if (predictionStates_.empty()) {
            predictionStates_.create(contextCount_);
            for (int32_t i = 0; i < contextCount_; ++i) {
                predictionStates_[i] = static_cast<uint8_t>(contexts_[i].mapState);
            }
        }
        return predictionStates_.data();
    }

    void prefetchBucket(uint32_t position) const {
        prefetchBucket(buckets_.data(), bucketMask_, position);
    }
    // The same with the bucket memory and mask in locals, which the loop's stores of state
    // bytes would otherwise make the compiler read again for every context.
    static void prefetchBucket(const uint8_t* base, uint32_t mask, uint32_t position) {
        __builtin_prefetch(base + static_cast<size_t>(position & mask) * bucketBytes);
    }

    // The byte offset of the slot of hash for the current group: the slot last used in the
    // bucket, else a slot with the same check word, else a replaced one. The two most recently
    // used slots are kept; of the others the one with the lowest first state goes.
    static uint32_t findSlot(uint8_t* base, uint32_t mask, uint32_t hash, int32_t partial) {
        const uint32_t bucket = (hash + static_cast<uint32_t>(partial)) & mask;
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
        if (matches != 0) {
            // The slot used last keeps the recency byte as it is; another matching slot becomes
            // the most recent one.
            const bool lastMatches = ((matches >> (2 * last)) & 1) != 0;
            const int32_t first = std::countr_zero(matches) / 2;
            const int32_t j = lastMatches ? last : first;
            b[recencyByte] = static_cast<uint8_t>(lastMatches ? recency : recency * 16 + first);
            return offset + firstSlotByte + slotBytes * static_cast<uint32_t>(j);
        }
        // The victim: the lowest first state among the slots other than the two most recently
        // used, the first one on a tie. A first state is at most 252 (only state steps and
        // clearing write it), so for the search the kept slots show 255 in its place, put back
        // after; each slot's key is its first state, then its number.
        const int32_t other = beforeLast < slotsPerBucket ? beforeLast : last;  // 15: none
        uint8_t* const lastFirst = b + firstSlotByte + slotBytes * last;
        uint8_t* const otherFirst = b + firstSlotByte + slotBytes * other;
        const uint8_t lastState = *lastFirst;
        const uint8_t otherState = *otherFirst;
        *lastFirst = 255;
        *otherFirst = 255;
        uint32_t lowestKey = ~0u;
        for (int32_t j = 0; j < slotsPerBucket; ++j) {
            const uint32_t key = uint32_t{b[firstSlotByte + slotBytes * j]} << 3;
            lowestKey = std::min(lowestKey, key | static_cast<uint32_t>(j));
        }
        *otherFirst = otherState;
        *lastFirst = lastState;
        const int32_t victim = static_cast<int32_t>(lowestKey & 7u);
        b[recencyByte] = static_cast<uint8_t>(0xF0 + victim);
        const uint16_t checkWord = static_cast<uint16_t>(check);
        std::memcpy(b + 2 * victim, &checkWord, sizeof checkWord);
        // The slot's seven bytes cleared with two overlapping four-byte stores.
        uint8_t* const slot = b + firstSlotByte + slotBytes * victim;
        const uint32_t zero = 0;
        std::memcpy(slot, &zero, sizeof zero);
        std::memcpy(slot + 3, &zero, sizeof zero);
        return offset + firstSlotByte + slotBytes * victim;
    }

    int32_t contextCount_;
    int32_t bucketCount_;
    uint32_t bucketMask_;
    AlignedArray<uint8_t> buckets_;
    // The references of every context, in one array: charged as the four arrays of C 4-byte
    // references it stands for (4 x (4C + 64) bytes), which also leaves room for the map state.
    AlignedArray<uint32_t> referenceMemory_;
    ContextReferences* contexts_ = nullptr;
    int32_t bitCount_ = 1;
    uint32_t stepPosition_ = 3;  // bit count 1, group position 0
    int32_t lastByte_ = 0;
    int32_t tablePartialByte_ = 1;
    RandomGenerator& random_;
    // Held here so that a call does not test each time whether the tables are built.
    const MapInputTables& mapInputTables_ = mapInputTables();

    // What the prediction half reads, on a cache line of its own: with the halves on two
    // threads, the history half's stores to the fields above would otherwise take the line
    // from the other core at every bit.
    alignas(64) int32_t predictionContexts_;
    // One state map per context, each of 256 entries, 576 bytes apart in one array: the gaps
    // keep the memory account at what separate maps of 256 entries charge (512 + 64 bytes each).
    AlignedArray<uint16_t> mapEntries_;
    AlignedArray<uint8_t> predictionStates_;
    const MapInputTables& predictionTables_ = mapInputTables();
};

}  // namespace kelmo
