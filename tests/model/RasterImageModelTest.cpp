// Tests of RasterImageModel: the bitmap and TIFF detectors on headers written here, the span of
// bytes an image keeps the model active, and what its inputs buy on a picture with structure.

#include "model/RasterImageModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "ImageFiles.h"
#include "TestSupport.h"
#include "core/Numeric.h"
#include "model/BitPredictor.h"
#include "model/CodingState.h"
#include "model/primitives/LogisticMixer.h"

namespace kelmo {
namespace {

constexpr int32_t kModelInputs = 54;

using test::appendLe16;
using test::appendLe32;
using test::BitmapFields;
using test::bitmapHeader;

// What the model did while the bits of one byte were predicted.
struct ByteRecord {
    int32_t result = 0;
    int32_t inputs = 0;  // inputs the model added for the byte's first predicted bit
};

// Feeds bytes bit by bit in the order the model set keeps: the state moves on, the mixer is
// trained, the model adds its inputs behind a constant input, and the mixer predicts.
class ModelDriver {
  public:
    ModelDriver() : mixer_(kModelInputs + 8, 1, 1, 0) {
        state_.setLevel(0);
        model_ = std::make_unique<RasterImageModel>(state_);
    }

    // Codes bytes; returns the cost of those bytes in bits under the mixer's predictions.
    double feed(const std::string& bytes) {
        double cost = 0;
        for (unsigned char byte : bytes) {
            for (int i = 7; i >= 0; --i) {
                const int bit = (byte >> i) & 1;
                const double p = (prediction_ + 0.5) / 4096.0;
                cost -= std::log2(bit != 0 ? p : 1 - p);
                step(bit);
            }
        }
        return cost;
    }

    // Codes bytes and returns what the model printed meanwhile.
    std::string feedCapturing(const std::string& bytes) {
        testing::internal::CaptureStdout();
        feed(bytes);
        std::fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }

    // Byte positions seen so far, from 0 to the position of the byte now being coded.
    const std::vector<ByteRecord>& records() const { return records_; }
    const RasterImageModel& model() const { return *model_; }

  private:
    void step(int bit) {
        state_.advance(bit);
        mixer_.train(bit);
        mixer_.addInput(256);
        const int32_t result = model_->predict(mixer_);
        const size_t position = static_cast<size_t>(state_.bytePosition);
        if (records_.size() <= position) {
            records_.resize(position + 1);
            records_[position] = ByteRecord{result, mixer_.inputCount() - 1};
        }
        EXPECT_EQ(result, records_[position].result) << "result changed within byte " << position;
        mixer_.selectWeightSet(0, 1);
        prediction_ = mixer_.computeOutput(bit);
    }

    CodingState state_;
    LogisticMixer mixer_;
    std::unique_ptr<RasterImageModel> model_;
    std::vector<ByteRecord> records_;
    int32_t prediction_ = 2048;
};

// A run of byte positions, first to last inclusive, at which the model returns rowWidth.
struct ActiveSpan {
    int32_t first;
    int32_t last;
    int32_t rowWidth;
};

// Checks that the model was active (54 inputs, returning the span's rowWidth) exactly in the
// spans, and idle elsewhere, apart from the first byte of the run.
void expectActiveSpans(const ModelDriver& driver, const std::vector<ActiveSpan>& spans) {
    const std::vector<ByteRecord>& records = driver.records();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].inputs, kModelInputs) << "the first byte of a run is modelled";
    EXPECT_EQ(records[0].result, 0);
    for (size_t p = 1; p < records.size(); ++p) {
        const int32_t position = static_cast<int32_t>(p);
        const ActiveSpan* span = nullptr;
        for (const ActiveSpan& s : spans) {
            if (position >= s.first && position <= s.last) span = &s;
        }
        ASSERT_EQ(records[p].inputs, span != nullptr ? kModelInputs : 0) << "at byte " << p;
        ASSERT_EQ(records[p].result, span != nullptr ? span->rowWidth : 0) << "at byte " << p;
    }
}

