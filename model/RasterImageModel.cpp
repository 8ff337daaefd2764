// RasterImageModel: the header detectors and the per-byte pixel contexts; the per-bit part is
// inline in the header.

#include "model/RasterImageModel.h"

#include <cstdio>

#include "core/Numeric.h"

namespace kelmo {

namespace {

// Signed 32-bit arithmetic on header values wraps, as two's-complement hardware does.
int32_t wrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t wrapMul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

constexpr int32_t kBitmapHeaderBytes = 54;
constexpr uint32_t kTiffSignature = 0x49492A00;       // "II*\0": little-endian TIFF
constexpr uint32_t kTiffFirstDirectory = 0x08000000;  // first-directory offset 8, little-endian
// The directory is read this many bytes after the signature, from what has been coded by then.
constexpr int32_t kTiffDirectoryDelay = 200;
constexpr int32_t kTiffEntryBytes = 12;

}  // namespace

RasterImageModel::RasterImageModel(CodingState& state)
    : state_(state),
      directTables_{DirectContextTable(65536), DirectContextTable(65536),
                    DirectContextTable(65536), DirectContextTable(65536),
                    DirectContextTable(65536), DirectContextTable(131072)},
      hashTable_(4 * state.memoryUnit, hashedContexts, state.random) {}

void RasterImageModel::detectBitmap() {
    if (byteBack(54) != 'B' || byteBack(53) != 'M' || le32Back(44) != kBitmapHeaderBytes ||
        le32Back(40) != 40 || le32Back(24) != 0) {
        return;
    }
    // Three bytes per pixel and the width rounded up to a multiple of 4; the bit count is not
    // looked at.
    rowWidth_ = wrapMul(3, wrapAdd(le32Back(36), 3) & -4);
    const int32_t height = le32Back(32);
    const int32_t p = state_.bytePosition;
    // Past 65535 pixels a row or 65535 rows the header is not believed: only the byte that
    // follows it is modelled, with the row width just found.
    if (rowWidth_ < 196608 && height < 65536) {
        imageEnd_ = wrapAdd(p, wrapMul(rowWidth_, height));
        std::printf("BMP %dx%d ", rowWidth_ / 3, height);
    } else {
        imageEnd_ = p;
    }
}

void RasterImageModel::detectTiff() {
    const int32_t p = state_.bytePosition;
    if (state_.recentBytes == kTiffSignature) tiffHeaderEnd_ = p;
    const int32_t sinceSignature = wrapAdd(p, -tiffHeaderEnd_);
    if (sinceSignature == 4 && state_.recentBytes != kTiffFirstDirectory) {
        tiffHeaderEnd_ = 0;
        return;
    }
    if (tiffHeaderEnd_ == 0 || sinceSignature != kTiffDirectoryDelay) return;

    // The first directory follows the 4-byte offset: an entry count, then 12-byte entries. Its
    // last entry is never examined, nor any entry that starts less than 13 bytes back (so at
    // most 16 entries are).
    const int32_t count = tiffLe16(4);
    int32_t width = 0;
    int32_t height = 0;
    int32_t compression = 0;
    int32_t samples = 0;
    for (int32_t i = 0, entry = 6; i < count - 1 && entry < kTiffDirectoryDelay - kTiffEntryBytes;
         ++i, entry += kTiffEntryBytes) {
        const int32_t type = tiffLe16(entry + 2);
        if ((type != 3 && type != 4) || tiffLe32(entry + 4) != 1) continue;
        const int32_t value = tiffLe32(entry + 8);  // all four bytes, whatever the type
        switch (tiffLe16(entry)) {
            case 256:
                width = value;
                break;
            case 257:
                height = value;
                break;
            case 259:
                compression = value;
                break;
            case 277:
                samples = value;
                break;
            default:
                break;
        }
    }
    int32_t candidate = 0;
    if (width > 0 && height > 0 && wrapMul(width, height) > 50 && compression == 1 &&
        (samples == 1 || samples == 3)) {
        candidate = wrapMul(width, samples);
        imageEnd_ = wrapAdd(tiffHeaderEnd_, wrapMul(candidate, height));
    }
    if (imageEnd_ > p) {
        rowWidth_ = candidate;
        std::printf("TIFF %dx%dx%d ", width, height, samples);
    } else {
        rowWidth_ = 0;
        tiffHeaderEnd_ = 0;
    }
}

void RasterImageModel::setContexts() {
    const int32_t p = state_.bytePosition;
    const int32_t w = static_cast<int32_t>(byteBack(3));
    const int32_t ww = static_cast<int32_t>(byteBack(6));
    const int32_t n = static_cast<int32_t>(byteBack(rowWidth_));
    const int32_t nn = static_cast<int32_t>(byteBack(wrapMul(2, rowWidth_)));
    const int32_t nw = static_cast<int32_t>(byteBack(wrapAdd(rowWidth_, 3)));
    const int32_t ne = static_cast<int32_t>(byteBack(wrapAdd(rowWidth_, -3)));
    const uint32_t b1 = byteBack(1);
    const uint32_t b2 = byteBack(2);
    const uint32_t channel = static_cast<uint32_t>((p % 3 + 3) % 3);

    // The four neighbours' sum and their spread: 4 * sum of squares >= sum squared, so the
    // variance is 0 to 16256 and indexes log2Table safely.
    const int32_t sum = w + ne + n + nw;
    const int32_t variance = (w * w + ne * ne + n * n + nw * nw - sum * sum / 4) >> 2;
    const int32_t logVariance = log2Table(static_cast<uint32_t>(variance));
    const uint32_t uw = static_cast<uint32_t>(w);
    const uint32_t un = static_cast<uint32_t>(n);

    hashTable_.setContext(0, combineHash(1, uw >> 2, un >> 2, channel));
    hashTable_.setContext(1, combineHash(2, uw >> 2, b1 >> 2, channel));
    hashTable_.setContext(2, combineHash(3, uw >> 2, b2 >> 2, channel));
    hashTable_.setContext(3, combineHash(4, un >> 2, b1 >> 2, channel));
    hashTable_.setContext(4, combineHash(5, un >> 2, b1 >> 2, channel));
    hashTable_.setContext(5, combineHash(6, (uw + un) >> 1, channel));
    hashTable_.setContext(6, combineHash(7, (uw + un) >> 3, b1 >> 5, b2 >> 5, channel));
    hashTable_.setContext(7, combineHash(8, static_cast<uint32_t>(sum >> 2),
                                         static_cast<uint32_t>(logVariance >> 5), channel));

    const int32_t predictions[6] = {(w + n) >> 1,      (w + n - nw) >> 1,
                                    (2 * w - ww) >> 1, (2 * n - nn) >> 1,
                                    (w + n - ne) >> 1, (sum >> 3) | ((2 * logVariance) & 0x180)};
    for (int i = 0; i < 6; ++i) directTables_[i].setContext(static_cast<uint32_t>(predictions[i]));
}

}  // namespace kelmo
