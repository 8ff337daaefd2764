// Tests of the JPEG coefficient model: its slot table, when it predicts, how its bit groups
// use the states of a slot, damaged streams, and the test photo through the built program.

#include "model/JpegCoefficientModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>

#include "JpegStreamWriter.h"
#include "TestSupport.h"
#include "core/Numeric.h"
#include "core/ResourceMonitor.h"
#include "model/JpegSlotTable.h"
#include "model/primitives/BitHistoryTable.h"
#include "model/primitives/ProbabilityRefiner.h"

namespace kelmo::test {
namespace {

TEST(JpegSlotTableTest, BucketSearchMovesTheFoundSlotToTheFrontAndReplacesTheLessUsed) {
    JpegSlotTable table(65536);  // 8192 buckets
    const int32_t start = 72 * 64;
    // Hashes of bucket 64 with the check values 64 ^ k.
    auto hash = [](uint32_t k) { return 64u | k << 16; };
    auto checkAt = [&](int32_t slot) {
        return table[start + 9 * slot] | table[start + 9 * slot + 1] << 8;
    };
    auto checks = [&] {
        std::vector<int32_t> order;
        for (int32_t slot = 0; slot < 8; ++slot) {
            order.push_back(checkAt(slot) == 0 ? 0 : checkAt(slot) ^ 64);
        }
        return order;
    };

    // A slot whose first state is still 0 is free and is taken by the next new hash.
    EXPECT_EQ(table.lookup(hash(1)), start + 2);
    EXPECT_EQ(table.lookup(hash(2)), start + 2);
    EXPECT_EQ(checks(), (std::vector<int32_t>{2, 0, 0, 0, 0, 0, 0, 0}));

    for (uint32_t k = 1; k <= 8; ++k) {
        EXPECT_EQ(table.lookup(hash(k)), start + 2);
        table[start + 2] = static_cast<uint8_t>(k);
    }
    EXPECT_EQ(checks(), (std::vector<int32_t>{8, 7, 6, 5, 4, 3, 2, 1}));

    // Found in slot 5: it moves to the front with its states.
    table[start + 9 * 5 + 8] = 77;
    EXPECT_EQ(table.lookup(hash(3)), start + 2);
    EXPECT_EQ(checks(), (std::vector<int32_t>{3, 8, 7, 6, 5, 4, 2, 1}));
    EXPECT_EQ(table[start + 2], 3);
    EXPECT_EQ(table[start + 8], 77);

    // Not found: slot 7 goes unless slot 6 has the smaller first state.
    EXPECT_EQ(table.lookup(hash(20)), start + 2);
    EXPECT_EQ(checks(), (std::vector<int32_t>{20, 3, 8, 7, 6, 5, 4, 2}));
    for (int32_t i = 2; i < 9; ++i) EXPECT_EQ(table[start + i], 0) << i;
    table[start + 2] = 9;
    table[start + 9 * 6 + 2] = 1;
    table[start + 9 * 7 + 2] = 50;
    table.lookup(hash(21));
    EXPECT_EQ(checks(), (std::vector<int32_t>{21, 20, 3, 8, 7, 6, 5, 2}));
    table[start + 2] = 9;
    table[start + 9 * 6 + 2] = 30;
    table[start + 9 * 7 + 2] = 30;
    table.lookup(hash(22));
    EXPECT_EQ(checks(), (std::vector<int32_t>{22, 21, 20, 3, 8, 7, 6, 5}));

    // Other buckets are untouched.
    for (int32_t i = 0; i < table.size(); ++i) {
        if (i < start || i >= start + 72) {
            ASSERT_EQ(table[i], 0) << i;
        }
    }
}

TEST(JpegCoefficientModelTest, TrackerAndModelTablesChargeTheMemoryAccount) {
    // The tracker's six arrays when the model is first called; the model's tables at its first
    // prediction: slots, hashes, positions, 19 maps, the mixer with its second layer of 8 input
    // slots, and the two refiners.
    const int64_t tracker =
        (32 + 64) + (1536 + 64) + (2048 + 64) + (40 + 64) + (16 + 64) + (131072 + 64);
    const int64_t mixer = (64 + 64) + (51200 + 64) + (16 + 64) + (16 + 64) + (16 + 64) + (16 + 64) +
                          (4 + 64) + (4 + 64);
    const int64_t fixedTables =
        2 * (76 + 64) + 19 * (512 + 64) + mixer + (67584 + 64) + (4325376 + 64);
    const ResourceMonitor& account = ResourceMonitor::instance();
    for (const int32_t level : {0, 2}) {
        ModelRun run(level);
        const int64_t before = account.current();
        run.feed("x");
        EXPECT_EQ(account.current() - before, tracker) << level;
        testing::internal::CaptureStdout();
        run.feed(encodeImage(ImageLayout{}).bytes);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(account.current() - before,
                  tracker + fixedTables + 9 * (int64_t{65536} << level) + 64)
            << level;
    }
}

// One image between other bytes, with the offsets that matter.
struct FramedImage {
    std::string bytes;
    int32_t sosRecognised;  // the byte boundary at which the scan header is recognised
    int32_t scanStart;
    int32_t afterEnd;  // the boundary after the end-of-image marker
};

FramedImage framedImage(const ImageLayout& layout, const std::string& before) {
    const EncodedImage image = encodeImage(layout);
    const int32_t offset = static_cast<int32_t>(before.size());
    const int32_t scanHeaderBytes = 2 + 2 * static_cast<int32_t>(layout.scan.size()) + 6;
    return {before + image.bytes + "trailing bytes",
            offset + image.scanDataStart - scanHeaderBytes + 5, offset + image.scanDataStart,
            offset + static_cast<int32_t>(image.bytes.size())};
}

TEST(JpegCoefficientModelTest, PredictsFromTheScanHeaderToTheByteAfterTheEndMarker) {
    const FramedImage image = framedImage(ImageLayout{}, "leading bytes");
    ModelRun run;
    testing::internal::CaptureStdout();
    run.feed(image.bytes, [&](const ModelRun& r, int32_t result, int32_t inputs) {
        const int32_t p = r.state.bytePosition;
        const bool predicting = p >= image.sosRecognised && p < image.afterEnd;
        ASSERT_EQ(result, predicting || p == image.afterEnd ? 1 : 0) << p;
        ASSERT_EQ(inputs, predicting ? 1 : 0) << p;
    });
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "JPEG 32x16 ");
}

TEST(JpegCoefficientModelTest, OnlyTheFirstPredictionOfTheRunSkipsTheStateUpdates) {
    const FramedImage first = framedImage(ImageLayout{}, "");
    ImageLayout second;
    second.seed = 9;
    const FramedImage next = framedImage(second, "");
    const int32_t nextStart = static_cast<int32_t>(first.bytes.size()) + next.sosRecognised;

    auto positionsOf = [](const JpegCoefficientModel& m) {
        std::vector<int32_t> positions;
        for (int32_t i = 0; i < JpegCoefficientModel::contextCount; ++i) {
            positions.push_back(m.statePosition(i));
        }
        return positions;
    };
    std::vector<int32_t> lastPositions;
    std::vector<uint8_t> lastStates;
    int32_t checked = 0;
    // The states at the positions of the previous prediction must have been advanced by bit
    // (twice where two contexts shared a position), except in buckets that lookups have since
    // reordered.
    auto checkAdvanced = [&](const JpegCoefficientModel& m, int bit,
                             const std::set<int32_t>& reordered) {
        std::map<int32_t, std::pair<int32_t, int32_t>> byPosition;  // state before, count
        for (size_t i = 0; i < lastPositions.size(); ++i) {
            byPosition[lastPositions[i]] = {lastStates[i], byPosition[lastPositions[i]].second + 1};
        }
        for (const auto& [p, before] : byPosition) {
            if (reordered.count(p / 72) != 0) continue;
            int32_t s = before.first;
            for (int32_t k = 0; k < before.second; ++k) s = nextState(s, bit);
            EXPECT_EQ(m.slotByte(p), s) << p;
            ++checked;
        }
    };

    int32_t predictions = 0;
    int32_t checkedInFirst = -1;
    const auto observe = [&](const ModelRun& r, int32_t, int32_t inputs) {
        if (inputs == 0) return;
        const JpegCoefficientModel& m = *r.model;
        const std::vector<int32_t> positions = positionsOf(m);
        if (predictions == 0) {
            // No lookup had happened: nothing was advanced, not even at the unset positions.
            EXPECT_EQ(m.bitGroupPhase(), 0);
            for (const int32_t p : positions) ASSERT_NE(p, 2);
            EXPECT_EQ(m.slotByte(0), 0);
        } else if (predictions == 1) {
            // Still in the scan header: the same contexts again, so only buckets shared by two
            // contexts are reordered.
            std::map<int32_t, int32_t> perBucket;
            for (const int32_t p : positions) ++perBucket[p / 72];
            std::set<int32_t> shared;
            for (const auto& [bucket, n] : perBucket) {
                if (n > 1) shared.insert(bucket);
            }
            checkAdvanced(m, r.state.codedBit, shared);
            checkedInFirst = checked;
        } else if (r.state.bytePosition == nextStart && r.state.bitIndex == 0) {
            // The first prediction of the next image advances the states the first image left.
            std::set<int32_t> looked;
            for (const int32_t p : positions) looked.insert(p / 72);
            checkAdvanced(m, r.state.codedBit, looked);
        }
        ++predictions;
        lastPositions = positions;
        lastStates.clear();
        for (const int32_t p : positions) lastStates.push_back(m.slotByte(p));
    };
    ModelRun run;
    testing::internal::CaptureStdout();
    run.feed(first.bytes, observe);
    run.feed(next.bytes, observe);
    testing::internal::GetCapturedStdout();
    EXPECT_GE(checkedInFirst, 10);
    EXPECT_GE(checked - checkedInFirst, 10);
}

TEST(JpegCoefficientModelTest, AFiveBitCoefficientIsLookedUpBeforeItsFirstAndFourthBits) {
    const std::vector<HuffmanTableDefinition> tables = {dcTable(0), acTable(0)};
    ScanEncoder encoder(tables);
    encoder.symbol(0, 0, 2);  // DC of size 2: the code 011
    encoder.code(2, 2);       // and the extra bits 10
    encoder.symbol(1, 0, 0x00);
    JpegWriter w;
    w.startOfImage().jfif().huffmanTables(tables).frame(0xC0, 8, 8, {{1, 0x11}});
    w.scanHeader({{1, 0x00}});
    const int32_t scanStart = static_cast<int32_t>(w.bytes.size());
    w.raw(encoder.finish()).endOfImage();

    struct Step {
        int32_t phase;
        int32_t position;
    };
    std::vector<Step> steps;
    ModelRun run;
    testing::internal::CaptureStdout();
    run.feed(w.bytes, [&](const ModelRun& r, int32_t, int32_t inputs) {
        if (inputs == 1 && r.state.bytePosition >= scanStart && steps.size() < 6) {
            steps.push_back({r.model->bitGroupPhase(), r.model->statePosition(0)});
        }
    });
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(steps.size(), 6u);
    // Bits 0 1 1 | 1 0, then a new code: state 0, 1 (after 0), 3 (after 01); 0, 4 (after 1); 0.
    const int32_t phases[6] = {0, 1, 2, 0, 1, 0};
    const int32_t offsets[6] = {0, 1, 3, 0, 4, 0};
    for (int32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(steps[i].phase, phases[i]) << i;
        const int32_t lookup = steps[i - steps[i].phase].position;
        EXPECT_EQ(steps[i].position - lookup, offsets[i]) << i;
        EXPECT_EQ((lookup - 2) % 72, 0) << i;
    }
}

// Column and row of each zigzag index, walked along the anti-diagonals of a block: even
// diagonals run up from the first column, odd ones down from the first row.
std::array<std::pair<uint32_t, uint32_t>, 64> zigzagColumnsAndRows() {
    std::array<std::pair<uint32_t, uint32_t>, 64> order{};
    size_t k = 0;
    for (int32_t sum = 0; sum < 15; ++sum) {
        const int32_t low = std::max(0, sum - 7);
        const int32_t high = std::min(sum, 7);
        for (int32_t i = 0; i <= high - low; ++i) {
            const int32_t row = sum % 2 == 0 ? high - i : low + i;
            order[k++] = {static_cast<uint32_t>(sum - row), static_cast<uint32_t>(row)};
        }
    }
    return order;
}

TEST(JpegCoefficientModelTest, ContextsWeightSetsRefinersAndStateUpdatesFollowTheTracker) {
    ImageLayout layout;
    layout.width = 256;  // 16 MCUs per row of two luma blocks and one chroma block
    layout.height = 48;
    layout.frame = {{1, 0x21}, {2, 0x11}};
    layout.scan = {{1, 0x01}, {2, 0x10}};
    layout.mcus = 40;
    const EncodedImage image = encodeImage(layout);
    const auto zigzag = zigzagColumnsAndRows();

    std::vector<int32_t> lastPositions;
    std::vector<uint8_t> lastStates;
    int32_t lookups = 0;
    int32_t sharedPositions = 0;
    bool chromaSeen = false;
    bool farColumnSeen = false;
    bool trainedRefiners = false;
    ModelRun run;
    testing::internal::CaptureStdout();
    run.feed(image.bytes, [&](const ModelRun& r, int32_t, int32_t inputs) {
        if (inputs == 0) return;
        const JpegCoefficientModel& m = *r.model;
        const JpegStreamTracker& t = m.tracker();
        const uint32_t position = static_cast<uint32_t>(t.mcuPosition());
        const uint32_t coef = position & 63;
        const uint32_t comp = static_cast<uint32_t>(t.blockComponent(t.mcuPosition() >> 6));
        const uint32_t cc = comp * 64 + coef;

        // Inputs and weight sets of the model's own mixer.
        const LogisticMixer& mixer = *m.jpegMixer();
        EXPECT_EQ(mixer.inputCount(), 24);
        EXPECT_EQ(mixer.input(0), 128);
        ASSERT_EQ(mixer.selectedCount(), 3);
        EXPECT_EQ(mixer.selectedSet(0), 0);
        EXPECT_EQ(mixer.selectedSet(1), 1 + static_cast<int32_t>(cc));
        EXPECT_EQ(mixer.selectedSet(2), 65 + static_cast<int32_t>(position));

        // The mixer's output refined by code, then by code and coefficient, is the one input.
        // A refiner's entries are trained only at its next call, so they show what it used.
        const uint32_t code = (1u << t.bitsRead()) | t.codeBits();
        auto refined = [](const ProbabilityRefiner& refiner, int32_t p, uint32_t context) {
            const int32_t s = logit(p);
            const int32_t b = (s + 2048) >> 7;
            const int32_t w = s & 127;
            const int32_t c = static_cast<int32_t>(context);
            return (refiner.entry(c, b) * (128 - w) + refiner.entry(c, b + 1) * w) >> 11;
        };
        const int32_t p1 = refined(*m.refinerByCode(), mixer.finalMixer()->output(0), code & 1023);
        const int32_t p2 = refined(*m.refinerByPosition(), p1, (code & 255) | cc << 8);
        EXPECT_EQ(r.mixer.input(0), logit(p2));
        trainedRefiners = trainedRefiners || p1 != mixer.finalMixer()->output(0);

        // Without lookups in between, every state the last prediction used has been advanced by
        // the bit, twice where two contexts used the same byte.
        if (m.bitGroupPhase() != 0 && !lastPositions.empty()) {
            std::map<int32_t, std::pair<int32_t, int32_t>> byPosition;  // state before, count
            for (size_t i = 0; i < lastPositions.size(); ++i) {
                auto& entry = byPosition[lastPositions[i]];
                entry = {lastStates[i], entry.second + 1};
            }
            for (const auto& [p, before] : byPosition) {
                int32_t s = before.first;
                for (int32_t k = 0; k < before.second; ++k) s = nextState(s, r.state.codedBit);
                EXPECT_EQ(m.slotByte(p), s) << p;
                if (before.second > 1) ++sharedPositions;
            }
        }
        lastPositions.clear();
        lastStates.clear();
        for (int32_t i = 0; i < JpegCoefficientModel::contextCount; ++i) {
            lastPositions.push_back(m.statePosition(i));
            lastStates.push_back(m.slotByte(m.statePosition(i)));
        }
        if (m.bitGroupPhase() != 0) return;

        ++lookups;
        chromaSeen = chromaSeen || comp == 1;
        farColumnSeen = farColumnSeen || t.mcuColumn() >= 8;
        const uint32_t key = position >> 4 | (position < 64 ? 128u : 0u);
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
        const std::vector<uint32_t> further[JpegCoefficientModel::contextCount] = {
            {position >> 2, std::min(coef, 3u)},
            {key >> 4, t.coefficientHistory(cur - mcuSize)},
            {key >> 4, t.coefficientHistory(cur - rowSize)},
            {static_cast<uint32_t>(log2Table(static_cast<uint32_t>(s3) & 0xFFFF)), cc},
            {cc, column >> 3},
            {cc, column >> 1},
            {rs1, key},
            {rs1, rs2},
            {rs1, rs2, rs3},
            {static_cast<uint32_t>(s0 >> 4), position},
            {key, t.coefficientHistory(cur - 1)},
            {static_cast<uint32_t>(t.lastDc())},
            {rs1, cc},
            {rs1, rs2, cc},
            {position >> 3, static_cast<uint32_t>(s3 >> 3)},
            {codeHash},
            {cc, codeHash},
            {zigzag[coef].first, comp},
            {zigzag[coef].second, comp},
        };
        for (int32_t i = 0; i < JpegCoefficientModel::contextCount; ++i) {
            std::vector<uint32_t> a = further[i];
            a.resize(3, 0xFFFFFFFFu);
            ASSERT_EQ(m.contextHash(i),
                      combineHash(static_cast<uint32_t>(i + 1), code, a[0], a[1], a[2]))
                << "context " << i + 1 << " at " << r.state.bytePosition;
        }
    });
    testing::internal::GetCapturedStdout();
    EXPECT_GT(lookups, 1000);
    EXPECT_GT(sharedPositions, 0);
    EXPECT_TRUE(chromaSeen);
    EXPECT_TRUE(farColumnSeen);
    EXPECT_TRUE(trainedRefiners);
}

// Damaged copies of a stream: truncated, bits flipped, bytes overwritten in the headers or the
// scan, table and layout bytes changed, markers dropped into the scan data.
class Damager {
  public:
    explicit Damager(uint32_t seed) : x_(seed) {}

