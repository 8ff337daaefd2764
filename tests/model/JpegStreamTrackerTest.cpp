// Tests of the JPEG stream tracker on streams written by the tests: start-of-image, segment
// skipping, tables, layouts, byte stuffing, restarts and the errors that end an image.

#include "model/JpegStreamTracker.h"

#include <gtest/gtest.h>

#include <functional>

#include "JpegStreamWriter.h"
#include "TestSupport.h"

namespace kelmo::test {
namespace {

// Feeds streams built in memory to a tracker bit by bit and compares its state, recorded
// positions, decoded coefficients and printed text with what was written. The helpers assemble a
// stream from table segments, headers and scan data, and the tests vary one part at a time. A
// TrackerRun keeps the tracker together with the byte and bit position, and feed can call back
// between bits so that a test sees the state inside a byte. Tests that need the image still open
// drop the end-of-image or cut the stream just after the scan header. These tables serve both the
// DHT segment and the encoder, which must agree or the scan would not decode.
const std::vector<HuffmanTableDefinition> standardTables = {dcTable(0), acTable(0), dcTable(1),
                                                            acTable(1)};

// A whole stream: start-of-image, JFIF, the given table segments, frame and scan headers, the
// scan data and the end-of-image. scanStart receives the offset of the scan data.
std::string streamWith(const std::string& tableSegments, const std::vector<FrameComponent>& frame,
                       const std::vector<ScanComponent>& scan, const std::string& scanData,
                       int32_t* scanStart = nullptr, uint8_t frameMarker = 0xC0) {
    // The offset must be taken between the scan header and the scan data, when the byte count
    // equals the position of the first scan byte. The default marker 0xC0 gives a baseline frame;
    // 0xC2 gives a progressive one.
    JpegWriter w;
    w.startOfImage().jfif().raw(tableSegments).frame(frameMarker, 32, 16, frame).scanHeader(scan);
    if (scanStart != nullptr) *scanStart = static_cast<int32_t>(w.bytes.size());
    return w.raw(scanData).endOfImage().bytes;
}

std::string standardSegment() {
    return JpegWriter().huffmanTables(standardTables).bytes;
}

// Codes a single block with table 0 for both DC and AC and a predictor of zero, so it fits any
// stream whose scan selects tables 0x00 and whose DHT segment holds the standard tables.
std::string oneBlockScan() {
    ScanEncoder encoder(standardTables);
    int32_t predictor = 0;
    encoder.block(BlockMaker(7).next(), 0, 0, predictor);
    return encoder.finish();
}

// Removes the two bytes of the end-of-image marker, so that the tracker is still in the scan when
// the feed ends. The input must hold at least two bytes, or the unsigned length would wrap and the
// whole string would be returned.
std::string withoutEnd(const std::string& bytes) {
    return bytes.substr(0, bytes.size() - 2);
}

// The fourth byte decides: 0xE0 and 0xEF are the two ends of the accepted range, while a table,
// comment or frame marker directly after the start-of-image leaves the state at None. The last
// case breaks the first byte instead.
TEST(JpegStreamTrackerTest, StartOfImageMustBeFollowedByAnApplicationMarker) {
    const struct {
        std::string bytes;
        JpegState state;
    } cases[] = {
        {bytesOf({0xFF, 0xD8, 0xFF, 0xE0}), JpegState::Header},
        {bytesOf({0xFF, 0xD8, 0xFF, 0xEF}), JpegState::Header},
        {bytesOf({0xFF, 0xD8, 0xFF, 0xDB}), JpegState::None},
        {bytesOf({0xFF, 0xD8, 0xFF, 0xFE}), JpegState::None},
        {bytesOf({0xFF, 0xD8, 0xFF, 0xC0}), JpegState::None},
        {bytesOf({0xFE, 0xD8, 0xFF, 0xE0}), JpegState::None},
    };
    for (const auto& c : cases) {
        TrackerRun run;
        // Two ordinary bytes come first, so the start-of-image is recognised inside a stream and
        // not just at position zero.
        run.feed(std::string("ab") + c.bytes);
        EXPECT_EQ(run.tracker.jpegState(), c.state) << testing::PrintToString(c.bytes);
    }
}

// The table segment before the second start-of-image is what makes a reset visible: starting over
// would bring the DHT count back to 0, while the state alone would read Header either way.
TEST(JpegStreamTrackerTest, ASecondStartOfImageInTheHeaderResetsNothing) {
    TrackerRun run;
    run.feed(JpegWriter().startOfImage().jfif().raw(standardSegment()).startOfImage().jfif().bytes);
    EXPECT_EQ(run.tracker.jpegState(), JpegState::Header);
    EXPECT_EQ(run.tracker.dhtCount(), 1);
}

TEST(JpegStreamTrackerTest, ApplicationAndCommentSegmentsAreSkippedWhole) {
    // An EXIF thumbnail with tables and headers of its own, then a comment holding marker bytes
    // right before the real tables.
    JpegWriter thumbnail;
    // The thumbnail is 8x8 and the real image 32x16, so a tracker that read inside the segment
    // would show it in the printed size as well as in the DHT count and positions.
    thumbnail.startOfImage().jfif().raw(standardSegment()).frame(0xC0, 8, 8, {{1, 0x11}});
    thumbnail.scanHeader({{1, 0x00}}).raw(oneBlockScan()).endOfImage();
    JpegWriter before;
    // The explicit length of 6 keeps the two zero bytes of the identifier; without it the string
    // would end at the first of them.
    before.segment(0xE1, std::string("Exif\0\0", 6) + thumbnail.bytes);
    before.segment(0xFE, bytesOf({'x', 0xFF, 0xC4, 0xFF, 0xC0}));
    ImageLayout layout;
    const EncodedImage image = encodeImage(layout, before.bytes);

    TrackerRun run;
    testing::internal::CaptureStdout();
    run.feed(withoutEnd(image.bytes));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "JPEG 32x16 ");
    // The real tables start after 2 bytes of start-of-image, 18 of JFIF and the two skipped
    // segments. Had the tracker taken a marker from the thumbnail or the comment, the recorded
    // position would be smaller than this.
    const int32_t dht = 20 + static_cast<int32_t>(before.bytes.size());
    EXPECT_EQ(run.tracker.dhtCount(), 1);
    EXPECT_EQ(run.tracker.dhtPosition(0), dht);
    EXPECT_EQ(run.tracker.sofPosition(), dht + static_cast<int32_t>(standardSegment().size()));
    EXPECT_EQ(run.tracker.jpegState(), JpegState::Scan);
    EXPECT_EQ(run.tracker.coefficientCursor(), 64u * layout.mcus);
}

// Each case puts the bytes 0xFF 0xC4 after, across or inside a skipped segment, and only the first
// placement may count as a table. The empty payload has a length field of 2, the smallest
// possible, so the skip must end right after the length field itself.
TEST(JpegStreamTrackerTest, MarkerTestsResumeWithTheFirstByteAfterASkippedSegment) {
    // A DHT marker right after the segment is seen; a 0xFF that ends the segment does not form
    // a marker with the byte after it.
    const struct {
        uint8_t segment;
        std::string payload;
        std::string after;
        int32_t dhtCount;
    } cases[] = {
        {0xFE, "ab", bytesOf({0xFF, 0xC4, 0x00, 0x02}), 1},
        {0xFE, bytesOf({'a', 0xFF}), bytesOf({0xC4, 0x00, 0x00, 0x00}), 0},
        {0xE5, "", bytesOf({0xFF, 0xC4, 0x00, 0x02}), 1},
        {0xEF, bytesOf({0xFF}), bytesOf({0xC4, 0x00, 0x00, 0x00}), 0},
        {0xE1, bytesOf({0xFF, 0xC4, 0x00, 0x02}), "abcd", 0},
    };
    for (const auto& c : cases) {
        TrackerRun run;
        run.feed(
            JpegWriter().startOfImage().jfif().segment(c.segment, c.payload).raw(c.after).bytes);
        EXPECT_EQ(run.tracker.dhtCount(), c.dhtCount) << testing::PrintToString(c.payload);
    }
}

TEST(JpegStreamTrackerTest, PositionsWrapPastTwoGibibytes) {
    // The same image coded from byte counts at which one of the recorded positions, or the
    // boundary that records it, lies just across the wrap of the 32-bit count: the positions
    // wrap with the count (the sanitizer build catches an overflow).
    const EncodedImage image = encodeImage(ImageLayout{});
    const int32_t dht = 20;  // after the start-of-image and the JFIF segment
    const int32_t sof = dht + static_cast<int32_t>(standardSegment().size());
    // A scan header with one component takes 10 bytes: 2 of marker and 8 counted by its length
    // field.
    const int32_t sos = image.scanDataStart - 10;
    // The sum is formed in 64 bits and reduced modulo 2^32 before it becomes signed, so the
    // expected value wraps without a signed overflow in the test itself. For example 2^31 + 1
    // becomes -2^31 + 1.
    auto wrapped = [](int64_t position) {
        return static_cast<int32_t>(static_cast<uint32_t>(position));
    };
    const int64_t wrap = int64_t{1} << 31;
    // A start of wrap - (p + n) makes the count reach 2^31 when n bytes from position p have been
    // read. DHT and SOF0 are recorded after 4 bytes, marker and length, and a scan header after 5,
    // which adds the component count. In the last case the header is recognised at 2^31 - 1 while
    // its data starts at 2^31 + 4, so the computed start wraps although the count has not yet done
    // so.
    const struct {
        const char* name;
        int64_t start;
    } cases[] = {
        {"from the start", 0},
        {"the DHT marker recorded at the wrap", wrap - (dht + 4)},
        {"the SOF0 marker recorded one byte after the wrap", wrap - (sof + 4) + 1},
        {"the scan header recognised two bytes after the wrap", wrap - (sos + 5) + 2},
        {"the scan data starting across the wrap", wrap - (sos + 5) - 1},
    };
    for (const auto& c : cases) {
        TrackerRun run;
        // The count must be set before the first byte is fed, since the recorded positions are
        // derived from it.
        run.state.bytePosition = wrapped(c.start);
        testing::internal::CaptureStdout();
        run.feed(withoutEnd(image.bytes));
        const std::string printed = testing::internal::GetCapturedStdout();
        const JpegStreamTracker& t = run.tracker;
        EXPECT_EQ(t.dhtPosition(0), wrapped(c.start + dht)) << c.name;
        EXPECT_EQ(t.sofPosition(), wrapped(c.start + sof)) << c.name;
        EXPECT_EQ(t.sosPosition(), wrapped(c.start + sos)) << c.name;
        EXPECT_EQ(t.scanDataStart(), wrapped(c.start + image.scanDataStart)) << c.name;
        // Printing and decoding are compared only for the run from zero; the shifted runs check
        // the four positions.
        if (c.start == 0) {
            EXPECT_EQ(printed, "JPEG 32x16 ");
            EXPECT_EQ(t.coefficientCursor(), 64u * ImageLayout{}.mcus);
            EXPECT_EQ(t.lastDc(), image.lastDc[0]);
        }
    }
}

// The length must equal 6 plus 2 for each component, with 1 to 4 components. 8 and 14 fit 1 and 4,
// and 9 does not fit 1. The lengths 6 and 16 do match the formula for 0 and 5, so those two cases
// test the limits on the count.
TEST(JpegStreamTrackerTest, AScanHeaderIsRecognisedOnlyWhenItsLengthFitsItsComponentCount) {
    const struct {
        int length, components;
        bool recognised;
    } cases[] = {{8, 1, true}, {14, 4, true}, {9, 1, false}, {6, 0, false}, {16, 5, false}};
    for (const auto& c : cases) {
        TrackerRun run;
        const std::string header = JpegWriter().startOfImage().jfif().bytes;
        // The stream stops at the component count, which shows that the decision needs no later
        // byte of the header. The start of the data is already computed then, from the length
        // field: 2 marker bytes plus the length after the marker's position.
        run.feed(header + bytesOf({0xFF, 0xDA, c.length >> 8, c.length & 255, c.components}));
        EXPECT_EQ(run.tracker.jpegState(), c.recognised ? JpegState::Scan : JpegState::Header)
            << c.length << " " << c.components;
        EXPECT_EQ(run.tracker.scanDataStart(),
                  c.recognised ? static_cast<int32_t>(header.size()) + 2 + c.length : 0);
    }
}

TEST(JpegStreamTrackerTest, HuffmanSegmentsAreReadOrRejectedWhenTheScanBegins) {
    HuffmanTableDefinition classTwo = dcTable(0);
    classTwo.tableClass = 2;
    HuffmanTableDefinition tableFour = dcTable(0);
    tableFour.table = 4;
    // The counts give 255 codes of 15 bits and one of 16, 256 symbols in all. Class 1 puts the
    // table in the upper half of the value store and number 3 puts it last there, at 1024 + 3 *
    // 256 = 1792, so its symbols would end at 2048, one more than the 2047 the store allows.
    HuffmanTableDefinition pastTheStore{
        1, 3, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 1}, std::vector<uint8_t>(256, 1)};
    const std::string standard =
        JpegWriter::tablePayload(dcTable(0)) + JpegWriter::tablePayload(acTable(0)) +
        JpegWriter::tablePayload(dcTable(1)) + JpegWriter::tablePayload(acTable(1));
    std::vector<HuffmanTableDefinition> ten = standardTables;
    // Two classes with four numbers make eight different tables; the last two entries define DC
    // and AC table 0 again to reach ten without an invalid class or number.
    for (int32_t t = 2; t < 4; ++t) ten.insert(ten.end(), {dcTable(t), acTable(t)});
    ten.insert(ten.end(), {dcTable(0), acTable(0)});
    std::string eightEmpty;
    // An empty segment consists of a marker and a length of 2. It defines no table but still uses
    // up one of the recorded segments.
    for (int32_t i = 0; i < 8; ++i) eightEmpty += JpegWriter().segment(0xC4, "").bytes;
    // Writes the marker and length by hand so that the length can disagree with the four tables
    // that follow. The true value is the payload plus the 2 bytes of the field; 400 more runs past
    // the short frame and scan headers, and 30 less cuts into the last table.
    auto withLengthField = [&](int32_t length) {
        return bytesOf({0xFF, 0xC4, length >> 8, length & 255}) + standard;
    };
    const int32_t trueLength = static_cast<int32_t>(standard.size()) + 2;
    // A table of 2047 symbols (the most the value store allows) and a second one of n symbols:
    // a segment of 2064 + 17 + n payload bytes, whose length field is 2101 for n = 18.
    auto longSegment = [](uint8_t n) {
        // Eight lengths with 255 codes and one with 7 give 8 * 255 + 7 = 2047 symbols. The counts
        // form no usable code; they only make the segment long, and the standard segment after it
        // defines tables 0 and 1 again.
        const HuffmanTableDefinition most{
            0, 0, {255, 255, 255, 255, 255, 255, 255, 255, 7}, std::vector<uint8_t>(2047, 0)};
        const HuffmanTableDefinition rest{0, 1, {n}, std::vector<uint8_t>(n, 0)};
        return JpegWriter().huffmanTables({most, rest}).bytes + standardSegment();
    };

