// Fuzz target: the x86 address decoder on an arbitrary transformed stream.

#include <algorithm>
#include <cstdint>

#include "FuzzSupport.h"
#include "filter/X86Filter.h"

namespace {

class StreamDecoder : public kelmo::X86Filter {
  public:
    explicit StreamDecoder(std::FILE* stream) : X86Filter(nullptr) { transformed = stream; }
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
        StreamDecoder decoder(stream);
        // As many bytes as a file of the stream's length and some more past its end: bytes,
        // then once the stream runs dry only the end of the file.
        const size_t calls = size + 64;
        bool ended = false;
        for (size_t i = 0; i < calls; ++i) {
            const int byte = decoder.next();
            if (byte < -1 || byte > 255 || (ended && byte != -1)) __builtin_trap();
            ended = byte == -1;
        }
    }
    std::fclose(stream);
    return 0;
}