std::string patternBytes(size_t count, uint32_t seed) {
    std::string s(count, '\0');
    for (size_t i = 0; i < count; ++i) s[i] = static_cast<char>((i * 7 + seed * 13) & 255);
    return s;
}

struct BitmapCase {
    const char* name;
    BitmapFields fields;
    const char* message;
    int32_t rowWidth;     // returned while active
    int32_t activeBytes;  // bytes modelled from the end of the header on
};

TEST(RasterImageModelTest, BitmapHeaders) {
    const BitmapCase cases[] = {
        {"width a multiple of 4", {4, 2}, "BMP 4x2 ", 12, 25},
        {"width 5 is rounded up to 8", {5, 3}, "BMP 8x3 ", 24, 73},
        {"width 65532 still fits", {65532, 1}, "BMP 65532x1 ", 196596, 196597},
        {"width 65536", {65536, 1}, "", 196608, 1},
        {"width 65533 rounds up to 65536", {65533, 1}, "", 196608, 1},
        {"height 65535 still fits", {4, 65535}, "BMP 4x65535 ", 12, 786421},
        {"height 65536", {4, 65536}, "", 12, 1},
        {"negative height", {4, -2}, "BMP 4x-2 ", 0, 0},
        {"negative width and height", {-8, -100}, "BMP -8x-100 ", -24, 2401},
        {"compressed", {4, 2, 54, 40, 1}, "", 0, 0},
        {"pixel data elsewhere", {4, 2, 58, 40, 0}, "", 0, 0},
        {"larger info header", {4, 2, 54, 108, 0}, "", 0, 0},
    };
    for (const BitmapCase& c : cases) {
        SCOPED_TRACE(c.name);
        ModelDriver driver;
        const std::string lead = patternBytes(5, 1);
        const std::string header = bitmapHeader(c.fields);
        const int32_t dataStart = static_cast<int32_t>(lead.size() + header.size());
        const std::string out = driver.feedCapturing(
            lead + header + patternBytes(std::min(c.activeBytes, 280) + 20, 2));
        EXPECT_EQ(out, c.message);
        expectActiveSpans(driver, {{dataStart, dataStart + c.activeBytes - 1, c.rowWidth}});
    }
}

struct TiffEntry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    uint32_t value;
};

std::vector<TiffEntry> imageEntries(uint32_t width, uint32_t height, uint32_t samples) {
    return {{256, 3, 1, width},
            {257, 3, 1, height},
            {258, 3, 1, 8},
            {259, 3, 1, 1},
            {262, 3, 1, samples == 3 ? 2u : 1u},
            {273, 4, 1, 512},
            {277, 3, 1, samples},
            {278, 3, 1, height},
            {279, 4, 1, width * height * samples},
            {284, 3, 1, 1}};
}

// A TIFF start: signature, first-directory offset, entry count and entries, padded with bytes
// that belong to no entry up to 200 bytes after the signature, where the directory is read.
std::string tiffHeader(const std::vector<TiffEntry>& entries, const std::string& signature = "II*",
                       uint32_t firstDirectory = 8) {
    std::string h = signature;
    if (h.size() < 4) h.push_back('\0');
    appendLe32(h, firstDirectory);
    appendLe16(h, static_cast<uint32_t>(entries.size()));
    for (const TiffEntry& e : entries) {
        appendLe16(h, e.tag);
        appendLe16(h, e.type);
        appendLe32(h, e.count);
        appendLe32(h, e.value);
    }
    appendLe32(h, 0);  // no next directory
    while (h.size() < 204) h.push_back('\x55');
    return h;
}

struct TiffCase {
    const char* name;
    std::string header;
    const char* message;
    int32_t rowWidth;
    int32_t imageBytes;  // the image's end behind the signature; 0 when the model stays idle
};