    const struct {
        const char* name;
        std::string segments;
        JpegState state;
        int32_t dhtCount;
    } cases[] = {
        {"four tables in one segment", standardSegment(), JpegState::Scan, 1},
        {"an empty segment first", JpegWriter().segment(0xC4, "").bytes + standardSegment(),
         JpegState::Scan, 2},
        {"ten tables in one segment", JpegWriter().huffmanTables(ten).bytes, JpegState::None, 1},
        {"a table of class 2", JpegWriter().huffmanTables({classTwo}).bytes + standardSegment(),
         JpegState::None, 2},
        {"a table number 4", JpegWriter().huffmanTables({tableFour}).bytes + standardSegment(),
         JpegState::None, 2},
        {"symbols past the value store", JpegWriter().huffmanTables({pastTheStore}).bytes,
         JpegState::None, 1},
        {"a length field reaching into the scan", withLengthField(trueLength + 400),
         JpegState::None, 1},
        {"a length field ending inside a table", withLengthField(trueLength - 30), JpegState::None,
         1},
        {"a ninth segment is ignored", eightEmpty + standardSegment(), JpegState::Scan, 8},
        {"a length field of 2101", longSegment(18), JpegState::Scan, 2},
        {"a length field of 2102", longSegment(19), JpegState::None, 2},
    };
    for (const auto& c : cases) {
        int32_t scanStart = 0;
        const std::string bytes =
            streamWith(c.segments, {{1, 0x11}}, {{1, 0x00}}, oneBlockScan(), &scanStart);
        TrackerRun run;
        testing::internal::CaptureStdout();
        // One byte past the header is enough for the tracker to pass the start of the scan, where
        // the tables are read. It is also too short for an unmatched code to fail, which takes
        // more than 16 bits, so the case with the ignored ninth segment still reads Scan although
        // no table was defined.
        run.feed(bytes.substr(0, scanStart + 1));
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(run.tracker.jpegState(), c.state) << c.name;
        EXPECT_EQ(run.tracker.dhtCount(), c.dhtCount) << c.name;
        EXPECT_EQ(printed, c.state == JpegState::Scan ? "JPEG 32x16 " : "") << c.name;
    }

