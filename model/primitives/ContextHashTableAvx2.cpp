// ContextHashTable: the AVX2 form of the per-bit steps, eight contexts at a time. It computes
// exactly what the scalar steps compute one context after the other (mixContexts, the
// definition): the state bytes, successors, run records and map entries of a group are
// gathered, the inputs formed in vector registers, and the stores written back in context order.

#include <immintrin.h>

#include "model/primitives/ContextHashTable.h"

namespace kelmo {

namespace {

// The byte at base + offset for each lane (offsets of state bytes and run records are at least
// 15 into their bucket, so the four bytes read end at the one wanted).
__attribute__((target("avx2"))) inline __m256i gatherBytes(const uint8_t* base, __m256i offsets) {
    const __m256i words = _mm256_i32gather_epi32(
        reinterpret_cast<const int*>(base), _mm256_sub_epi32(offsets, _mm256_set1_epi32(3)), 1);
    return _mm256_srli_epi32(words, 24);
}

// The 16-bit entry at entries[index] for each lane, read with the entry before it (for index 0,
// two bytes of the allocation's alignment slack, which lies before every AlignedArray).
__attribute__((target("avx2"))) inline __m256i gatherEntries(const uint16_t* entries,
                                                             __m256i index) {
    const __m256i bytes = _mm256_sub_epi32(_mm256_add_epi32(index, index), _mm256_set1_epi32(2));
    const __m256i words = _mm256_i32gather_epi32(reinterpret_cast<const int*>(entries), bytes, 1);
    return _mm256_srli_epi32(words, 16);
}

// Whether two lanes hold a common value among the given keys (the buckets each context reads or
// writes in this call): then the order of the contexts decides what they read.
template <int32_t Keys>
__attribute__((target("avx2"))) inline bool lanesShareAKey(const __m256i (&keys)[Keys]) {
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i equal = _mm256_setzero_si256();
    // Rotations by 1 to 4 lanes pair every lane with every other, with all keys on both sides.
    for (int32_t r = 1; r <= 4; ++r) {
        const __m256i rotation =
            _mm256_and_si256(_mm256_add_epi32(lane, _mm256_set1_epi32(r)), _mm256_set1_epi32(7));
        for (int32_t a = 0; a < Keys; ++a) {
            const __m256i rotated = _mm256_permutevar8x32_epi32(keys[a], rotation);
            for (int32_t b = 0; b < Keys; ++b) {
                equal = _mm256_or_si256(equal, _mm256_cmpeq_epi32(keys[b], rotated));
            }
        }
    }
    return _mm256_testz_si256(equal, equal) == 0;
}

// Bucket numbers as keys of lanesShareAKey; lanes beyond the last context get keys of their
// own for each kind of key, which no bucket number reaches.
__attribute__((target("avx2"))) inline __m256i bucketKeys(__m256i buckets, __m256i valid,
                                                          int32_t kind) {
    const __m256i unused = _mm256_add_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7),
                                            _mm256_set1_epi32(int32_t(0xF0000000u) + 16 * kind));
    return _mm256_blendv_epi8(unused, buckets, valid);
}