std::vector<TiffEntry> withEntry(std::vector<TiffEntry> entries, size_t index, TiffEntry entry) {
    entries[index] = entry;
    return entries;
}

// Entries that the detector ignores, to push the image's own entries further down.
std::vector<TiffEntry> padded(const std::vector<TiffEntry>& image, size_t before, size_t after) {
    std::vector<TiffEntry> entries(before, TiffEntry{300, 3, 1, 0});
    entries.insert(entries.end(), image.begin(), image.end());
    entries.insert(entries.end(), after, TiffEntry{301, 3, 1, 0});
    return entries;
}

TEST(RasterImageModelTest, TiffHeaders) {
    // The four entries that matter, with samples as the last of them.
    const std::vector<TiffEntry> core = {
        {256, 3, 1, 20}, {257, 3, 1, 10}, {259, 3, 1, 1}, {277, 3, 1, 3}};
    const TiffCase cases[] = {
        {"rgb", tiffHeader(imageEntries(20, 10, 3)), "TIFF 20x10x3 ", 60, 600},
        {"grey", tiffHeader(imageEntries(30, 8, 1)), "TIFF 30x8x1 ", 30, 240},
        {"long values",
         tiffHeader(
             withEntry(withEntry(imageEntries(20, 10, 3), 0, {256, 4, 1, 20}), 1, {257, 4, 1, 10})),
         "TIFF 20x10x3 ", 60, 600},
        {"a short value is read with its padding bytes",
         tiffHeader(withEntry(imageEntries(20, 10, 3), 0, {256, 3, 1, 0x10014})),
         "TIFF 65556x10x3 ", 196668, 1966680},
        {"ends one byte after the directory is read", tiffHeader(imageEntries(67, 1, 3)),
         "TIFF 67x1x3 ", 201, 201},
        // The image ends on the very byte at which it is found: modelled with row width 0.
        {"ends where the directory is read", tiffHeader(imageEntries(10, 20, 1)), "", 0, 200},
        {"8 x 8 ends before the directory is read", tiffHeader(imageEntries(8, 8, 1)), "", 0, 0},
        {"8 x 6 has too few pixels", tiffHeader(imageEntries(8, 6, 1)), "", 0, 0},
        // 2 x 1431655799 pixels wrap to a negative count, while the bytes wrap to 202.
        {"pixel count wraps", tiffHeader(imageEntries(2, 1431655799, 3)), "", 0, 0},
        {"image entry is the last", tiffHeader(core), "", 0, 0},
        {"samples is the 16th entry", tiffHeader(padded(core, 12, 1)), "TIFF 20x10x3 ", 60, 600},
        {"samples is the 17th entry", tiffHeader(padded(core, 13, 1)), "", 0, 0},
        {"compressed", tiffHeader(withEntry(imageEntries(20, 10, 3), 3, {259, 3, 1, 5})), "", 0, 0},
        {"four samples", tiffHeader(withEntry(imageEntries(20, 10, 3), 6, {277, 3, 1, 4})), "", 0,
         0},
        {"width of type rational",
         tiffHeader(withEntry(imageEntries(20, 10, 3), 0, {256, 5, 1, 20})), "", 0, 0},
        {"width with two values",
         tiffHeader(withEntry(imageEntries(20, 10, 3), 0, {256, 3, 2, 20})), "", 0, 0},
        {"first directory elsewhere", tiffHeader(imageEntries(20, 10, 3), "II*", 16), "", 0, 0},
        {"big-endian signature", tiffHeader(imageEntries(20, 10, 3), std::string("MM\0*", 4)), "",
         0, 0},
        {"huge", tiffHeader(imageEntries(0x7FFFFFFF, 0x7FFFFFFF, 3)), "", 0, 0},
    };
    for (const TiffCase& c : cases) {
        SCOPED_TRACE(c.name);
        ModelDriver driver;
        const std::string lead = patternBytes(7, 3);
        const int32_t afterSignature = static_cast<int32_t>(lead.size()) + 4;
        const int32_t directoryRead = afterSignature + 200;
        const int32_t tail = std::max(std::min(c.imageBytes - 200, 280), 0) + 20;
        const std::string out = driver.feedCapturing(lead + c.header + patternBytes(tail, 4));
        EXPECT_EQ(out, c.message);
        expectActiveSpans(driver, {{directoryRead, afterSignature + c.imageBytes, c.rowWidth}});
    }
}