    // The whole stream is fed, end-of-image included, so the table contents are checked after the
    // image has ended. The two shortest codes of AC table 1 have 2 bits, 00 and 01, which gives
    // the half-open range 0 to 2.
    TrackerRun run;
    testing::internal::CaptureStdout();
    run.feed(streamWith(standardSegment(), {{1, 0x11}}, {{1, 0x00}}, oneBlockScan()));
    testing::internal::GetCapturedStdout();
    const HuffmanRange& shortest = run.tracker.huffmanRange(1, 1, 2);
    EXPECT_EQ(shortest.codeStart, 0u);
    EXPECT_EQ(shortest.codeEnd, 2u);
    // Values are laid out by class in steps of 1024 and by table number in steps of 256, so AC
    // table 1 starts at 1280.
    EXPECT_EQ(shortest.firstValue, 1024 + 256);
    EXPECT_EQ(run.tracker.huffmanValue(1024 + 256), acTable(1).symbols[0]);
}

// The factors 2x2, 1x1 and 1x1 give 4 + 1 + 1 = 6 blocks and 6 * 64 = 384 coefficients in an MCU.
// An MCU is 16 pixels wide, so a width of 50 rounds up to 4 columns, and coding 6 MCUs stops in
// column 2 of the second row, where a wrong column count would show.
TEST(JpegStreamTrackerTest, TwoByTwoLumaWithTwoChromaComponents) {
    ImageLayout layout;
    layout.width = 50;
    layout.height = 30;
    layout.frame = {{1, 0x22}, {2, 0x11}, {3, 0x11}};
    layout.scan = {{1, 0x00}, {2, 0x11}, {3, 0x11}};
    layout.mcus = 6;
    const EncodedImage image = encodeImage(layout);

    TrackerRun run;
    testing::internal::CaptureStdout();
    run.feed(withoutEnd(image.bytes));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "JPEG 50x30 ");
    const JpegStreamTracker& t = run.tracker;
    EXPECT_EQ(t.mcuSize(), 384);
    EXPECT_EQ(t.mcuColumns(), (50 - 1) / 16 + 1);
    const int32_t components[6] = {0, 0, 0, 0, 1, 2};
    for (int32_t b = 0; b < 6; ++b) {
        EXPECT_EQ(t.blockComponent(b), components[b]) << b;
        EXPECT_EQ(t.dcTableOfBlock(b), b < 4 ? 0 : 1) << b;
        EXPECT_EQ(t.acTableOfBlock(b), b < 4 ? 0 : 1) << b;
    }
    EXPECT_EQ(t.jpegState(), JpegState::Scan);
    EXPECT_EQ(t.coefficientCursor(), 64u * image.blocks);
    EXPECT_EQ(t.mcuColumn(), 6 % 4);
    EXPECT_EQ(t.mcuPosition(), 0);
    for (int32_t c = 0; c < 3; ++c) EXPECT_EQ(t.dcPredictor(c), image.lastDc[c]) << c;
}