// Interleaves the six inputs of eight contexts (v[k] holds input k of each context as 32-bit
// lanes) into 48 16-bit inputs, context after context.
__attribute__((target("avx2"))) inline void storeInputs(const __m256i (&v)[6], int16_t* out) {
    // Input pairs (0, 1), (2, 3), (4, 5) of each context in one 32-bit lane.
    const __m256i a = _mm256_blend_epi16(v[0], _mm256_slli_epi32(v[1], 16), 0xAA);
    const __m256i b = _mm256_blend_epi16(v[2], _mm256_slli_epi32(v[3], 16), 0xAA);
    const __m256i c = _mm256_blend_epi16(v[4], _mm256_slli_epi32(v[5], 16), 0xAA);
    // Output dwords a0 b0 c0 a1 b1 c1 a2 b2 | c2 a3 b3 c3 a4 b4 c4 a5 | b5 c5 a6 b6 c6 a7 b7 c7.
    const __m256i aFirst =
        _mm256_permutevar8x32_epi32(a, _mm256_setr_epi32(0, 0, 0, 1, 0, 0, 2, 0));
    const __m256i bFirst =
        _mm256_permutevar8x32_epi32(b, _mm256_setr_epi32(0, 0, 0, 0, 1, 0, 0, 2));
    const __m256i cFirst =
        _mm256_permutevar8x32_epi32(c, _mm256_setr_epi32(0, 0, 0, 0, 0, 1, 0, 0));
    const __m256i first =
        _mm256_blend_epi32(_mm256_blend_epi32(aFirst, bFirst, 0x92), cFirst, 0x24);
    const __m256i aSecond =
        _mm256_permutevar8x32_epi32(a, _mm256_setr_epi32(0, 3, 0, 0, 4, 0, 0, 5));
    const __m256i bSecond =
        _mm256_permutevar8x32_epi32(b, _mm256_setr_epi32(0, 0, 3, 0, 0, 4, 0, 0));
    const __m256i cSecond =
        _mm256_permutevar8x32_epi32(c, _mm256_setr_epi32(2, 0, 0, 3, 0, 0, 4, 0));
    const __m256i second =
        _mm256_blend_epi32(_mm256_blend_epi32(aSecond, bSecond, 0x24), cSecond, 0x49);
    const __m256i aThird =
        _mm256_permutevar8x32_epi32(a, _mm256_setr_epi32(0, 0, 6, 0, 0, 7, 0, 0));
    const __m256i bThird =
        _mm256_permutevar8x32_epi32(b, _mm256_setr_epi32(5, 0, 0, 6, 0, 0, 7, 0));
    const __m256i cThird =
        _mm256_permutevar8x32_epi32(c, _mm256_setr_epi32(0, 5, 0, 0, 6, 0, 0, 7));
    const __m256i third =
        _mm256_blend_epi32(_mm256_blend_epi32(aThird, bThird, 0x49), cThird, 0x92);
    __m256i* const o = reinterpret_cast<__m256i*>(out);
    _mm256_storeu_si256(o, first);
    _mm256_storeu_si256(o + 1, second);
    _mm256_storeu_si256(o + 2, third);
}

}  // namespace