    std::string damage(const std::string& good, int32_t headerEnd, size_t maxLength) {
        std::string s = good.substr(0, std::min(good.size(), maxLength));
        const int32_t operations = 1 + static_cast<int32_t>(next() % 3);
        for (int32_t i = 0; i < operations && !s.empty(); ++i) {
            const bool inHeader = next() % 2 == 0;
            const size_t range = inHeader ? std::min<size_t>(headerEnd, s.size()) : s.size();
            const size_t at = next() % range;
            switch (next() % 6) {
                case 0:
                    s.resize(at);
                    break;
                case 1:
                    s[at] = static_cast<char>(s[at] ^ (1 << (next() % 8)));
                    break;
                case 2:
                    s[at] = static_cast<char>(next());
                    break;
                case 3:
                    s[at] = static_cast<char>(next() % 2 == 0 ? 0xFF : 0x00);
                    break;
                case 4:  // a sampling, table or count byte gets a small odd value
                    s[at] = static_cast<char>(
                        bytesOf({0x44, 0x0B, 0x40, 0x04, 0x52, 0xF1, 0x10})[next() % 7]);
                    break;
                default:
                    s.insert(at, bytesOf({0xFF, static_cast<int>(next() % 256)}));
                    break;
            }
        }
        return s;
    }