TEST(RasterImageModelTest, HeadersInsideAnActiveImage) {
    const std::string lead = patternBytes(5, 1);
    const std::string outer = bitmapHeader({40, 30});  // row width 120, 3600 bytes
    const int32_t outerStart = static_cast<int32_t>(lead.size() + outer.size());
    const int32_t innerAt = outerStart + 100;
    {
        SCOPED_TRACE("a bitmap header takes over at once");
        ModelDriver driver;
        const std::string inner = bitmapHeader({4, 2});
        const int32_t innerStart = innerAt + static_cast<int32_t>(inner.size());
        const std::string out = driver.feedCapturing(lead + outer + patternBytes(100, 2) + inner +
                                                     patternBytes(300, 3));
        EXPECT_EQ(out, "BMP 40x30 BMP 4x2 ");
        expectActiveSpans(driver,
                          {{outerStart, innerStart - 1, 120}, {innerStart, innerStart + 24, 12}});
    }
    {
        // A rejected directory leaves the outer image's end but not its row width.
        SCOPED_TRACE("a rejected TIFF directory");
        ModelDriver driver;
        const std::string inner = tiffHeader(withEntry(imageEntries(20, 10, 3), 3, {259, 3, 1, 5}));
        const int32_t directoryRead = innerAt + 204;
        const std::string out = driver.feedCapturing(lead + outer + patternBytes(100, 2) + inner +
                                                     patternBytes(300, 3));
        EXPECT_EQ(out, "BMP 40x30 TIFF 20x10x3 ");
        expectActiveSpans(
            driver, {{outerStart, directoryRead - 1, 120}, {directoryRead, outerStart + 3600, 0}});
    }
}

TEST(RasterImageModelTest, MalformedHeadersStayInBounds) {
    const int32_t extremes[] = {INT_MIN, INT_MIN + 1, -715827880, -65536,      -3,     -1,
                                0,       1,           65535,      INT_MAX - 2, INT_MAX};
    for (int32_t width : extremes) {
        for (int32_t height : extremes) {
            SCOPED_TRACE(testing::Message() << width << " x " << height);
            const uint32_t w = static_cast<uint32_t>(width);
            const uint32_t h = static_cast<uint32_t>(height);
            const std::string headers[] = {
                bitmapHeader({width, height}), tiffHeader(imageEntries(w, h, 3)),
                tiffHeader(withEntry(imageEntries(w, h, 1), 0, {256, 4, 1, w}))};
            for (const std::string& header : headers) {
                ModelDriver driver;
                driver.feedCapturing(header + patternBytes(64, 5));
                for (const ByteRecord& r : driver.records()) {
                    ASSERT_TRUE(r.inputs == 0 || r.inputs == kModelInputs);
                }
            }
        }
    }
}

// The bytes around the one to be predicted: the same channel to the left (W, WW), above (N,
// NN), above-left (NW) and above-right (NE), and the current pixel's other channels (B1, B2).
struct Neighbours {
    uint8_t w, ww, n, nn, nw, ne, b1, b2;
};

struct ContextCase {
    const char* name;
    Neighbours around;
    int32_t directBases[6];  // the rows T1..T6 select
};