template <int32_t Phase, int32_t RunMode, bool Prefetch>
__attribute__((target("avx2"))) void ContextHashTable::mixGroupsAvx2(int16_t* out, int bit) {
    if constexpr (Phase != 0 && RunMode == firstBitOfByte) {
        // A byte's first bit always looks up (setContext starts the group position at 0).
        mixContexts<Phase, RunMode, Prefetch>(out, bit, 0, contextCount_);
        return;
    }
    const int32_t partial = tablePartialByte_;
    const int32_t lastByte = lastByte_;
    const int32_t bitCount = bitCount_;
    const int32_t heldBits = std::bit_width(static_cast<uint32_t>(partial)) - 1;
    uint8_t* const base = buckets_.data();
    const uint32_t mask = bucketMask_;
    const MapInputTables& tables = mapInputTables_;
    const int32_t* const successors = tables.successors[bit];
    const int32_t lowBits = Phase == 1 ? 1 + (partial & 1) : 3 + (partial & 3);
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    // Run agreement: (run byte + 256) >> (8 - bitCount) is the partial byte, and the bits held
    // match the bit count; then the run byte's bit at the bit count is the one it expects.
    const __m128i agreementShift = _mm_cvtsi32_si128(8 - std::min(bitCount, 8));
    const __m128i bitShift = _mm_cvtsi32_si128(7 - std::min(bitCount, 7));
    const __m256i partialLanes =
        _mm256_set1_epi32(heldBits == bitCount ? partial : -1);  // -1: agrees with no byte
    const __m256i target = _mm256_set1_epi32(bit * 65536 + 128);

    for (int32_t first = 0; first < contextCount_; first += lanes) {
        const int32_t count = std::min(lanes, contextCount_ - first);
        if (count == 1) {
            mixContexts<Phase, RunMode, Prefetch>(out, bit, first, first + 1);
            continue;
        }
        const __m256i valid = _mm256_cmpgt_epi32(_mm256_set1_epi32(count), lane);
        const uint32_t validBits = (1u << count) - 1u;
        uint32_t* const currentSlots = currentSlots_ + first;
        uint32_t* const slotStarts = slotStarts_ + first;
        uint32_t* const runRecords = runRecords_ + first;
        const uint32_t* const hashes = hashes_ + first;
        uint32_t* const mapStates = mapStates_ + first;
        const __m256i current = _mm256_load_si256(reinterpret_cast<const __m256i*>(currentSlots));
        const __m256i runs = _mm256_load_si256(reinterpret_cast<const __m256i*>(runRecords));
        const __m256i hashLanes = _mm256_load_si256(reinterpret_cast<const __m256i*>(hashes));

        // The buckets each context touches: that of its state (also its new slot, unless it
        // looks up), that of its run record and, with a lookup, the one it looks in.
        bool shared;
        if constexpr (Phase == 0) {
            const __m256i lookups =
                _mm256_and_si256(_mm256_add_epi32(hashLanes, _mm256_set1_epi32(partial)),
                                 _mm256_set1_epi32(int32_t(mask)));
            const __m256i keys[3] = {bucketKeys(_mm256_srli_epi32(current, 6), valid, 0),
                                     bucketKeys(_mm256_srli_epi32(runs, 6), valid, 1),
                                     bucketKeys(lookups, valid, 2)};
            shared = lanesShareAKey(keys);
        } else {
            const __m256i keys[2] = {bucketKeys(_mm256_srli_epi32(current, 6), valid, 0),
                                     bucketKeys(_mm256_srli_epi32(runs, 6), valid, 1)};
            shared = lanesShareAKey(keys);
        }
        if (shared) {
            mixContexts<Phase, RunMode, Prefetch>(out, bit, first, first + count);
            continue;
        }

        // State steps: the successors of the gathered states; the draws of the hold-back taken
        // in context order for the lanes whose new state is 204 or more.
        alignas(32) uint32_t next[lanes];
        const __m256i states = gatherBytes(base, current);
        const __m256i successor = _mm256_mask_i32gather_epi32(
            _mm256_setzero_si256(), reinterpret_cast<const int*>(successors), states, valid, 4);
        _mm256_store_si256(reinterpret_cast<__m256i*>(next), successor);
        uint32_t high = static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(
                            _mm256_cmpgt_epi32(successor, _mm256_set1_epi32(203))))) &
                        validBits;
        for (; high != 0; high &= high - 1) {
            const int32_t k = std::countr_zero(high);
            if ((random_.next() << ((452 - next[k]) >> 3)) != 0) next[k] -= 4;
        }

        __m256i newStates;
        if constexpr (Phase == 0) {
            for (int32_t k = 0; k < count; ++k) {
                base[currentSlots[k]] = static_cast<uint8_t>(next[k]);
            }
            for (int32_t k = 0; k < count; ++k) {
                if constexpr (Prefetch) {
                    const uint32_t position = hashes[k] + 2u * static_cast<uint32_t>(partial);
                    prefetchBucket(base, mask, position);
                    prefetchBucket(base, mask, position + 1u);
                }
                const uint32_t slot = findSlot(base, mask, hashes[k], partial);
                slotStarts[k] = slot;
                currentSlots[k] = slot;
                if constexpr (RunMode == firstBitOfByte) {
                    updateRun(base + runRecords[k], lastByte);
                    runRecords[k] = slot + runRecordOffset;
                }
            }
            // The first state of each new slot, read with the three bytes after it, inside the
            // slot: the lookups' stores to check words and recency bytes lie outside the window.
            const __m256i slots = _mm256_load_si256(reinterpret_cast<const __m256i*>(currentSlots));
            newStates = _mm256_and_si256(
                _mm256_i32gather_epi32(reinterpret_cast<const int*>(base), slots, 1),
                _mm256_set1_epi32(255));
        } else {
            // Within a context the new state lies in another byte of the same slot: it is read
            // before the state stores, for which a gather over them would have to wait.
            const __m256i slots =
                _mm256_add_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(slotStarts)),
                                 _mm256_set1_epi32(lowBits));
            newStates = gatherBytes(base, slots);
            for (int32_t k = 0; k < count; ++k) {
                base[currentSlots[k]] = static_cast<uint8_t>(next[k]);
            }
            _mm256_store_si256(reinterpret_cast<__m256i*>(currentSlots), slots);
            if constexpr (Prefetch) {
                for (int32_t k = 0; k < count; ++k) {
                    const uint32_t position = hashes[k] + 2u * static_cast<uint32_t>(partial);
                    prefetchBucket(base, mask, position);
                    prefetchBucket(base, mask, position + 1u);
                }
            }
        }

        // The run inputs.
        __m256i runInput = _mm256_setzero_si256();
        if constexpr (RunMode != runOver) {
            const __m256i record = _mm256_i32gather_epi32(
                reinterpret_cast<const int*>(base),
                _mm256_sub_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(runRecords)),
                                 _mm256_set1_epi32(2)),
                1);
            const __m256i runCount =
                _mm256_and_si256(_mm256_srli_epi32(record, 16), _mm256_set1_epi32(255));
            const __m256i runByte = _mm256_srli_epi32(record, 24);
            const __m256i agrees = _mm256_cmpeq_epi32(
                _mm256_srl_epi32(_mm256_add_epi32(runByte, _mm256_set1_epi32(256)), agreementShift),
                partialLanes);
            // -1 where the run expects a 0: the magnitude is negated there.
            const __m256i expectsZero = _mm256_sub_epi32(
                _mm256_and_si256(_mm256_srl_epi32(runByte, bitShift), _mm256_set1_epi32(1)),
                _mm256_set1_epi32(1));
            const __m256i magnitude = _mm256_mask_i32gather_epi32(
                _mm256_setzero_si256(), reinterpret_cast<const int*>(tables.runMagnitude), runCount,
                valid, 4);
            runInput = _mm256_and_si256(
                _mm256_sub_epi32(_mm256_xor_si256(magnitude, expectsZero), expectsZero), agrees);
        }

        // The maps: entry of the last state trained, entry of the new state read (the trained
        // value when both are the same entry). Lanes beyond the last context read map 0.
        uint16_t* const entries = mapEntries_.data() + static_cast<size_t>(first) * mapStride;
        const __m256i mapBase =
            _mm256_and_si256(_mm256_mullo_epi32(lane, _mm256_set1_epi32(mapStride)), valid);
        const __m256i lastStates = _mm256_load_si256(reinterpret_cast<const __m256i*>(mapStates));
        const __m256i lastIndex = _mm256_add_epi32(mapBase, lastStates);
        const __m256i old = gatherEntries(entries, lastIndex);
        const __m256i trained =
            _mm256_add_epi32(old, _mm256_srai_epi32(_mm256_sub_epi32(target, old), 8));
        const __m256i stored = gatherEntries(entries, _mm256_add_epi32(mapBase, newStates));
        const __m256i p =
            _mm256_blendv_epi8(stored, trained, _mm256_cmpeq_epi32(newStates, lastStates));
        _mm256_store_si256(reinterpret_cast<__m256i*>(mapStates), newStates);
        alignas(32) uint32_t trainedEntries[lanes];
        alignas(32) uint32_t trainedIndex[lanes];
        _mm256_store_si256(reinterpret_cast<__m256i*>(trainedEntries), trained);
        _mm256_store_si256(reinterpret_cast<__m256i*>(trainedIndex), lastIndex);
        for (int32_t k = 0; k < count; ++k) {
            entries[trainedIndex[k]] = static_cast<uint16_t>(trainedEntries[k]);
        }

        // The six inputs: with q = p >> 8 and st = logit(p >> 4) >> 2, and z, o all ones when
        // the state has seen no zero, no one: run, st, 2q - 255, (z - o) st, (z + o) q - 255 o,
        // (z + o) q - 255 z.
        const __m256i spread = _mm256_i32gather_epi32(reinterpret_cast<const int*>(tables.spread),
                                                      _mm256_srli_epi32(p, 4), 4);
        const __m256i q = _mm256_and_si256(spread, _mm256_set1_epi32(0xFFFF));
        const __m256i st = _mm256_srai_epi32(spread, 16);
        const __m256i kind = gatherBytes(tables.stateKind, newStates);
        const __m256i z =
            _mm256_cmpeq_epi32(_mm256_and_si256(kind, _mm256_set1_epi32(1)), _mm256_set1_epi32(1));
        const __m256i o =
            _mm256_cmpeq_epi32(_mm256_and_si256(kind, _mm256_set1_epi32(2)), _mm256_set1_epi32(2));
        const __m256i full = _mm256_set1_epi32(255);
        const __m256i certainQ = _mm256_add_epi32(_mm256_and_si256(q, z), _mm256_and_si256(q, o));
        const __m256i v[6] = {
            runInput,
            st,
            _mm256_sub_epi32(_mm256_add_epi32(q, q), full),
            _mm256_sub_epi32(_mm256_and_si256(st, z), _mm256_and_si256(st, o)),
            _mm256_sub_epi32(certainQ, _mm256_and_si256(full, o)),
            _mm256_sub_epi32(certainQ, _mm256_and_si256(full, z)),
        };
        if (count == lanes) {
            storeInputs(v, out + 6 * first);
        } else {
            alignas(32) int16_t inputs[6 * lanes];
            storeInputs(v, inputs);
            std::memcpy(out + 6 * first, inputs, sizeof(int16_t) * 6 * static_cast<size_t>(count));
        }
    }
}