// The size is 64 times the sum of the sampling products of the matching frame components. 0x11 and
// 0x21 under one identifier give 1 + 2 = 3 blocks and 192; 0x52 gives 10 blocks and 640, the
// largest accepted, and one more block ends the image.
TEST(JpegStreamTrackerTest, LayoutsThatSwitchTheDecoderOnOrEndTheImage) {
    const struct {
        const char* name;
        std::vector<FrameComponent> frame;
        std::vector<ScanComponent> scan;
        int32_t mcuSize;  // 0: the image ends
    } cases[] = {
        {"one component", {{1, 0x11}}, {{1, 0x00}}, 64},
        {"an identifier listed twice counts twice", {{1, 0x11}, {1, 0x21}}, {{1, 0x00}}, 192},
        {"ten blocks", {{1, 0x52}}, {{1, 0x00}}, 640},
        {"eleven blocks", {{1, 0x52}, {2, 0x11}}, {{1, 0x00}, {2, 0x00}}, 0},
        {"a zero sampling factor", {{1, 0x10}}, {{1, 0x00}}, 0},
        {"no frame component matches", {{1, 0x11}}, {{7, 0x00}}, 0},
        {"five frame components",
         {{1, 0x11}, {2, 0x11}, {3, 0x11}, {4, 0x11}, {5, 0x11}},
         {{1, 0x00}},
         0},
        {"a DC table number 4", {{1, 0x11}}, {{1, 0x40}}, 0},
    };
    for (const auto& c : cases) {
        int32_t scanStart = 0;
        const std::string bytes = streamWith(standardSegment(), c.frame, c.scan, "", &scanStart);
        TrackerRun run;
        testing::internal::CaptureStdout();
        // The scan data is empty, so the one byte after the header is the 0xFF of the end-of-image
        // marker. Alone it does not end the image, which leaves the outcome to the layout.
        run.feed(bytes.substr(0, scanStart + 1));
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(run.tracker.mcuSize(), c.mcuSize) << c.name;
        EXPECT_EQ(run.tracker.jpegState(), c.mcuSize != 0 ? JpegState::Scan : JpegState::None)
            << c.name;
        EXPECT_EQ(printed, c.mcuSize != 0 ? "JPEG 32x16 " : "") << c.name;
    }
}

