// Drives WordFilter's encode and decode through temporary files, without a coder, as the trial
// decode of the compress direction does.
#pragma once

#include <cstdio>
#include <string>

#include "TestSupport.h"
#include "filter/WordFilter.h"
#include "text/WordTransform.h"

namespace kelmo::test {

// The preset options of a text file with the dictionary, and the folder of the test dictionary.
inline constexpr uint32_t textOptions = MODE3_PRESET_OPTIONS;

inline std::string textFixtureDirectory() {
    return std::string(KELMO_SOURCE_DIR) + "/tests/files/text/";
}

// Sets up words as the text analysis would for a file that uses tests/files/text/vok-test.dic.
inline void useTestDictionary(WordTransform& words, uint32_t options) {
    words.dictionaryDirectory = textFixtureDirectory();
    words.dictionaryCount = 1;
    words.dictionaryNames[0] = "vok-test.dic";
    words.mainDictionary = 0;
    words.mainPartLength = 4;
    words.shortDictionary = -1;
    words.shortPartLength = 0;
    words.byteFrequency.fill(0);
    words.options = options;
    words.minPartialLength = MODE3_MIN_PARTIAL_LENGTH;
}

class WordFilterHarness : public WordFilter {
  public:
    explicit WordFilterHarness(WordTransform& words) : WordFilter(nullptr, words) {}
    ~WordFilterHarness() override {
        if (file_ != nullptr) std::fclose(file_);
    }

    // The transformed stream of input.
    std::string encodeText(const std::string& input) {
        std::FILE* in = fileWith(input);
        file_ = std::tmpfile();
        transformed = file_;
        encode(in, static_cast<int32_t>(input.size()));
        std::fclose(in);
        return contentsOf(file_);
    }

    // Decodes up to limit bytes of stream, stopping at the first -1.
    std::string decodeStream(const std::string& stream, size_t limit) {
        file_ = fileWith(stream);
        transformed = file_;
        std::string out;
        while (out.size() < limit) {
            const int c = decode();
            if (c < 0) break;
            out.push_back(static_cast<char>(c));
        }
        return out;
    }

    int decodeNext() { return decode(); }
    int32_t consumedBytes() const { return consumed; }

  private:
    std::FILE* file_ = nullptr;
};

}  // namespace kelmo::test
