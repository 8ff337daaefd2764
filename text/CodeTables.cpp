// WordTransform: the code bytes, the escape table, the size of the codeword space and the
// mapping between word numbers and codewords.

#include <algorithm>

#include "text/WordTransform.h"

namespace kelmo {

// Turns the options and the loaded letter tables into an alphabet of code bytes, then numbers
// words as codewords of one to four bytes over it. The alphabet is split into four classes, and
// the class of the first byte fixes the codeword's length. The letter tables, charsetIndex and
// headerWordCount must be set beforehand, because the class sizes and maxWords follow from them.
// codewordBytes relies on those sizes, so a rebuild with other inputs changes which bytes stand
// for a word number.
bool WordTransform::buildCodeTables(bool allocateNumbers) {
    isCodeByte.fill(0);
    needsEscape.fill(0);
    codeByte.fill(0);
    codeRank.fill(0);
    for (int c = 128; c < 256; ++c) isCodeByte[c] = 1;
    if (options & OPTION_SYMBOL_CODES) {
        for (int c : {35, 38, 60, 62, 64, 94, 96, 123, 124, 125, 126}) isCodeByte[c] = 1;
    }
    if (options & OPTION_CONTROL_CODES_LOW) {
        for (int c = 0; c <= 5; ++c) isCodeByte[c] = 1;
    }
    if (options & OPTION_CONTROL_CODES_HIGH) {
        for (int c = 14; c <= 31; ++c) isCodeByte[c] = 1;
    }
    const bool dictionaryWords = (options & OPTION_DICTIONARY_WORDS) != 0;
    const bool caseMarks = (options & OPTION_CASE_MARKS) != 0;
    // A pair number from a damaged stream must not index past the tables.
    const int32_t g = charsetIndex >= 0 && charsetIndex < CHARSET_PAIRS ? charsetIndex : 0;
    for (int c = 0; c < 256; ++c) {
        if (dictionaryWords) {
            // Letter positions start at 1, so 0 means the byte is no letter of this pair. Capitals
            // may stay code bytes when case marks are on.
            if (lowerPosition[g][c] != 0) isCodeByte[c] = 0;
            if (upperPosition[g][c] != 0 && !caseMarks) isCodeByte[c] = 0;
        }
        const bool mark = c == MARK_ESCAPE || c == MARK_CRLF || c == MARK_NO_SPACE_AFTER ||
                          c == MARK_ALL_CAPITALS || c == MARK_CAPITAL;
        const bool spaceMark =
            c == MARK_NO_SPACE_BEFORE &&
            (options & (OPTION_SPACELESS_WORDS | OPTION_WORD_SURROROUNDING_MODELING)) != 0;
        needsEscape[c] = ((dictionaryWords && isCodeByte[c]) || mark || spaceMark) ? 1 : 0;
    }
    if (caseMarks && (options & OPTION_ASCII_CAPITAL_CODES)) {
        // Added after needsEscape is computed, so these capitals become code bytes without being
        // flagged for escaping.
        for (int c = 'A'; c <= 'Z'; ++c) isCodeByte[c] = 1;
    }
    if (!dictionaryWords) return true;

    int32_t n = 0;
    for (int c = 0; c < 256; ++c) {
        if (!isCodeByte[c]) continue;
        codeByte[n] = static_cast<uint8_t>(c);
        // The inverse of codeByte; rank 0 is also what bytes outside the alphabet hold, so
        // isCodeByte has to tell them apart.
        codeRank[c] = static_cast<uint8_t>(n);
        ++n;
    }
    codeByteCount = n;

    // The classes follow the four value ranges when each has at least four code bytes;
    // otherwise they are sized so that the header's word count fits.
    int32_t ranges[4] = {0, 0, 0, 0};
    for (int32_t r = 0; r < n; ++r) {
        const int c = codeByte[r];
        ranges[c < 0xC0 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3] += 1;
    }
    if (std::min({ranges[0], ranges[1], ranges[2], ranges[3]}) >= 4) {
        std::copy(ranges, ranges + 4, classSize);
    } else {
        // Finds the smallest b whose four-byte codewords alone outnumber the header's count,
        // capped at a quarter of the alphabet. With n = 40 and 5000 words, b = 6 gives 4752 and b
        // = 7 gives 6517, so the classes are 19, 7, 7, 7.
        const int32_t q = n / 4;
        int32_t b = 0;
        while (b < q && static_cast<int64_t>(b) * b * b * (n - 3 * b) <= headerWordCount) ++b;
        if (b == q) {
            classSize[0] = n - 3 * q;
            classSize[1] = classSize[2] = classSize[3] = q;
        } else {
            classSize[0] = n - 3 * b;
            classSize[1] = classSize[2] = classSize[3] = b;
        }
    }
    classBase[0] = 0;
    classBase[1] = classSize[0];
    classBase[2] = classSize[0] + classSize[1];
    classBase[3] = classSize[0] + classSize[1] + classSize[2];
    p2 = classSize[0] * classSize[1];
    p3 = p2 * classSize[2];
    l1 = classSize[0];
    l2 = l1 + p2;
    l3 = l2 + p3;
    // Class sizes 64, 32, 16, 16 give 64 + 2048 + 32768 + 524288 = 559168 words.
    maxWords = l3 + p3 * classSize[3];
    return !allocateNumbers || allocateWordNumbers();
}

bool WordTransform::allocateWordNumbers() {
    // Numbers run from 1 to maxWords inclusive, hence the extra entry.
    wordText.create(maxWords + 1);
    wordLength.create(maxWords + 1);
    return !wordText.empty() && !wordLength.empty();
}

// Writes number - 1 as mixed-radix digits, the last byte from class 0, and returns 0 for a number
// out of range. With code bytes 128 to 255, number 200 leaves r = 135, giving 0xC2 0x87.
int32_t WordTransform::codewordBytes(int32_t number, uint8_t* bytes) const {
    if (number < 1 || number > maxWords) return 0;
    const int32_t s1 = classSize[0];
    const int32_t i = number - 1;
    if (i < l1) {
        bytes[0] = codeByte[i];
        return 1;
    }
    if (i < l2) {
        const int32_t r = i - l1;
        bytes[0] = codeByte[classBase[1] + r / s1];
        bytes[1] = codeByte[r % s1];
        return 2;
    }
    if (i < l3) {
        const int32_t r = i - l2;
        bytes[0] = codeByte[classBase[2] + r / p2];
        bytes[1] = codeByte[classBase[1] + (r % p2) / s1];
        bytes[2] = codeByte[r % s1];
        return 3;
    }
    const int32_t r = i - l3;
    bytes[0] = codeByte[classBase[3] + r / p3];
    bytes[1] = codeByte[classBase[2] + (r % p3) / p2];
    bytes[2] = codeByte[classBase[1] + (r % p2) / s1];
    bytes[3] = codeByte[r % s1];
    return 4;
}

void WordTransform::writeCodeword(int32_t number, std::FILE* output) const {
    uint8_t bytes[4];
    const int32_t count = codewordBytes(number, bytes);
    for (int32_t k = 0; k < count; ++k) std::putc(bytes[k], output);
}

// Bounded by the words really loaded, not by maxWords; 0 reports failure, since no word has that
// number.
int32_t WordTransform::wordNumberFromIndex(int32_t index) {
    const int32_t number = index + 1;
    if (number < 1 || number > lastWordNumber) {
        std::fputs("File is corrupted!\n", stderr);
        return 0;
    }
    return number;
}

}  // namespace kelmo