// The second component selects DC table 0 and AC table 4. Had its block been stored before the
// check, block 1 would show component 1 and table 4 instead of the zeros expected here.
TEST(JpegStreamTrackerTest, ABadTableNumberAddsNoBlockOfItsComponent) {
    int32_t scanStart = 0;
    const std::string bytes = streamWith(standardSegment(), {{1, 0x11}, {2, 0x11}},
                                         {{1, 0x00}, {2, 0x04}}, "", &scanStart);
    TrackerRun run;
    run.feed(bytes.substr(0, scanStart + 1));
    EXPECT_EQ(run.tracker.jpegState(), JpegState::None);
    EXPECT_EQ(run.tracker.blockComponent(1), 0);
    EXPECT_EQ(run.tracker.acTableOfBlock(1), 0);
}

TEST(JpegStreamTrackerTest, TheHistoryHoldsOneSummaryBytePerCoefficient) {
    // Enough blocks to wrap the ring, then a known block: DC 100, AC 3 at zigzag index 1, -1
    // after a run of three zeros, end of block.
    ScanEncoder encoder(standardTables);
    BlockMaker maker(3);
    int32_t predictor = 0;
    // One ring of blocks plus 20 more makes the known block overwrite old entries, so stale bytes
    // would show up in the comparison.
    const int32_t blocks = JpegStreamTracker::historySize / 64 + 20;
    for (int32_t b = 0; b < blocks; ++b) encoder.block(maker.next(), 0, 0, predictor);
    ScanEncoder::Block known{};
    known[0] = 100;
    known[1] = 3;
    known[5] = -1;
    // The shared predictor makes the encoder write the difference from the previous block, so the
    // decoder reaches 100 only if it has summed the differences of the whole scan.
    encoder.block(known, 0, 0, predictor);
    const std::string bytes =
        streamWith(standardSegment(), {{1, 0x11}}, {{1, 0x00}}, encoder.finish());
    TrackerRun run;
    testing::internal::CaptureStdout();
    run.feed(withoutEnd(bytes));
    testing::internal::GetCapturedStdout();
    const JpegStreamTracker& t = run.tracker;
    ASSERT_EQ(t.coefficientCursor(), 64u * (blocks + 1));
    EXPECT_EQ(t.lastDc(), 100);
    // (100 + 1023) >> 3; size 2 with extra bits 11; zeros of the run as run * 16 + size; size 1
    // with extra bit 0; then zeros to the end of the block.
    std::vector<int32_t> expected = {140, 2 * 16 + 12 + 3, 3 * 16 + 1, 2 * 16 + 1, 16 + 1, 16 + 12};
    expected.resize(64, 0);
    for (int32_t k = 0; k < 64; ++k) {
        // The cursor counts coefficients without wrapping at the ring size, and the history is
        // read with that full count, here for the 64 entries just before it.
        EXPECT_EQ(t.coefficientHistory(t.coefficientCursor() - 64 + k), expected[k]) << k;
    }
}

