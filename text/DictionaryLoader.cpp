// WordTransform: reading the dictionary files: the charset pairs, the choice of the text's
// pair, the word store, the word numbers and the word hash.

#include <algorithm>
#include <climits>
#include <cstring>

#include "text/WordTransform.h"

namespace kelmo {

namespace {

int64_t fileSize(std::FILE* file) {
    if (std::fseek(file, 0, SEEK_END) != 0) return 0;
    const long size = std::ftell(file);
    std::rewind(file);
    return size > 0 ? size : 0;
}

// The whole content of an open file; the file is left at its start.
std::string fileBytes(std::FILE* file, int64_t size) {
    std::string bytes(static_cast<size_t>(size), '\0');
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    std::rewind(file);
    return bytes;
}

bool isFormattedSpace(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Skips the rest of a line that ends at the first byte below 32 (a CR takes one more byte).
void skipHeaderLine(std::FILE* file, int c) {
    while (c != EOF && c >= 32) c = std::getc(file);
    if (c == '\r') std::getc(file);
}

// The number of the first line, read like "%d": white space (line ends included) is skipped,
// a sign is allowed; without digits the previous value stays. Values beyond 32 bits saturate.
void readHeaderNumber(std::FILE* file, int32_t* number) {
    int c = std::getc(file);
    while (isFormattedSpace(c)) c = std::getc(file);
    bool negative = false;
    if (c == '+' || c == '-') {
        negative = c == '-';
        c = std::getc(file);
    }
    if (c >= '0' && c <= '9') {
        int64_t value = 0;
        while (c >= '0' && c <= '9') {
            value = std::min<int64_t>(value * 10 + (c - '0'), int64_t{INT32_MAX} + 1);
            c = std::getc(file);
        }
        if (negative) value = -value;
        *number = static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
    }
    skipHeaderLine(file, c);
}

// Reads one line of letters into a pair's table; returns nothing, the terminator is consumed.
void readLetterLine(std::FILE* file, int32_t* letters, int32_t* positions, int32_t* count,
                    const int32_t* frequency, int64_t* score) {
    int c = std::getc(file);
    int32_t k = 0;
    while (c > 32) {
        const int32_t p = *count;
        // Positions past 255 have no room in the tables; such a line can never be a real
        // alphabet, but its letters are still counted so that the length checks see them.
        if (p < 256) {
            letters[p] = c;
            positions[c] = p;
        }
        if (*count < INT32_MAX) *count += 1;
        ++k;
        if (score != nullptr) *score += static_cast<int64_t>(frequency[c]) * (101 - k);
        c = std::getc(file);
    }
    if (c == '\r') std::getc(file);
}

}  // namespace

void WordTransform::clearCharsetTables() {
    std::memset(upperLetter, 0, sizeof upperLetter);
    std::memset(lowerLetter, 0, sizeof lowerLetter);
    std::memset(upperPosition, 0, sizeof upperPosition);
    std::memset(lowerPosition, 0, sizeof lowerPosition);
}

void WordTransform::readCharsetPair(std::FILE* file, int32_t pair, bool isMain, int64_t* scores) {
    if (isMain) upperCount[pair] = lowerCount[pair] = 1;
    int64_t* score = isMain ? &scores[pair] : nullptr;
    readLetterLine(file, upperLetter[pair], upperPosition[pair], &upperCount[pair],
                   byteFrequency.data(), score);
    readLetterLine(file, lowerLetter[pair], lowerPosition[pair], &lowerCount[pair],
                   byteFrequency.data(), score);
}

bool WordTransform::checkCharsets(const char* firstPath, const char* mainPath) {
    if (lowerCount[0] != upperCount[0]) {
        std::fprintf(stderr,
                     "Bad the first charset in %s (the 2nd and the 3rd line length are "
                     "different)\n",
                     firstPath);
        return false;
    }
    const int32_t g = charsetIndex;
    if (g < 0 || g >= CHARSET_PAIRS || lowerCount[g] != upperCount[g] ||
        lowerCount[g] != lowerCount[0]) {
        std::fprintf(stderr,
                     "Bad the second charset in %s (the %dth and the %dth line length are "
                     "different)\n",
                     mainPath, 2 * g + 2, 2 * g + 3);
        return false;
    }
    return true;
}

void WordTransform::setWordTablesAside() {
    if (wordsLoaded_) {
        keptWords_.filled = true;
        keptWords_.source = std::move(loadedSource_);
        keptWords_.store = std::move(wordStore);
        keptWords_.storeUsed = wordStoreUsed;
        keptWords_.text = std::move(wordText);
        keptWords_.length = std::move(wordLength);
        keptWords_.count = wordCount;
        keptWords_.lastNumber = lastWordNumber;
        wordsLoaded_ = false;
    }
    wordStore = AlignedArray<uint8_t>();
    wordText = AlignedArray<uint32_t>();
    wordLength = AlignedArray<uint8_t>();
    wordStoreUsed = 0;
    wordCount = 0;
    lastWordNumber = 0;
}

void WordTransform::takeWordTablesBack() {
    loadedSource_ = std::move(keptWords_.source);
    wordStore = std::move(keptWords_.store);
    wordStoreUsed = keptWords_.storeUsed;
    wordText = std::move(keptWords_.text);
    wordLength = std::move(keptWords_.length);
    wordCount = keptWords_.count;
    lastWordNumber = keptWords_.lastNumber;
    keptWords_ = WordTables();
    wordsLoaded_ = true;
}

bool WordTransform::loadDictionaries(const char* mainPath, const char* shortPath,
                                     bool chooseCharset) {
    // The word hash (and the two-letter table) stay allocated from one load to the next, the
    // other word tables are set aside: a load that takes them back finds the hash as that load
    // left it, since every other load that reads words empties it first. Kept tables that are
    // not taken back are released before anything else is allocated, so that the memory
    // account rises and falls as if every load began by releasing them.
    setWordTablesAside();
    struct ReleaseUnused {
        WordTables& kept;
        ~ReleaseUnused() { kept = WordTables(); }
    } releaseUnused{keptWords_};
    if (wordHash.empty()) wordHash.create(WORD_HASH_SLOTS);
    clearCharsetTables();

    if (!(options & OPTION_DICTIONARY_WORDS) || (mainPath == nullptr && shortPath == nullptr)) {
        keptWords_ = WordTables();
        clearWordHash();
        buildCodeTables();
        return true;
    }
    if (mainPath == nullptr) std::swap(mainPath, shortPath);

    std::FILE* mainFile = std::fopen(mainPath, "rb");
    if (mainFile == nullptr) {
        std::fprintf(stderr, "Can't open dictionary %s\n", mainPath);
        return false;
    }
    const int64_t mainSize = fileSize(mainFile);
    WordSource source;
    source.mainBytes = fileBytes(mainFile, mainSize);
    readHeaderNumber(mainFile, &headerWordCount);
    int64_t scores[CHARSET_PAIRS] = {};
    for (int32_t g = 0; g < CHARSET_PAIRS; ++g) readCharsetPair(mainFile, g, true, scores);
    if (chooseCharset) {
        int32_t best = 0;
        for (int32_t g = 1; g < 5; ++g) {
            if (scores[g] > scores[best]) best = g;
        }
        charsetIndex = best;
        if (scores[best] == 0 && lowerCount[5] > 1) charsetIndex = 5;
    }
    if (!checkCharsets(mainPath, mainPath)) {
        std::fclose(mainFile);
        return false;
    }

    std::FILE* shortFile = nullptr;
    int64_t shortSize = 0;
    if (shortPath != nullptr) {
        shortFile = std::fopen(shortPath, "rb");
        if (shortFile == nullptr) {
            std::fprintf(stderr, "Can't open dictionary %s\n", shortPath);
            std::fclose(mainFile);
            return false;
        }
        shortSize = fileSize(shortFile);
        source.shortBytes = fileBytes(shortFile, shortSize);
    }

    if (shortFile != nullptr) {
        skipHeaderLine(shortFile, std::getc(shortFile));
        for (int32_t g = 0; g < CHARSET_PAIRS; ++g) readCharsetPair(shortFile, g, false, scores);
        if (!checkCharsets(shortPath, mainPath)) {
            std::fclose(shortFile);
            std::fclose(mainFile);
            return false;
        }
    }
    buildCodeTables(false);
    source.charsetIndex = charsetIndex;
    source.maxWords = maxWords;
    source.bigramOption = options & OPTION_BIGRAM_CODES;
    if (keptWords_.filled && keptWords_.source == source) {
        // The same words would be read in the same order.
        takeWordTablesBack();
    } else {
        keptWords_ = WordTables();
        clearWordHash();
        // Room for both files at twice their size; readWordList grows it should the lines be
        // shorter than the room their words take.
        wordStore.create(static_cast<int32_t>(
            std::min<int64_t>(2 * (mainSize + shortSize) + 64, int64_t{INT32_MAX} / 2)));
        wordCount = 1;
        if (!allocateWordNumbers()) {
            if (shortFile != nullptr) std::fclose(shortFile);
            std::fclose(mainFile);
            return false;
        }
        if (shortFile != nullptr) readWordList(shortFile);
        readWordList(mainFile);
        loadedSource_ = std::move(source);
        wordsLoaded_ = true;
    }
    if (shortFile != nullptr) std::fclose(shortFile);
    std::fclose(mainFile);
    // With the transcoding pair the text's letters are no longer those of the tables; both
    // sides then count only the ASCII letters as letters.
    if (charsetIndex == 5) clearCharsetTables();
    return true;
}

void WordTransform::clearWordHash() {
    std::fill(wordHash.data(), wordHash.data() + WORD_HASH_SLOTS, 0);
    if (!bigramWord.empty()) std::fill(bigramWord.data(), bigramWord.data() + 65536, 0);
}

void WordTransform::readWordList(std::FILE* file) {
    uint8_t word[MAX_WORD_LENGTH + 1];
    const bool transcode = charsetIndex == 5;
    while (wordCount <= maxWords) {
        int32_t length = 0;
        int c = std::getc(file);
        while (c > 32) {
            if (transcode && lowerPosition[0][c] > 0) c = lowerLetter[5][lowerPosition[0][c]];
            if (length < MAX_WORD_LENGTH + 1) word[length] = static_cast<uint8_t>(c);
            if (length < INT32_MAX) ++length;
            c = std::getc(file);
        }
        if (c == EOF) return;  // a last word without a line end is not loaded
        if (c == '\r') std::getc(file);
        const int64_t room = 4 * (static_cast<int64_t>(length) / 4) + 4;
        if (length > MAX_WORD_LENGTH) {
            // Too long for its length byte: refused, but its place in the store stays used.
            wordStoreUsed =
                static_cast<int32_t>(std::min<int64_t>(wordStoreUsed + room, INT32_MAX / 2));
            continue;
        }
        if (wordStoreUsed + room > wordStore.size()) {
            AlignedArray<uint8_t> larger(static_cast<int32_t>(std::max<int64_t>(
                2 * static_cast<int64_t>(wordStore.size()), wordStoreUsed + room)));
            std::memcpy(larger.data(), wordStore.data(), wordStore.size());
            wordStore = std::move(larger);
        }
        std::memcpy(wordStore.data() + wordStoreUsed, word, length);
        wordStore[wordStoreUsed + length] = 0;
        wordLength[wordCount] = static_cast<uint8_t>(length);
        wordText[wordCount] = static_cast<uint32_t>(wordStoreUsed);
        wordStoreUsed += static_cast<int32_t>(room);
        enterWord(length);
        if (wordCount > maxWords) {
            --wordCount;
            return;
        }
    }
}

// Gives the word just stored under wordCount a number, unless it is a duplicate, too short, or
// finds all three of its slots taken.
void WordTransform::enterWord(int32_t length) {
    const uint8_t* bytes = wordAt(wordCount);
    const uint32_t h = wordHashOf(bytes, length);
    const uint32_t mask = WORD_HASH_SLOTS - 1;
    const uint32_t step = static_cast<uint32_t>(length);
    const uint32_t slots[3] = {h & mask, (h + 37 * step) & mask, (h + 1369 * step) & mask};
    int32_t target = -1;
    for (int32_t probe = 0; probe < 3 && target < 0; ++probe) {
        const int32_t n = wordHash[slots[probe]];
        if (n == 0) {
            target = static_cast<int32_t>(slots[probe]);
        } else if (probe == 2) {
            return;
        } else if (wordLength[n] == length && std::memcmp(wordAt(n), bytes, length) == 0) {
            return;  // duplicate
        }
    }
    const bool bigrams = (options & OPTION_BIGRAM_CODES) != 0;
    if (length > 2 || (length == 2 && bigrams)) {
        wordHash[target] = wordCount;
        if (length == 2) {
            if (bigramWord.empty()) bigramWord.create(65536);
            bigramWord[bytes[0] * 256 + bytes[1]] = wordCount;
        }
        lastWordNumber = wordCount;
        ++wordCount;
    }
}

int32_t WordTransform::findWord(const uint8_t* bytes, int32_t length) const {
    if (wordHash.empty() || wordText.empty() || length <= 0 || length > MAX_WORD_LENGTH) {
        return -1;
    }
    const uint32_t h = wordHashOf(bytes, length);
    const uint32_t mask = WORD_HASH_SLOTS - 1;
    const uint32_t step = static_cast<uint32_t>(length);
    const uint32_t slots[3] = {h & mask, (h + 37 * step) & mask, (h + 1369 * step) & mask};
    for (uint32_t slot : slots) {
        const int32_t n = wordHash[slot];
        if (n == 0) return -1;
        if (wordLength[n] == length && std::memcmp(wordAt(n), bytes, length) == 0) {
            return n < maxWords ? n : -1;
        }
    }
    return -1;
}

}  // namespace kelmo
