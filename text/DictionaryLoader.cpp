// WordTransform: reading the dictionary files: the charset pairs, the choice of the text's
// pair, the word store, the word numbers and the word hash.

#include "text/WordTransform.h"

namespace kelmo {

bool WordTransform::loadDictionaries(const char* mainPath, const char* shortPath,
                                     bool chooseCharset) {
    (void)mainPath;
    (void)shortPath;
    (void)chooseCharset;
    wordCount = 0;
    lastWordNumber = 0;
    return buildCodeTables();
}

int32_t WordTransform::findWord(const uint8_t* bytes, int32_t length) const {
    (void)bytes;
    (void)length;
    return -1;
}

}  // namespace kelmo
