// Fuzz target: the text decoder on an arbitrary transformed stream, with the small test
// dictionary as the dictionary folder.

#include <cstdint>

#include "FuzzSupport.h"
#include "filter/WordFilter.h"
#include "text/WordTransform.h"

namespace {

// The decoder fed straight from a file, as in the trial decode of the compress direction.
class StreamDecoder : public kelmo::WordFilter {
  public:
    StreamDecoder(kelmo::WordTransform& words, std::FILE* stream) : WordFilter(nullptr, words) {
        transformed = stream;
    }
    int next() { return decode(); }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kelmo::fuzz::silenceStandardOutput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::FILE* stream = kelmo::fuzz::fileWith(data, size);
    if (stream == nullptr) return 0;
    {
        kelmo::WordTransform words;
        words.dictionaryDirectory = kelmo::fuzz::testDictionaryDirectory();
        StreamDecoder decoder(words, stream);
        // Every token restores a bounded number of bytes, so the output is bounded by the
        // stream; the cap only guards against a decoder that never ends.
        const int64_t cap = 1024 * static_cast<int64_t>(size) + 4096;
        for (int64_t i = 0; i < cap && decoder.next() >= 0; ++i) {
        }
    }
    std::fclose(stream);
    return 0;
}
