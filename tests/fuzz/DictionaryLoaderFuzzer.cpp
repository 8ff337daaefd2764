// Fuzz target: the dictionary loader on arbitrary dictionary files. The first byte chooses the
// options and the roles (main only, main and short, charset chosen or given); the next two give
// where the main file ends and the short one begins.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "text/WordTransform.h"

namespace {

std::string writeTemporary(const uint8_t* data, size_t size) {
    char name[] = "/tmp/kelmo-fuzz-dic-XXXXXX";
    const int descriptor = mkstemp(name);
    if (descriptor < 0) return std::string();
    for (size_t done = 0; done < size;) {
        const ssize_t written = write(descriptor, data + done, size - done);
        if (written <= 0) break;
        done += static_cast<size_t>(written);
    }
    close(descriptor);
    return name;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kelmo::fuzz::silenceStandardOutput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kelmo;
    if (size < 3) return 0;
    const uint8_t roles = data[0];
    const size_t split = std::min<size_t>((size_t{data[1]} << 8 | data[2]), size - 3);
    const uint8_t* body = data + 3;
    const size_t bodySize = size - 3;
    const bool withShort = (roles & 1) != 0;
    const std::string mainPath = writeTemporary(body, withShort ? split : bodySize);
    const std::string shortPath =
        withShort ? writeTemporary(body + split, bodySize - split) : std::string();
    {
        WordTransform words;
        words.options = MODE3_PRESET_OPTIONS;
        if (roles & 2) words.options |= OPTION_BIGRAM_CODES;
        if (roles & 4) words.options |= OPTION_UTF8_LATIN;
        if (roles & 8) words.options &= ~OPTION_CASE_MARKS;
        words.charsetIndex = (roles >> 4) % CHARSET_PAIRS;
        const bool chooseCharset = (roles & 0x80) != 0;
        if (words.loadDictionaries(mainPath.c_str(), withShort ? shortPath.c_str() : nullptr,
                                   chooseCharset)) {
            // Every word the loader gave a number has a codeword and is found again by its
            // bytes under that number.
            for (int32_t n = 1; n <= words.lastWordNumber && n < words.maxWords; ++n) {
                if (words.findWord(words.wordAt(n), words.wordLength[n]) != n) __builtin_trap();
                uint8_t code[4];
                if (words.codewordBytes(n, code) == 0) __builtin_trap();
            }
        }
    }
    unlink(mainPath.c_str());
    if (withShort) unlink(shortPath.c_str());
    return 0;
}