TEST(JpegStreamTrackerTest, AStuffedZeroLeavesTheDecoderUnchanged) {
    ImageLayout layout;
    layout.mcus = 40;
    EncodedImage image;
    size_t stuffed = std::string::npos;
    // Tries seeds until the scan data holds a stuffed 0xFF. The search starts at the scan data so
    // that header bytes cannot match, and it needs the explicit length 2 because the pattern ends
    // in a zero byte.
    for (layout.seed = 1; stuffed == std::string::npos; ++layout.seed) {
        image = encodeImage(layout);
        stuffed = image.bytes.find(std::string("\xFF\0", 2), image.scanDataStart);
    }
    const int32_t zeroByte = static_cast<int32_t>(stuffed) + 1;
    struct Snapshot {
        uint32_t codeBits;
        int32_t bitsRead, runSize, mcuPosition;
        uint32_t cursor;
        bool operator==(const Snapshot&) const = default;
    };
    std::vector<Snapshot> seen;
    TrackerRun run;
    testing::internal::CaptureStdout();
    run.feed(withoutEnd(image.bytes), [&](const TrackerRun& r, bool) {
        const int32_t p = r.state.bytePosition;
        // Takes the state when the 0xFF has been read, after each of the next seven bits, and at
        // the boundary after the zero byte: 8 + 1 = 9 snapshots, which must be equal because the
        // stuffed byte carries no code bits.
        if (p == zeroByte || (p == zeroByte + 1 && r.state.bitIndex == 0)) {
            const JpegStreamTracker& t = r.tracker;
            seen.push_back(
                {t.codeBits(), t.bitsRead(), t.runSize(), t.mcuPosition(), t.coefficientCursor()});
        }
    });
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(seen.size(), 9u);
    for (const Snapshot& s : seen) EXPECT_EQ(s, seen[0]);
    EXPECT_EQ(run.tracker.jpegState(), JpegState::Scan);
    EXPECT_EQ(run.tracker.coefficientCursor(), 64u * layout.mcus);
    EXPECT_EQ(run.tracker.lastDc(), image.lastDc[0]);
}