  private:
    uint32_t next() {
        x_ ^= x_ << 13;
        x_ ^= x_ >> 17;
        x_ ^= x_ << 5;
        return x_;
    }
    uint32_t x_;
};

// Runs count damaged copies of each stream through models, several copies per model as files
// of one archive would be; the sanitizer build catches any access outside a table.
void runDamaged(const std::vector<std::pair<std::string, int32_t>>& streams, int32_t count,
                size_t maxLength, uint32_t seed) {
    Damager damager(seed);
    std::unique_ptr<ModelRun> run;
    testing::internal::CaptureStdout();
    for (int32_t i = 0; i < count; ++i) {
        if (i % 50 == 0) run = std::make_unique<ModelRun>();
        const auto& [good, headerEnd] = streams[static_cast<size_t>(i) % streams.size()];
        run->feed(damager.damage(good, headerEnd, maxLength),
                  [](const ModelRun&, int32_t result, int32_t inputs) {
                      ASSERT_TRUE(result == 0 || result == 1);
                      ASSERT_LE(inputs, result);
                  });
    }
    testing::internal::GetCapturedStdout();
}

std::vector<std::pair<std::string, int32_t>> smallStreams() {
    std::vector<ImageLayout> layouts(4);
    layouts[1].frame = {{1, 0x22}, {2, 0x11}, {3, 0x11}};
    layouts[1].scan = {{1, 0x00}, {2, 0x11}, {3, 0x11}};
    layouts[1].mcus = 2;
    layouts[2].restartInterval = 1;
    layouts[3].frame = {{1, 0x21}, {2, 0x11}};
    layouts[3].scan = {{1, 0x01}, {2, 0x10}};
    std::vector<std::pair<std::string, int32_t>> streams;
    for (const ImageLayout& layout : layouts) {
        const EncodedImage image = encodeImage(layout);
        streams.emplace_back(image.bytes, image.scanDataStart);
    }
    return streams;
}

TEST(JpegCoefficientModelTest, DamagedSmallStreamsAreModelledSafely) {
    runDamaged(smallStreams(), 300, 100000, 12345);
}

TEST(JpegCoefficientModelTest, ThousandsOfDamagedStreamsAreModelledSafelySlow) {
    runDamaged(smallStreams(), 4000, 100000, 777);
    const std::string path = testdataPath("fireworks.jpeg");
    if (path.empty()) GTEST_SKIP();
    const std::string photo = readFile(path);
    const int32_t headerEnd = 0x188 + 14;
    // The headers and the first kilobytes of the scan, where damage changes the most.
    runDamaged({{photo, headerEnd}}, 1500, 6000, 4242);
    runDamaged({{photo, headerEnd}}, 2, photo.size(), 99);
}

// Compresses bytes at level in one folder and extracts them in another; returns whether they
// came back, with the archive size and the compressor's output.
bool roundTrip(const std::string& bytes, int level, size_t& archive, std::string& output) {
    const Workspace work;
    const std::string in = work.folder("in");
    const std::string out = work.folder("out");
    work.write("in/photo.jpeg", bytes);
    std::string levelOption = "-";
    levelOption += std::to_string(level);
    const ProgramResult made = runKelmo({levelOption, "../a.kelmo", "photo.jpeg"}, in);
    EXPECT_EQ(made.status, 0) << made.err;
    output = made.out;
    archive = work.read("a.kelmo").size();
    const ProgramResult extracted = runKelmo({"../a.kelmo"}, out);
    EXPECT_EQ(extracted.status, 0) << extracted.err;
    return work.read("out/photo.jpeg") == bytes;
}

TEST(JpegCoefficientModelEndToEnd, TheTestPhotoRoundTripsSlow) {
    const std::string path = testdataPath("fireworks.jpeg");
    if (path.empty()) GTEST_SKIP();
    const std::string photo = readFile(path);
    for (const int level : {0, 4, 9}) {
        size_t archive = 0;
        std::string output;
        EXPECT_TRUE(roundTrip(photo, level, archive, output)) << level;
        EXPECT_NE(output.find("JPEG 960x639 "), std::string::npos) << output;
        RecordProperty("archive_level_" + std::to_string(level), static_cast<int>(archive));
        std::printf("level %d: %zu bytes\n", level, archive);
    }
    // Damaged copies: cut inside the scan, a Huffman count changed, a marker inside the scan.
    std::string cut = photo.substr(0, 40000);
    std::string badCount = photo;
    badCount[0xB1 + 5 + 3] = static_cast<char>(badCount[0xB1 + 5 + 3] + 1);
    std::string marker = photo;
    marker.insert(30000, bytesOf({0xFF, 0xC4}));
    const struct {
        const std::string& bytes;
        bool decoded;
    } damaged[] = {{cut, true}, {badCount, false}, {marker, true}};
    for (const auto& d : damaged) {
        size_t archive = 0;
        std::string output;
        EXPECT_TRUE(roundTrip(d.bytes, 0, archive, output));
        EXPECT_EQ(output.find("JPEG 960x639 ") != std::string::npos, d.decoded) << output;
    }
}

}  // namespace
}  // namespace kelmo::test
