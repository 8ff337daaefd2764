// ImageFiles: writes the headers of small image files for the tests, little-endian fields and
// the 54-byte header of an uncompressed 24-bit bitmap.
#pragma once

#include <cstdint>
#include <string>

namespace kelmo::test {

inline void appendLe16(std::string& s, uint32_t v) {
    s.push_back(static_cast<char>(v & 255));
    s.push_back(static_cast<char>((v >> 8) & 255));
}
inline void appendLe32(std::string& s, uint32_t v) {
    appendLe16(s, v & 65535);
    appendLe16(s, v >> 16);
}

struct BitmapFields {
    int32_t width;
    int32_t height;
    int32_t dataOffset = 54;
    int32_t infoSize = 40;
    int32_t compression = 0;
};

inline std::string bitmapHeader(const BitmapFields& f) {
    std::string h = "BM";
    appendLe32(h, 0);  // file size, not looked at
    appendLe32(h, 0);
    appendLe32(h, static_cast<uint32_t>(f.dataOffset));
    appendLe32(h, static_cast<uint32_t>(f.infoSize));
    appendLe32(h, static_cast<uint32_t>(f.width));
    appendLe32(h, static_cast<uint32_t>(f.height));
    appendLe16(h, 1);   // planes
    appendLe16(h, 24);  // bits per pixel
    appendLe32(h, static_cast<uint32_t>(f.compression));
    for (int i = 0; i < 5; ++i) appendLe32(h, 0);
    return h;
}

}  // namespace kelmo::test