TEST(JpegStreamTrackerTest, RestartMarkersResetPredictorsAndPositionButNotColumnOrHistory) {
    ImageLayout layout;
    layout.width = 16;  // two MCUs per row
    layout.mcus = 7;
    layout.restartInterval = 3;
    const EncodedImage image = encodeImage(layout);
    // Coded data follows a 0xFF with a stuffed zero, so the first 0xFF 0xD0 after the header is
    // the real marker, placed after three MCUs.
    const size_t marker = image.bytes.find(bytesOf({0xFF, 0xD0}), image.scanDataStart);
    ASSERT_NE(marker, std::string::npos);
    const int32_t afterMarker = static_cast<int32_t>(marker) + 2;

    TrackerRun run;
    int32_t bitsBefore = 0;
    int32_t predictorBefore = 0;
    testing::internal::CaptureStdout();
    run.feed(withoutEnd(image.bytes), [&](const TrackerRun& r, bool) {
        const JpegStreamTracker& t = r.tracker;
        // One bit before the marker is complete, an unfinished code and a nonzero predictor must
        // still be present; otherwise the zeros checked one bit later would prove no reset.
        if (r.state.bytePosition == afterMarker - 1 && r.state.bitIndex == 7) {
            bitsBefore = t.bitsRead();
            predictorBefore = t.dcPredictor(0);
        }
        if (r.state.bytePosition == afterMarker && r.state.bitIndex == 0) {
            EXPECT_EQ(t.bitsRead(), 0);
            EXPECT_EQ(t.dcPredictor(0), 0);
            EXPECT_EQ(t.mcuPosition(), 0);
            // Three MCUs in rows of two leave column 1, and the restart keeps it. The cursor stays
            // at 3 * 64 = 192, so the marker bits added no coefficient.
            EXPECT_EQ(t.mcuColumn(), 1);
            EXPECT_EQ(t.coefficientCursor(), 3u * 64);
        }
    });
    testing::internal::GetCapturedStdout();
    EXPECT_GT(bitsBefore, 0);
    EXPECT_NE(predictorBefore, 0);
    EXPECT_EQ(run.tracker.jpegState(), JpegState::Scan);
    EXPECT_EQ(run.tracker.coefficientCursor(), 64u * layout.mcus);
    EXPECT_EQ(run.tracker.lastDc(), image.lastDc[0]);
}

TEST(JpegStreamTrackerTest, ImpossibleCodesEndTheImage) {
    // Each table has a single one-bit code, for a size just beyond what baseline coding allows: 11
    // is the largest DC size and 10 the largest AC size.
    const HuffmanTableDefinition dcTwelve{0, 0, {1}, {12}};
    const HuffmanTableDefinition acEleven{1, 0, {1}, {0x0B}};
    const struct {
        const char* name;
        std::vector<HuffmanTableDefinition> tables;
        uint8_t scanTables;
        std::function<void(ScanEncoder&)> write;
        uint32_t cursor;  // at the error
        int32_t mcuPosition;
    } cases[] = {
        {"a code of 17 bits", standardTables, 0x00,
         [](ScanEncoder& e) {
             e.symbol(0, 0, 0);
             e.code(0x1FFFF, 17);
         },
         1, 1},
        {"a DC size of 12",
         {dcTwelve, acTable(0)},
         0x00,
         [](ScanEncoder& e) {
             e.symbol(0, 0, 12);
             e.code(0, 12);
         },
         0,
         0},
        {"an AC size of 11",
         {dcTable(0), acEleven},
         0x00,
         [](ScanEncoder& e) {
             e.symbol(0, 0, 0);
             e.symbol(1, 0, 0x0B);
             e.code(0, 11);
         },
         1,
         1},
        {"a zero run across the block end", standardTables, 0x00,
         [](ScanEncoder& e) {
             // The DC takes index 0, and each 0xF1 stands for 15 zeros and one value, 16
             // coefficients. Three of them reach 1 + 3 * 16 = 49; the fourth would put its value
             // at index 64, past the last index 63, so the cursor stays at 49.
             e.symbol(0, 0, 0);
             for (int32_t i = 0; i < 4; ++i) {
                 e.symbol(1, 0, 0xF1);
                 e.code(1, 1);
             }
         },
         49, 49},
        {"a table that was never defined", standardTables, 0x22,
         [](ScanEncoder& e) { e.code(0, 20); }, 0, 0},
        {"a restart inside a block", standardTables, 0x00,
         [](ScanEncoder& e) {
             // The restart comes after the DC alone. It sets the position in the MCU back to 0 but
             // leaves the cursor at 1, and the DC code after it is not decoded, or the cursor
             // would be 2.
             e.symbol(0, 0, 0);
             e.restart(0);
             e.symbol(0, 0, 0);
         },
         1, 0},
    };
    for (const auto& c : cases) {
        ScanEncoder encoder(c.tables);
        c.write(encoder);
        const std::string bytes = streamWith(JpegWriter().huffmanTables(c.tables).bytes,
                                             {{1, 0x11}}, {{1, c.scanTables}}, encoder.finish());
        TrackerRun run;
        bool ended = false;
        bool byteEnded = false;
        uint32_t cursor = 0;
        // Starts at -1, which no case expects, so a run that does not end cannot match by
        // accident.
        int32_t mcuPosition = -1;
        testing::internal::CaptureStdout();
        // The end-of-image is left out so that the bad code, not a marker, ends the image. The
        // check for the rest of the byte stands before the detection, so it first applies to the
        // call after the one that saw the error.
        run.feed(withoutEnd(bytes), [&](const TrackerRun& r, bool predicts) {
            if (ended && !byteEnded) {
                // The rest of the byte still counts as inside the scan, without a prediction;
                // the next byte boundary does not.
                byteEnded = r.state.bitIndex == 0;
                EXPECT_FALSE(predicts) << c.name;
                EXPECT_EQ(r.tracker.inScanAtByteStart(), byteEnded ? 0 : 1) << c.name;
            }
            // The state is also None before the image begins. A nonzero MCU size shows that
            // decoding had started, so both together mean that the scan was ended by an error.
            if (!ended && r.tracker.mcuSize() != 0 && r.tracker.jpegState() == JpegState::None) {
                ended = true;
                EXPECT_FALSE(predicts) << c.name;
                EXPECT_EQ(r.tracker.inScanAtByteStart(), 1) << c.name;
                cursor = r.tracker.coefficientCursor();
                mcuPosition = r.tracker.mcuPosition();
            }
        });
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(ended) << c.name;
        EXPECT_TRUE(byteEnded) << c.name;
        EXPECT_EQ(cursor, c.cursor) << c.name;
        EXPECT_EQ(mcuPosition, c.mcuPosition) << c.name;
    }
}

