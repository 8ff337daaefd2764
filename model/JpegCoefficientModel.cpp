// JpegCoefficientModel: the 19 coefficient contexts, their bucketed states, the JPEG mixer and
// the two refiners behind it.

#include "model/JpegCoefficientModel.h"

#include <algorithm>

#include "core/Numeric.h"
#include "model/JpegSlotTable.h"
#include "model/primitives/BitHistoryTable.h"
#include "model/primitives/LogisticMixer.h"
#include "model/primitives/ProbabilityRefiner.h"
#include "model/primitives/StateProbabilityMap.h"

namespace kelmo {

namespace {

// Row-major position (row * 8 + column) of each zigzag index.
constexpr uint8_t zigzagToNatural[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

}  // namespace

// The model's large storage, held behind one pointer and created by predictBit when it first has a
// bit to predict. The refiner sizes match the contexts formed there: ten bits of code context need
// 1024 rows, and a component and coefficient number up to 255 above eight bits of code context
// needs 65536.
struct JpegCoefficientModel::Tables {
    explicit Tables(int32_t memoryUnit)
        : slots(memoryUnit),
          contextHashes(contextCount),
          statePositions(contextCount),
          mixer(32, 800, 4, 0),
          refinerByCode(1024),
          refinerByPosition(65536) {}

