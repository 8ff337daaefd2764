// JpegStreamWriter: writes small baseline JPEG streams for the tests (markers, segments,
// Huffman tables and Huffman-coded scans of chosen coefficients), and a driver that runs the
// JPEG tracker or model over bytes bit by bit as the model set does.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "model/CodingState.h"
#include "model/JpegCoefficientModel.h"
#include "model/JpegStreamTracker.h"
#include "model/primitives/LogisticMixer.h"

namespace kelmo::test {

// One Huffman table as a DHT segment holds it: class and number, counts per length, symbols.
struct HuffmanTableDefinition {
    int32_t tableClass = 0;
    int32_t table = 0;
    std::array<uint8_t, 16> counts{};
    std::vector<uint8_t> symbols;
};

// The usual luminance DC table: sizes 0 to 11.
inline HuffmanTableDefinition dcTable(int32_t table) {
    HuffmanTableDefinition def{0, table, {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, {}};
    for (uint8_t s = 0; s < 12; ++s) def.symbols.push_back(s);
    return def;
}

// An AC table of all 162 baseline symbols, the short runs and sizes first.
inline HuffmanTableDefinition acTable(int32_t table) {
    HuffmanTableDefinition def{1, table, {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 125}, {}};
    std::multimap<int32_t, uint8_t> byCost;
    byCost.emplace(2, 0x00);   // end of block
    byCost.emplace(40, 0xF0);  // sixteen zeros
    for (int32_t run = 0; run < 16; ++run) {
        for (int32_t size = 1; size <= 10; ++size) {
            byCost.emplace(2 * run + size, static_cast<uint8_t>(run << 4 | size));
        }
    }
    for (const auto& entry : byCost) def.symbols.push_back(entry.second);
    return def;
}

inline std::string bytesOf(std::initializer_list<int> values) {
    std::string s;
    for (const int v : values) s.push_back(static_cast<char>(v));
    return s;
}

// A frame component: identifier and sampling byte; a scan component: selector and table byte.
struct FrameComponent {
    uint8_t id;
    uint8_t sampling;
};
struct ScanComponent {
    uint8_t selector;
    uint8_t tables;
};

class JpegWriter {
  public:
    std::string bytes;

    JpegWriter& raw(const std::string& s) {
        bytes += s;
        return *this;
    }
    JpegWriter& marker(uint8_t code) { return raw(bytesOf({0xFF, code})); }
    // A marker with its length field and payload.
    JpegWriter& segment(uint8_t code, const std::string& payload) {
        const size_t length = payload.size() + 2;
        return marker(code).raw(
            bytesOf({static_cast<int>(length >> 8), static_cast<int>(length & 255)}) + payload);
    }
    JpegWriter& startOfImage() { return marker(0xD8); }
    JpegWriter& jfif() { return segment(0xE0, std::string("JFIF\0\1\1\0\0\1\0\1\0\0", 14)); }
    JpegWriter& endOfImage() { return marker(0xD9); }

    static std::string tablePayload(const HuffmanTableDefinition& def) {
        std::string p(1, static_cast<char>(def.tableClass << 4 | def.table));
        for (const uint8_t c : def.counts) p.push_back(static_cast<char>(c));
        for (const uint8_t s : def.symbols) p.push_back(static_cast<char>(s));
        return p;
    }
    JpegWriter& huffmanTables(const std::vector<HuffmanTableDefinition>& definitions) {
        std::string payload;
        for (const HuffmanTableDefinition& def : definitions) payload += tablePayload(def);
        return segment(0xC4, payload);
    }
    static std::string framePayload(int32_t width, int32_t height,
                                    const std::vector<FrameComponent>& components) {
        std::string p = bytesOf({8, height >> 8, height & 255, width >> 8, width & 255,
                                 static_cast<int>(components.size())});
        for (const FrameComponent& c : components) p += bytesOf({c.id, c.sampling, 0});
        return p;
    }
    JpegWriter& frame(uint8_t code, int32_t width, int32_t height,
                      const std::vector<FrameComponent>& components) {
        return segment(code, framePayload(width, height, components));
    }
    JpegWriter& scanHeader(const std::vector<ScanComponent>& components) {
        std::string p(1, static_cast<char>(components.size()));
        for (const ScanComponent& c : components) p += bytesOf({c.selector, c.tables});
        return segment(0xDA, p + bytesOf({0, 63, 0}));
    }
};

// Huffman-codes blocks of quantised coefficients (in zigzag order) into scan data, with byte
// stuffing, restart markers and padding with 1 bits.
class ScanEncoder {
  public:
    using Block = std::array<int32_t, 64>;

    explicit ScanEncoder(const std::vector<HuffmanTableDefinition>& definitions) {
        for (const HuffmanTableDefinition& def : definitions) {
            auto& codes = codes_[def.tableClass][def.table];
            uint32_t code = 0;
            size_t k = 0;
            for (int32_t length = 1; length <= 16; ++length) {
                for (int32_t i = 0; i < def.counts[length - 1]; ++i) {
                    codes[def.symbols[k++]] = {code++, length};
                }
                code <<= 1;
            }
        }
    }

    // Codes one block; dcTable and acTable are the table numbers, predictor the running DC.
    void block(const Block& coefficients, int32_t dcTable, int32_t acTable, int32_t& predictor) {
        const int32_t diff = coefficients[0] - predictor;
        predictor = coefficients[0];
        const int32_t dcSize = sizeOf(diff);
        symbol(0, dcTable, static_cast<uint8_t>(dcSize));
        extraBits(diff, dcSize);
        int32_t run = 0;
        for (int32_t k = 1; k < 64; ++k) {
            const int32_t v = coefficients[k];
            if (v == 0) {
                ++run;
                continue;
            }
            for (; run >= 16; run -= 16) symbol(1, acTable, 0xF0);
            const int32_t size = sizeOf(v);
            symbol(1, acTable, static_cast<uint8_t>(run << 4 | size));
            extraBits(v, size);
            run = 0;
        }
        if (run > 0) symbol(1, acTable, 0x00);
    }
    void symbol(int32_t tableClass, int32_t table, uint8_t s) {
        const auto& entry = codes_[tableClass][table].at(s);
        code(entry.first, entry.second);
    }
    void code(uint32_t value, int32_t length) {
        for (int32_t i = length - 1; i >= 0; --i) bit((value >> i) & 1);
    }
    void restart(int32_t n) {
        pad();
        out_ += bytesOf({0xFF, 0xD0 + (n & 7)});
    }
    std::string finish() {
        pad();
        return out_;
    }

  private:
    static int32_t sizeOf(int32_t v) {
        int32_t size = 0;
        for (int32_t a = v < 0 ? -v : v; a != 0; a >>= 1) ++size;
        return size;
    }
    void extraBits(int32_t v, int32_t size) {
        if (size > 0) code(static_cast<uint32_t>(v < 0 ? v + (1 << size) - 1 : v), size);
    }
    void bit(uint32_t b) {
        current_ = current_ << 1 | b;
        if (++filled_ == 8) {
            out_.push_back(static_cast<char>(current_));
            if (current_ == 0xFF) out_.push_back('\0');
            current_ = 0;
            filled_ = 0;
        }
    }
    void pad() {
        while (filled_ != 0) bit(1);
    }

    std::map<uint8_t, std::pair<uint32_t, int32_t>> codes_[2][4];
    std::string out_;
    uint32_t current_ = 0;
    int32_t filled_ = 0;
};

// Pseudo-random quantised blocks: a DC value and a few AC values, some after long zero runs.
class BlockMaker {
  public:
    explicit BlockMaker(uint32_t seed) : x_(seed) {}
    ScanEncoder::Block next() {
        ScanEncoder::Block b{};
        b[0] = static_cast<int32_t>(random() % 801) - 400;
        const int32_t count = static_cast<int32_t>(random() % 12);
        for (int32_t i = 0; i < count; ++i) {
            const int32_t k = 1 + static_cast<int32_t>(random() % (i < 8 ? 12 : 63));
            const int32_t magnitude = 1 + static_cast<int32_t>(random() % (i == 0 ? 1000 : 20));
            b[k] = random() % 2 != 0 ? magnitude : -magnitude;
        }
        return b;
    }

  private:
    uint32_t random() {
        x_ ^= x_ << 13;
        x_ ^= x_ >> 17;
        x_ ^= x_ << 5;
        return x_;
    }
    uint32_t x_;
};

// A complete baseline image: the layout, the MCU count and the DC values of its blocks.
struct ImageLayout {
    int32_t width = 32;
    int32_t height = 16;
    std::vector<FrameComponent> frame{{1, 0x11}};
    std::vector<ScanComponent> scan{{1, 0x00}};
    int32_t mcus = 4;
    int32_t restartInterval = 0;  // MCUs between restart markers, 0 for none
    uint32_t seed = 1;
};

struct EncodedImage {
    std::string bytes;
    int32_t scanDataStart = 0;  // offset of the first scan data byte
    int32_t blocks = 0;
    std::vector<int32_t> lastDc;  // per scan component
};

inline EncodedImage encodeImage(const ImageLayout& layout, const std::string& beforeFrame = "") {
    const std::vector<HuffmanTableDefinition> tables = {dcTable(0), acTable(0), dcTable(1),
                                                        acTable(1)};
    JpegWriter w;
    w.startOfImage().jfif().raw(beforeFrame).huffmanTables(tables);
    w.frame(0xC0, layout.width, layout.height, layout.frame).scanHeader(layout.scan);
    EncodedImage image;
    image.scanDataStart = static_cast<int32_t>(w.bytes.size());
    ScanEncoder encoder(tables);
    BlockMaker maker(layout.seed);
    std::vector<int32_t> predictors(layout.scan.size(), 0);
    for (int32_t m = 0; m < layout.mcus; ++m) {
        if (layout.restartInterval > 0 && m > 0 && m % layout.restartInterval == 0) {
            encoder.restart(m / layout.restartInterval - 1);
            for (int32_t& p : predictors) p = 0;
        }
        for (size_t i = 0; i < layout.scan.size(); ++i) {
            for (const FrameComponent& f : layout.frame) {
                if (f.id != layout.scan[i].selector) continue;
                for (int32_t k = 0; k < (f.sampling >> 4) * (f.sampling & 15); ++k) {
                    encoder.block(maker.next(), layout.scan[i].tables >> 4,
                                  layout.scan[i].tables & 15, predictors[i]);
                    ++image.blocks;
                }
            }
        }
    }
    w.raw(encoder.finish()).endOfImage();
    image.bytes = w.bytes;
    image.lastDc = predictors;
    return image;
}

// Runs a tracker over bytes bit by bit; after every bit the callback sees the tracker and the
// result of its step.
struct TrackerRun {
    CodingState state;
    JpegStreamTracker tracker;

    TrackerRun() : tracker(state) { state.setLevel(0); }

    void feed(const std::string& bytes,
              const std::function<void(const TrackerRun&, bool)>& afterBit = nullptr) {
        for (const char c : bytes) {
            for (int i = 7; i >= 0; --i) {
                state.advance((static_cast<uint8_t>(c) >> i) & 1);
                const bool predicts = tracker.track();
                if (afterBit) afterBit(*this, predicts);
            }
        }
    }
};

// Runs the JPEG model over bytes bit by bit, with a main mixer trained as the model set trains
// it; after every bit the callback sees the model's result and how many inputs it added.
struct ModelRun {
    CodingState state;
    LogisticMixer mixer{8, 1, 1, 0};
    std::unique_ptr<JpegCoefficientModel> model;

    explicit ModelRun(int32_t level = 0) { state.setLevel(level); }

    void feed(const std::string& bytes,
              const std::function<void(const ModelRun&, int32_t, int32_t)>& afterBit = nullptr) {
        for (const char c : bytes) {
            for (int i = 7; i >= 0; --i) {
                const int bit = (static_cast<uint8_t>(c) >> i) & 1;
                state.advance(bit);
                mixer.train(bit);
                if (!model) model = std::make_unique<JpegCoefficientModel>(state);
                const int32_t result = model->predict(mixer);
                const int32_t inputs = mixer.inputCount();
                if (afterBit) afterBit(*this, result, inputs);
                mixer.selectWeightSet(0, 1);
                mixer.computeOutput(bit);
            }
        }
    }
};

}  // namespace kelmo::test