// A restart marker is accepted whatever its number and although this image sets no restart
// interval. A second 0xFF is not treated as fill but ends the image.
TEST(JpegStreamTrackerTest, MarkersAfterTheScanDataEndTheImageButRestartsAndStuffingDoNot) {
    const EncodedImage image = encodeImage(ImageLayout{});
    const struct {
        int marker;
        JpegState state;
    } cases[] = {{0xD9, JpegState::None}, {0xC4, JpegState::None}, {0xDA, JpegState::None},
                 {0xFF, JpegState::None}, {0xD0, JpegState::Scan}, {0xD7, JpegState::Scan},
                 {0x00, JpegState::Scan}};
    for (const auto& c : cases) {
        TrackerRun run;
        testing::internal::CaptureStdout();
        run.feed(withoutEnd(image.bytes) + bytesOf({0xFF, c.marker}));
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(run.tracker.jpegState(), c.state) << c.marker;
        // The flag describes the byte just finished, which began inside the scan even when it
        // completed the marker that ends the image.
        EXPECT_EQ(run.tracker.inScanAtByteStart(), 1) << c.marker;
        if (c.state == JpegState::None) {
            // The calls end at the byte boundaries after the image: no bit reaches the decoder.
            const int32_t bitsRead = run.tracker.bitsRead();
            const uint32_t codeBits = run.tracker.codeBits();
            // Continues the same run, so these bytes directly follow the marker; a decoder still
            // switched on would change the unfinished code or its bit count.
            run.feed(bytesOf({0x12, 0x34, 0x56}));
            EXPECT_EQ(run.tracker.bitsRead(), bitsRead) << c.marker;
            EXPECT_EQ(run.tracker.codeBits(), codeBits) << c.marker;
        }
    }
}

// The scan state begins at the component count, 5 bytes into the 10-byte header, and lasts until
// the DHT marker after the 8 data bytes is complete. Predictions are made in that span although
// the MCU size stays 0. The second scan header does not reopen the image, since no start-of-image
// precedes it.
TEST(JpegStreamTrackerTest, AProgressiveImageIsFollowedButNeitherPrintedNorDecoded) {
    int32_t scanStart = 0;
    const std::string firstScan = bytesOf({0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0});
    const std::string bytes = streamWith(
        standardSegment(), {{1, 0x11}}, {{1, 0x00}},
        firstScan + standardSegment() + JpegWriter().scanHeader({{1, 0x00}}).bytes + firstScan,
        &scanStart, 0xC2);
    const int32_t sosEnd = scanStart - 5;  // after the component count of the scan header
    const int32_t markerEnd = scanStart + static_cast<int32_t>(firstScan.size()) + 2;
    TrackerRun run;
    testing::internal::CaptureStdout();
    run.feed(bytes, [&](const TrackerRun& r, bool predicts) {
        const int32_t p = r.state.bytePosition;
        const bool inScan = p >= sosEnd && p < markerEnd;
        EXPECT_EQ(r.tracker.jpegState() == JpegState::Scan, inScan) << p;
        EXPECT_EQ(predicts, inScan) << p;
        EXPECT_EQ(r.tracker.mcuSize(), 0);
        EXPECT_EQ(r.tracker.bitsRead(), 0);
    });
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
}  // namespace kelmo::test