TEST(RasterImageModelTest, PixelContexts) {
    // A 4 x 10 bitmap (row width 12) whose 31st byte is predicted: byte position 89, channel 2
    // (counted from the stream's start; from the image's start it would be 0).
    const std::string lead = patternBytes(5, 1);
    const std::string header = bitmapHeader({4, 10});
    const int32_t predicted = 30;
    const ContextCase cases[] = {
        {"flat",
         {100, 100, 100, 100, 100, 100, 100, 100},
         {25600, 12800, 12800, 12800, 12800, 12800}},
        // Negative predictions keep their low bits; V = 16256 sets both high bits of T6's value.
        {"edges", {0, 255, 0, 255, 255, 255, 0, 0}, {0, 32768, 32768, 32768, 32768, 114432}},
        // S = 150, V = 368, log2Table[368] = 136.
        {"distinct", {10, 20, 30, 40, 50, 60, 70, 80}, {5120, 64256, 0, 2560, 62976, 70144}},
    };
    for (const ContextCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string pixels(predicted, '\x33');
        const Neighbours& a = c.around;
        const std::pair<int, uint8_t> placed[] = {{1, a.b1}, {2, a.b2}, {3, a.w},   {6, a.ww},
                                                  {9, a.ne}, {12, a.n}, {15, a.nw}, {24, a.nn}};
        for (const auto& [back, value] : placed)
            pixels[predicted - back] = static_cast<char>(value);
        ModelDriver driver;
        EXPECT_EQ(driver.feedCapturing(lead + header + pixels), "BMP 4x10 ");
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(driver.model().directTable(i).contextBase(), c.directBases[i])
                << "T" << i + 1;
        }
        if (a.w != 10) continue;
        // The hashed contexts of the distinct neighbourhood.
        const uint32_t hashed[8] = {
            combineHash(1, 10 / 4, 30 / 4, 2),           combineHash(2, 10 / 4, 70 / 4, 2),
            combineHash(3, 10 / 4, 80 / 4, 2),           combineHash(4, 30 / 4, 70 / 4, 2),
            combineHash(5, 30 / 4, 70 / 4, 2),           combineHash(6, 40 / 2, 2),
            combineHash(7, 40 / 8, 70 / 32, 80 / 32, 2), combineHash(8, 150 / 4, 136 / 32, 2),
        };
        for (int32_t i = 0; i < 8; ++i) {
            EXPECT_EQ(driver.model().hashTable().contextHash(i),
                      finalizeHash(hashed[i], static_cast<uint32_t>(i)))
                << "context " << i + 1;
        }
    }
}

// The model set's image mode: four weight sets, the second from a bit counter that runs on
// from one image to the next.
TEST(RasterImageModelTest, ModelSetImageMode) {
    CodingState state;
    state.setLevel(0);
    BitPredictor predictor(state);
    auto feed = [&](const std::string& bytes) {
        for (unsigned char byte : bytes) {
            for (int i = 7; i >= 0; --i) predictor.update((byte >> i) & 1);
        }
    };
    std::string second(13, '\x40');
    second[13 - 12] = static_cast<char>(200);  // the byte above the next one
    second[13 - 3] = static_cast<char>(120);   // the byte to its left
    testing::internal::CaptureStdout();
    // The first image is modelled for 25 bytes (200 bits); the second for 13 bytes and the
    // first bit of the 14th, which makes 305 bits: the counter stands at 305 mod 24 = 17.
    feed(patternBytes(5, 1) + bitmapHeader({4, 2}) + patternBytes(24, 2) + patternBytes(10, 3) +
         bitmapHeader({4, 10}) + second);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "BMP 4x2 BMP 4x10 ");
    const LogisticMixer& mixer = *predictor.models().mainMixer();
    ASSERT_EQ(mixer.selectedCount(), 4);
    EXPECT_EQ(mixer.selectedSet(0), 2);
    EXPECT_EQ(mixer.selectedSet(1), 8 + 17);
    EXPECT_EQ(mixer.selectedSet(2), 32 + ((200 + 120) >> 4));
    EXPECT_EQ(mixer.selectedSet(3), 64 + 1);  // partial byte 1 at the byte boundary
}

