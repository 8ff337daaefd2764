// WordTransform: finding the dictionaries and deciding whether a file is text, which options
// suit it and which dictionaries fit its language.

#include "text/WordTransform.h"

namespace kelmo {

void WordTransform::prepareTextAnalysis() {
    options = MODE3_PRESET_OPTIONS;
    minPartialLength = MODE3_MIN_PARTIAL_LENGTH;
}

int32_t WordTransform::analyzeText(std::FILE* file) {
    (void)file;
    return 0;
}

void WordTransform::scanDictionaries(const std::string& directory) {
    (void)directory;
}

void WordTransform::countWordHits(const uint8_t* word, int32_t length) {
    (void)word;
    (void)length;
}

}  // namespace kelmo