__attribute__((target("avx2"))) void ContextHashTable::mixContextsAvx2(int32_t variant,
                                                                       int16_t* out, int bit) {
    // clang-format off
    switch (variant) {
        case 0: mixGroupsAvx2<0, firstBitOfByte, false>(out, bit); break;
        case 1: mixGroupsAvx2<0, runActive, false>(out, bit); break;
        case 2: mixGroupsAvx2<0, runOver, false>(out, bit); break;
        case 3: mixGroupsAvx2<1, firstBitOfByte, false>(out, bit); break;
        case 4: mixGroupsAvx2<1, runActive, false>(out, bit); break;
        case 5: mixGroupsAvx2<1, runOver, false>(out, bit); break;
        case 6: mixGroupsAvx2<2, firstBitOfByte, false>(out, bit); break;
        case 7: mixGroupsAvx2<2, runActive, false>(out, bit); break;
        case 8: mixGroupsAvx2<2, runOver, false>(out, bit); break;
        case 9: mixGroupsAvx2<0, firstBitOfByte, true>(out, bit); break;
        case 10: mixGroupsAvx2<0, runActive, true>(out, bit); break;
        case 11: mixGroupsAvx2<0, runOver, true>(out, bit); break;
        case 12: mixGroupsAvx2<1, firstBitOfByte, true>(out, bit); break;
        case 13: mixGroupsAvx2<1, runActive, true>(out, bit); break;
        case 14: mixGroupsAvx2<1, runOver, true>(out, bit); break;
        case 15: mixGroupsAvx2<2, firstBitOfByte, true>(out, bit); break;
        case 16: mixGroupsAvx2<2, runActive, true>(out, bit); break;
        default: mixGroupsAvx2<2, runOver, true>(out, bit); break;
    }
    // clang-format on
}

}  // namespace kelmo