// A smooth picture: each channel a gradient of its own, with a little noise.
std::string smoothPicture(int32_t width, int32_t height) {
    std::string pixels;
    uint32_t seed = 12345;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            for (int32_t c = 0; c < 3; ++c) {
                seed = seed * 1103515245u + 12345u;
                const int32_t value =
                    (x * (c + 2) + y * (5 - c) + 40 * c) / 2 + static_cast<int32_t>(seed >> 30);
                pixels.push_back(static_cast<char>(value & 255));
            }
        }
    }
    return pixels;
}

TEST(RasterImageModelTest, PredictsFromNeighbouringPixels) {
    const int32_t width = 64;
    const int32_t height = 64;
    const std::string pixels = smoothPicture(width, height);
    ModelDriver recognised;
    ModelDriver unrecognised;
    testing::internal::CaptureStdout();
    recognised.feed(bitmapHeader({width, height}));
    unrecognised.feed(bitmapHeader({width, height, 54, 40, 1}));
    const double withModel = recognised.feed(pixels) / static_cast<double>(pixels.size());
    const double without = unrecognised.feed(pixels) / static_cast<double>(pixels.size());
    testing::internal::GetCapturedStdout();
    // The noise alone costs 2 bits a byte; contexts taken a byte off their pixels cost about 3.9.
    EXPECT_GT(without, 7.5);
    EXPECT_LT(withModel, 3.5);
}

// End to end through the built program: each file is compressed in one folder and extracted in
// another.
struct RoundTrip {
    std::string compressOutput;
    std::string extractOutput;
    size_t archiveBytes = 0;
    bool identical = false;
};

RoundTrip roundTrip(const std::string& name, const std::string& bytes, int level) {
    const test::Workspace work;
    const std::string in = work.folder("in");
    const std::string out = work.folder("out");
    work.write("in/" + name, bytes);
    RoundTrip trip;
    std::string levelOption = "-";
    levelOption += std::to_string(level);
    const test::ProgramResult made = test::runKelmo({levelOption, "../a.kelmo", name}, in);
    EXPECT_EQ(made.status, 0) << made.err;
    trip.compressOutput = made.out;
    trip.archiveBytes = work.read("a.kelmo").size();
    const test::ProgramResult extracted = test::runKelmo({"../a.kelmo"}, out);
    EXPECT_EQ(extracted.status, 0) << extracted.err;
    trip.extractOutput = extracted.out;
    trip.identical = work.read("out/" + name) == bytes;
    return trip;
}

TEST(RasterImageModelEndToEnd, OddHeadersRoundTrip) {
    // Row widths at the ends of the 32-bit range, and an image that outlasts its file.
    const std::string files[] = {
        bitmapHeader({-715827880, 0}) + patternBytes(100, 6),
        bitmapHeader({INT_MIN, 1}) + patternBytes(100, 7),
        bitmapHeader({65536, 1}) + patternBytes(100, 8),
        bitmapHeader({40, 30}) + smoothPicture(10, 10),
        tiffHeader(imageEntries(1, 0x7FFFFFF0, 1)) + patternBytes(100, 9),
    };
    for (const std::string& bytes : files) {
        const RoundTrip trip = roundTrip("odd.bin", bytes, 0);
        EXPECT_TRUE(trip.identical);
    }
}

// The test photo as 8-bit RGB rows from the top, through ImageMagick.
bool fireworksPixels(int32_t& width, int32_t& height, std::string& pixels) {
    const std::string jpeg = test::testdataPath("fireworks.jpeg");
    if (jpeg.empty() || std::system("convert -version >/dev/null 2>&1") != 0) return false;
    const test::Workspace work;
    const std::string ppm = work / "fireworks.ppm";
    const bool made =
        std::system(("convert '" + jpeg + "' -depth 8 ppm:'" + ppm + "'").c_str()) == 0;
    const std::string image = test::readFile(ppm);
    int maximum = 0;
    int consumed = 0;
    if (!made ||
        std::sscanf(image.c_str(), "P6 %d %d %d%n", &width, &height, &maximum, &consumed) != 3) {
        return false;
    }
    pixels = image.substr(static_cast<size_t>(consumed) + 1);
    return maximum == 255 && pixels.size() == static_cast<size_t>(width) * height * 3;
}