    JpegSlotTable slots;
    AlignedArray<uint32_t> contextHashes;
    // Byte offsets into slots, one per context. They outlive the call: the next one updates the
    // states they name with the coded bit and, within a group of three bits, steps on from them.
    AlignedArray<int32_t> statePositions;
    StateProbabilityMap maps[contextCount];
    LogisticMixer mixer;
    ProbabilityRefiner refinerByCode;
    ProbabilityRefiner refinerByPosition;
};

JpegCoefficientModel::JpegCoefficientModel(CodingState& state) : state_(state), tracker_(state) {}

// Defined here, where Tables is complete, because unique_ptr needs the whole type to delete it.
JpegCoefficientModel::~JpegCoefficientModel() = default;

// Returns 0 until the tables exist, as the next two accessors do.
uint32_t JpegCoefficientModel::contextHash(int32_t i) const {
    return tables_ ? tables_->contextHashes[i] : 0;
}

int32_t JpegCoefficientModel::statePosition(int32_t i) const {
    return tables_ ? tables_->statePositions[i] : 0;
}

uint8_t JpegCoefficientModel::slotByte(int32_t position) const {
    return tables_ ? tables_->slots[position] : 0;
}

const LogisticMixer* JpegCoefficientModel::jpegMixer() const {
    return tables_ ? &tables_->mixer : nullptr;
}

const ProbabilityRefiner* JpegCoefficientModel::refinerByCode() const {
    return tables_ ? &tables_->refinerByCode : nullptr;
}

const ProbabilityRefiner* JpegCoefficientModel::refinerByPosition() const {
    return tables_ ? &tables_->refinerByPosition : nullptr;
}

// Fills the 19 hashes for the next group of up to three bits; the tables must exist. Each hash
// starts with its own number, so equal values in two contexts still hash differently, and each
// includes the code bits read so far.
void JpegCoefficientModel::computeContexts(uint32_t codeContext, int32_t componentCoefficient) {
    const JpegStreamTracker& t = tracker_;
    const int32_t mcuPosition = t.mcuPosition();
    const int32_t coef = mcuPosition & 63;
    const uint32_t comp = static_cast<uint32_t>(t.blockComponent(mcuPosition >> 6));
    const uint32_t cc = static_cast<uint32_t>(componentCoefficient);
    const uint32_t position = static_cast<uint32_t>(mcuPosition);
    // The added 128 sets the first block apart even after a further shift by 4: position 20 gives
    // 129 and then 8, while position 70 in the second block gives 4 and then 0.
    const uint32_t key = position >> 4 | (mcuPosition < 64 ? 128u : 0u);
    const uint32_t cur = t.coefficientCursor();
    const uint32_t mcuSize = static_cast<uint32_t>(t.mcuSize());
    const uint32_t rowSize = static_cast<uint32_t>(t.mcuColumns()) * mcuSize;
    const uint32_t rs1 = static_cast<uint32_t>(t.recentRunSize(0));
    const uint32_t rs2 = static_cast<uint32_t>(t.recentRunSize(1));
    const uint32_t rs3 = static_cast<uint32_t>(t.recentRunSize(2));
    const int32_t s0 = t.sizeSum(0);
    const int32_t s3 = t.sizeSum(3);
    const uint32_t column = static_cast<uint32_t>(t.mcuColumn());
    const uint32_t codeHash = t.lastCodeHash();
    const uint32_t zu = zigzagToNatural[coef] & 7u;
    const uint32_t zv = zigzagToNatural[coef] >> 3;
    const uint32_t c = codeContext;

    uint32_t* h = tables_->contextHashes.data();
    // The capped index separates the first coefficients within a group of four: 2 and 3 share
    // position >> 2 but differ here, while 5 and 6 share both values.
    h[0] = combineHash(1, c, position >> 2, static_cast<uint32_t>(std::min(coef, 3)));
    // The tracker stores 64 history entries for each finished block, so going back mcuSize entries
    // reaches the same coefficient one MCU earlier, and rowSize reaches it one MCU row earlier.
    h[1] = combineHash(2, c, key >> 4, t.coefficientHistory(cur - mcuSize));
    h[2] = combineHash(3, c, key >> 4, t.coefficientHistory(cur - rowSize));
    h[3] =
        combineHash(4, c, static_cast<uint32_t>(log2Table(static_cast<uint32_t>(s3) & 0xFFFF)), cc);
    h[4] = combineHash(5, c, cc, column >> 3);
    h[5] = combineHash(6, c, cc, column >> 1);
    h[6] = combineHash(7, c, rs1, key);
    h[7] = combineHash(8, c, rs1, rs2);
    h[8] = combineHash(9, c, rs1, rs2, rs3);
    h[9] = combineHash(10, c, static_cast<uint32_t>(s0 >> 4), position);
    h[10] = combineHash(11, c, key, t.coefficientHistory(cur - 1));
    h[11] = combineHash(12, c, static_cast<uint32_t>(t.lastDc()));
    h[12] = combineHash(13, c, rs1, cc);
    h[13] = combineHash(14, c, rs1, rs2, cc);
    h[14] = combineHash(15, c, position >> 3, static_cast<uint32_t>(s3 >> 3));
    h[15] = combineHash(16, c, codeHash);
    h[16] = combineHash(17, c, cc, codeHash);
    // The last two contexts use the column and the row of the coefficient in the block: zigzag
    // index 2 is natural position 8, so column 0 and row 1.
    h[17] = combineHash(18, c, zu, comp);
    h[18] = combineHash(19, c, zv, comp);
}

int32_t JpegCoefficientModel::predictBit(LogisticMixer& mixer) {
    const int32_t mcuPosition = tracker_.mcuPosition();
    const int32_t block = mcuPosition >> 6;
    // The block number is checked before it indexes the layout; 4 stands for a block out of range
    // and leads to the error branch.
    const int32_t comp = block < JpegStreamTracker::maxBlocks ? tracker_.blockComponent(block) : 4;
    if (comp > 3) {
        // Not a layout the tracker accepts: treat it as a tracker error.
        tracker_.endImage();
        return tracker_.inScanAtByteStart();
    }
    if (!tables_) tables_ = std::make_unique<Tables>(state_.memoryUnit);
    Tables& t = *tables_;
    const int bit = state_.codedBit;
    // The slot bytes and the positions in locals: each store of a state byte could change any
    // member in memory, which the loops would then read again.
    uint8_t* const slots = t.slots.data();
    int32_t* const positions = t.statePositions.data();

    // Must run before any lookup below: a lookup moves slots within a bucket, and the saved
    // positions would then name other states than those that made the last prediction.
    if (lookupDone_) {
        for (int32_t i = 0; i < contextCount; ++i) {
            uint8_t& s = slots[static_cast<uint32_t>(positions[i])];
            s = static_cast<uint8_t>(nextState(s, bit));
        }
    }
    t.mixer.train(bit);

    const int32_t bitsRead = tracker_.bitsRead();
    const uint32_t codeBits = tracker_.codeBits();
    // Phase 0 starts at each new code and after every third bit. The initial value 2 makes the
    // first prediction wrap to 0, so positions are looked up before anything steps from them.
    if (++bitGroupPhase_ > 2 || bitsRead == 0) bitGroupPhase_ = 0;
    // A leading 1 marks the length, so 01 and 001 stay distinct: they become 5 and 9. From 32 bits
    // on it is left out, since a shift that wide is undefined.
    const uint32_t codeContext = (bitsRead < 32 ? 1u << bitsRead : 0u) | codeBits;
    const int32_t componentCoefficient = comp * 64 + (mcuPosition & 63);
    const int32_t positionContext = static_cast<int32_t>(
        (codeContext & 255) | static_cast<uint32_t>(componentCoefficient) << 8);
    // The rows and buckets this bit will read, asked for before the first of them is needed.
    t.refinerByPosition.prefetch(positionContext);
    // All hashes are computed and their buckets requested before the first lookup, giving the
    // memory time to arrive.
    if (bitGroupPhase_ == 0) {
        computeContexts(codeContext, componentCoefficient);
        for (int32_t i = 0; i < contextCount; ++i) t.slots.prefetch(t.contextHashes[i]);
    }

    t.mixer.addInput(128);
    int16_t* const inputs = t.mixer.addInputs(contextCount);
    if (bitGroupPhase_ == 0) {
        const uint32_t* const hashes = t.contextHashes.data();
        for (int32_t i = 0; i < contextCount; ++i) {
            const int32_t position = t.slots.lookup(hashes[i]);
            positions[i] = position;
            inputs[i] = static_cast<int16_t>(
                logit(t.maps[i].predict(slots[static_cast<uint32_t>(position)], bit) >> 4));
        }
    } else {
        // Within a slot the seven states form a tree over up to three bits of a code.
        const int32_t step = bitGroupPhase_ == 1 ? 1 + 3 * static_cast<int32_t>(codeBits & 1)
                                                 : 1 + static_cast<int32_t>(codeBits & 1);
        // The first state of a slot is offset 0. The group's first bit leads to offset 1 or 4, and
        // the second adds 1 or 2, so bits 1 and 0 go from 0 to 4 to 5.
        for (int32_t i = 0; i < contextCount; ++i) {
            const int32_t position = positions[i] + step;
            positions[i] = position;
            inputs[i] = static_cast<int16_t>(
                logit(t.maps[i].predict(slots[static_cast<uint32_t>(position)], bit) >> 4));
        }
    }
    lookupDone_ = true;

    t.mixer.selectWeightSets({{0, 1}, {componentCoefficient, 64}, {mcuPosition, 640}});
    const int32_t p = t.mixer.computeOutput(bit);
    // The refiners work in series: the second takes the first one's result, and only its output
    // reaches the main mixer.
    const int32_t p1 = t.refinerByCode.refine(p, static_cast<int32_t>(codeContext & 1023), bit);
    const int32_t p2 = t.refinerByPosition.refine(p1, positionContext, bit);
    mixer.addInput(logit(p2));
    return 1;
}

}  // namespace kelmo
