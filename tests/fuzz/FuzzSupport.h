// Helpers shared by the fuzz targets: the input as an open file, the folder of the small test
// dictionary, and quiet standard output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace kelmo::fuzz {

// A temporary file holding the bytes, positioned at its start.
inline std::FILE* fileWith(const uint8_t* data, size_t size) {
    std::FILE* file = std::tmpfile();
    if (file == nullptr) return nullptr;
    if (size > 0) std::fwrite(data, 1, size, file);
    std::rewind(file);
    return file;
}

// The folder of tests/files/text/vok-test.dic: small enough to load on every execution.
inline std::string testDictionaryDirectory() {
    return std::string(KELMO_SOURCE_DIR) + "/tests/files/text/";
}

// The decoders print progress and messages; the fuzzer's own report goes to standard error.
inline void silenceStandardOutput() {
    std::freopen("/dev/null", "w", stdout);
}

}  // namespace kelmo::fuzz