// An uncompressed RGB TIFF whose first directory follows the 8-byte header, as the model expects
// (ImageMagick puts it behind the pixels).
std::string rgbTiff(int32_t width, int32_t height, const std::string& pixels) {
    const uint32_t w = static_cast<uint32_t>(width);
    const uint32_t h = static_cast<uint32_t>(height);
    const uint32_t bitsOffset = 8 + 2 + 10 * 12 + 4;
    const uint32_t pixelOffset = bitsOffset + 6;
    std::string tiff = "II*";
    tiff.push_back('\0');
    appendLe32(tiff, 8);
    const TiffEntry entries[] = {{256, 4, 1, w}, {257, 4, 1, h}, {258, 3, 3, bitsOffset},
                                 {259, 3, 1, 1}, {262, 3, 1, 2}, {273, 4, 1, pixelOffset},
                                 {277, 3, 1, 3}, {278, 4, 1, h}, {279, 4, 1, w * h * 3},
                                 {284, 3, 1, 1}};
    appendLe16(tiff, 10);
    for (const TiffEntry& e : entries) {
        appendLe16(tiff, e.tag);
        appendLe16(tiff, e.type);
        appendLe32(tiff, e.count);
        appendLe32(tiff, e.value);
    }
    appendLe32(tiff, 0);
    for (int i = 0; i < 3; ++i) appendLe16(tiff, 8);
    return tiff + pixels;
}

// Bottom-up BGR rows behind a 54-byte header, as ImageMagick's BMP3 writer makes it.
std::string fireworksBitmap() {
    const std::string jpeg = test::testdataPath("fireworks.jpeg");
    if (jpeg.empty() || std::system("convert -version >/dev/null 2>&1") != 0) return "";
    const test::Workspace work;
    const std::string bmp = work / "fireworks.bmp";
    std::system(("convert '" + jpeg + "' BMP3:'" + bmp + "'").c_str());
    return test::readFile(bmp);
}

void expectImageRoundTrips(const std::string& name, const std::string& bytes,
                           const std::string& message) {
    for (int level : {0, 4}) {
        SCOPED_TRACE(testing::Message() << name << " at level " << level);
        const RoundTrip trip = roundTrip(name, bytes, level);
        EXPECT_NE(trip.compressOutput.find(message), std::string::npos) << trip.compressOutput;
        EXPECT_NE(trip.extractOutput.find(message), std::string::npos) << trip.extractOutput;
        EXPECT_TRUE(trip.identical);
        std::cout << name << " (" << bytes.size() << " bytes) at level " << level << ": "
                  << trip.archiveBytes << " bytes\n";
    }
}

TEST(RasterImageModelEndToEnd, FireworksBitmapRoundTripsSlow) {
    const std::string bitmap = fireworksBitmap();
    if (bitmap.size() < 54) GTEST_SKIP() << "needs the test data and ImageMagick";
    ASSERT_EQ(bitmap.substr(10, 8), std::string("\x36\0\0\0\x28\0\0\0", 8))
        << "not a 54-byte header";
    expectImageRoundTrips("fireworks.bmp", bitmap, "BMP 960x639 ");
}

TEST(RasterImageModelEndToEnd, FireworksTiffRoundTripsSlow) {
    int32_t width = 0;
    int32_t height = 0;
    std::string pixels;
    if (!fireworksPixels(width, height, pixels))
        GTEST_SKIP() << "needs the test data and ImageMagick";
    expectImageRoundTrips("fireworks.tif", rgbTiff(width, height, pixels),
                          "TIFF " + std::to_string(width) + "x" + std::to_string(height) + "x3 ");
}

}  // namespace
}  // namespace kelmo
