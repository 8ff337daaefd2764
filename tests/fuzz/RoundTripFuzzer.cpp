// Fuzz target: compresses the input as one file of an archive in process (kind detection, the
// filter with its trial, the models at level 0 or 1), decompresses it with fresh state and
// aborts unless every byte comes back. The first byte chooses the level and the file name's
// extension; the rest is the file.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "coder/ArithmeticCoder.h"
#include "filter/Filter.h"
#include "model/CodingState.h"
#include "text/WordTransform.h"

namespace {

constexpr size_t inputCap = 1 << 16;

std::string writeTemporary(const uint8_t* data, size_t size, const char* extension) {
    std::string name = std::string("/tmp/kelmo-fuzz-file-XXXXXX") + extension;
    const int descriptor = mkstemps(name.data(), static_cast<int>(std::strlen(extension)));
    if (descriptor < 0) return std::string();
    for (size_t done = 0; done < size;) {
        const ssize_t written = write(descriptor, data + done, size - done);
        if (written <= 0) break;
        done += static_cast<size_t>(written);
    }
    close(descriptor);
    return name;
}

void compress(const std::string& name, int32_t length, int level, std::FILE* archive) {
    using namespace kelmo;
    CodingState state;
    state.setLevel(level);
    WordTransform words;
    words.dictionaryDirectory = fuzz::testDictionaryDirectory();
    // The table pass runs the detection once; the coding pass runs it again.
    createFilter(name.c_str(), nullptr, state, words);
    ArithmeticCoder coder(CoderMode::Compress, archive, state);
    std::FILE* input = std::fopen(name.c_str(), "rb");
    if (input == nullptr) std::abort();
    state.fileKind = FileKind::Default;
    std::unique_ptr<Filter> filter = createFilter(name.c_str(), &coder, state, words);
    filter->compressFile(input, length, state);
    filter.reset();
    std::fclose(input);
    coder.flush();
}

void expectRoundTrip(const uint8_t* data, int32_t length, int level, std::FILE* archive) {
    using namespace kelmo;
    CodingState state;
    state.setLevel(level);
    WordTransform words;
    words.dictionaryDirectory = fuzz::testDictionaryDirectory();
    ArithmeticCoder coder(CoderMode::Decompress, archive, state);
    state.fileKind = FileKind::Default;
    state.fileKind = coder.decodeByte();
    std::unique_ptr<Filter> filter = createFilter(nullptr, &coder, state, words);
    for (int32_t i = 0; i < length; ++i) {
        const int decoded = filter->decode();
        if (decoded != data[i]) {
            std::fprintf(stderr, "round trip differs at %d of %d (kind %d): %d, expected %d\n", i,
                         length, state.fileKind, decoded, data[i]);
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kelmo::fuzz::silenceStandardOutput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > inputCap) return 0;
    static const char* const extensions[] = {"", ".txt", ".tar", ".bmp"};
    const int level = data[0] & 1;
    const char* extension = extensions[(data[0] >> 1) & 3];
    const uint8_t* file = data + 1;
    const int32_t length = static_cast<int32_t>(size - 1);
    const std::string name = writeTemporary(file, static_cast<size_t>(length), extension);
    if (name.empty()) return 0;
    std::FILE* archive = std::tmpfile();
    if (archive != nullptr) {
        compress(name, length, level, archive);
        std::rewind(archive);
        expectRoundTrip(file, length, level, archive);
        std::fclose(archive);
    }
    unlink(name.c_str());
    return 0;
}
