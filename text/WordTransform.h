// WordTransform: all state of the text transform for one run: the option word, the charset
// tables and the dictionary, the code tables, the analysis results, the reader and decoder
// state, the line-end model and the decoder's corruption flag.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/AlignedArray.h"
#include "text/LineEndModel.h"

namespace kelmo {

// Bits of the option word. Only those in the preset (and the line-space swap) are ever set by
// this program; the others keep their places in the stream header.
constexpr uint32_t OPTION_SENTENCE_CASE = 0x1;
constexpr uint32_t OPTION_SPACELESS_WORDS = 0x2;
constexpr uint32_t OPTION_SPACE_AFTER_MARK = 0x4;
constexpr uint32_t OPTION_PARTIAL_WORDS = 0x8;
constexpr uint32_t OPTION_CONTROL_CODES_LOW = 0x10;
constexpr uint32_t OPTION_CONTROL_CODES_HIGH = 0x20;
constexpr uint32_t OPTION_ASCII_CAPITAL_CODES = 0x40;
constexpr uint32_t OPTION_SYMBOL_CODES = 0x80;
constexpr uint32_t OPTION_UTF8_LATIN = 0x100;
constexpr uint32_t OPTION_BIGRAM_CODES = 0x200;
constexpr uint32_t OPTION_CASE_MARKS = 0x400;
constexpr uint32_t OPTION_WORD_SURROROUNDING_MODELING = 0x800;
constexpr uint32_t OPTION_LINE_SPACE_SWAP = 0x1000;
constexpr uint32_t OPTION_LINE_END_MODEL = 0x2000;
constexpr uint32_t OPTION_PLAIN_TEXT = 0x4000;
constexpr uint32_t OPTION_DICTIONARY_WORDS = 0x8000;
constexpr uint32_t OPTION_RECORD_INTERLEAVE = 0x10000;
constexpr uint32_t OPTION_NUCLEOTIDE_PACKING = 0x20000;

// The preset of transform mode 3 and its shortest dictionary prefix or suffix.
constexpr uint32_t MODE3_PRESET_OPTIONS = 0xED08;
constexpr int32_t MODE3_MIN_PARTIAL_LENGTH = 7;

// Mark bytes of the transformed text.
constexpr int MARK_ESCAPE = 6;
constexpr int MARK_CRLF = 7;
constexpr int MARK_NO_SPACE_BEFORE = 8;
constexpr int MARK_NO_SPACE_AFTER = 11;
constexpr int MARK_ALL_CAPITALS = 12;
constexpr int MARK_CAPITAL = 127;

constexpr int32_t CHARSET_PAIRS = 6;
constexpr int32_t MAX_DICTIONARIES = 255;
constexpr int32_t WORD_HASH_SLOTS = 1 << 21;
constexpr int32_t MAX_WORD_LENGTH = 255;

// Counters gathered by analyzeText over the samples of one file; kept after the analysis so
// that its decisions can be examined.
struct TextStatistics {
    int32_t sampleBytes = 0;  // D: sample length times number of samples (<= 0 without sample)
    int32_t sampleCount = 0;
    int32_t sampleLength = 0;
    bool highByteSeen = false;
    int32_t binaryCount = 0;
    int32_t angleCount = 0;
    int32_t acgtCount = 0;
    int32_t wordBreaks = 0;
    int32_t otherBreaks = 0;
    int32_t indentedLines = 0;
    int32_t punctAfterLetter = 0;
    int32_t punctAfterOther = 0;
    int32_t best = 0;       // the most frequent distance between repeats of a byte
    int32_t bestCount = 0;  // how often it occurred
    int32_t markup = 1;
};

class WordTransform {
  public:
    WordTransform();
    WordTransform(const WordTransform&) = delete;
    WordTransform& operator=(const WordTransform&) = delete;

    // ---- Options and the dictionary folder -------------------------------------------------

    // Option word of the transform (OPTION_ bits); set by the text analysis.
    uint32_t options = 0;
    int32_t transformMode = 3;
    int32_t minPartialLength = MODE3_MIN_PARTIAL_LENGTH;

    // The folder holding the dictionaries, ending in "/" (normally ".../Lexomat/"); empty when
    // the program's own path is unknown, which means no dictionaries at all.
    std::string dictionaryDirectory;

    // The folder beside the executable: its directory + "Lexomat/", or, for a program installed
    // in a bin/ folder without Lexomat/, ../share/kelmo/Lexomat/ beside it.
    static std::string defaultDictionaryDirectory();
    // The same for a program at the given full path.
    static std::string dictionaryDirectoryFor(const std::string& programPath);
    // The folders looked in for a program at the given full path, in the order they are tried.
    static std::vector<std::string> dictionaryFoldersFor(const std::string& programPath);

    // ---- Text analysis (TextAnalysis.cpp) -------------------------------------------------

    // Called by the kind detection before analyzeText: presets the options and, while no
    // dictionary word has been sampled yet, scans the dictionary folder.
    void prepareTextAnalysis();

    // Analyses the open file; a result above 0 means the file is text (then the option word).
    int32_t analyzeText(std::FILE* file);

    // Rebuilds letterTable, the registered dictionary names and sampleWords from the folder.
    void scanDictionaries(const std::string& directory);

    // Credits every dictionary whose sample holds the lower-case word (words under 3 bytes are
    // ignored).
    void countWordHits(const uint8_t* word, int32_t length);

    std::array<int32_t, 256> byteFrequency{};
    std::array<uint8_t, 256> letterTable{};
    int32_t dictionaryCount = 0;
    std::array<std::string, MAX_DICTIONARIES> dictionaryNames;
    std::array<int32_t, MAX_DICTIONARIES> dictionaryHits{};
    int32_t totalHits = 0;
    // Sampled dictionary words; the tag of a word from registered file k is 1200k .. 1200k+1199.
    std::multimap<std::string, int32_t> sampleWords;
    int32_t mainDictionary = -1;
    int32_t shortDictionary = -1;
    int32_t mainPartLength = 0;   // name length - 8 ("vok-" part ".dic")
    int32_t shortPartLength = 0;  // name length - 14 ("vok-short-" part ".dic")
    TextStatistics statistics;

    // True for names starting "vok-short-".
    static bool isShortDictionaryName(const std::string& name);

    // ---- Charset tables and the dictionary (DictionaryLoader.cpp) ---------------------------

    // Loads the main and the short dictionary (either path may be nullptr; a lone short path is
    // loaded as the main one). chooseCharset: the encoder chooses charsetIndex from
    // byteFrequency; the decoder has set it from the stream. False (after a message on standard
    // error) when the transform cannot run. Always rebuilds the code tables.
    bool loadDictionaries(const char* mainPath, const char* shortPath, bool chooseCharset);

    // Number of the dictionary word equal to the bytes, or -1; numbers >= maxWords count as -1.
    int32_t findWord(const uint8_t* bytes, int32_t length) const;

    // The stored bytes of word n, zero-terminated; wordLength[n] is their count.
    const uint8_t* wordAt(int32_t n) const { return wordStore.data() + wordText[n]; }

    // Letters and 1-based positions of each pair's upper- and lower-case line (0 = not in it);
    // counts are 1 + the letters read. A letter past position 255 is counted but not stored.
    int32_t upperLetter[CHARSET_PAIRS][256] = {};
    int32_t lowerLetter[CHARSET_PAIRS][256] = {};
    int32_t upperPosition[CHARSET_PAIRS][256] = {};
    int32_t lowerPosition[CHARSET_PAIRS][256] = {};
    int32_t upperCount[CHARSET_PAIRS] = {};
    int32_t lowerCount[CHARSET_PAIRS] = {};
    int32_t charsetIndex = 0;

    int32_t headerWordCount = 0;  // the number on the main dictionary's first line
    int32_t wordCount = 0;        // the next free word number (1 when loading starts)
    int32_t lastWordNumber = 0;   // the largest number loading gave out, 0 for none
    AlignedArray<uint8_t> wordStore;
    int32_t wordStoreUsed = 0;
    AlignedArray<uint32_t> wordText;  // offset of word n in wordStore, n = 1 .. maxWords
    AlignedArray<uint8_t> wordLength;
    AlignedArray<int32_t> wordHash;    // WORD_HASH_SLOTS word numbers, 0 = empty
    AlignedArray<int32_t> bigramWord;  // 256 x 256, only under OPTION_BIGRAM_CODES

    static uint32_t wordHashOf(const uint8_t* bytes, int32_t length) {
        uint32_t h = 0;
        for (int32_t i = 0; i < length; ++i) h = h * 23 + bytes[i];
        return h;
    }

    // ---- Code bytes and codewords (CodeTables.cpp) ------------------------------------------

    // Fills the code tables from the options and the charset tables; with
    // OPTION_DICTIONARY_WORDS sizes the codeword space and, unless told not to, allocates
    // wordText and wordLength (allocateWordNumbers).
    bool buildCodeTables(bool allocateNumbers = true);
    bool allocateWordNumbers();

    // Appends the one to four code bytes of word number (1 .. maxWords).
    void writeCodeword(int32_t number, std::FILE* output) const;
    // The codeword bytes of a word number into bytes[0..3]; returns their count (0 for a number
    // outside 1 .. maxWords).
    int32_t codewordBytes(int32_t number, uint8_t* bytes) const;

    // Parses the codeword that starts with firstByte, pulling further bytes by nextByte()
    // (an int, -1 at the end of the body). Returns the word number (then wordAt(number) and
    // wordLength[number] give the word), or 0 after printing "File is corrupted!\n": for a
    // number that names no loaded word and for a codeword cut off by the end of the body. The
    // caller raises the corruption flag on 0.
    template <class NextByte>
    int32_t readCodeword(int firstByte, NextByte&& nextByte);

    std::array<uint8_t, 256> isCodeByte{};
    std::array<uint8_t, 256> needsEscape{};
    std::array<uint8_t, 256> codeByte{};
    std::array<uint8_t, 256> codeRank{};
    int32_t codeByteCount = 0;
    int32_t classSize[4] = {};  // s1 .. s4
    int32_t classBase[4] = {};  // B(1) .. B(4)
    int32_t p2 = 0, p3 = 0;     // s1*s2, s1*s2*s3
    int32_t l1 = 0, l2 = 0, l3 = 0;
    int32_t maxWords = 0;

    // ---- Text encoder and decoder state ------------------------------------------------------
    // (TextEncoder.cpp, TextDecoder.cpp)

    // The reader: a character read ahead (0 none, PENDING_TWO_SPACES two more spaces), the last
    // character delivered (also the decoder's last restored character) and the count of
    // characters delivered or restored.
    static constexpr int32_t PENDING_TWO_SPACES = 0x400;
    int32_t pendingChar = 0;
    int32_t lastCharRead = 0;
    int32_t charCount = 0;

    // The encoder's current word (in pair 0's encoding) and its case: 0 all lower so far,
    // 1 first letter capital, 2 at least the first two letters capital.
    std::array<uint8_t, 1024> currentWord{};
    int32_t currentWordLength = 0;
    int32_t caseState = 0;

    // Raw runs: characters left in the run, the run length and the non-text characters seen.
    int32_t rawCountdown = 0;
    int32_t rawRunLength = 0;
    int32_t nonTextCount = 0;

    LineEndModel lineEnd;

    // The decoder: 0 not started, 1 decoding, 2 finished.
    int32_t decoderState = 0;
    int32_t currentByte = -1;
    int32_t bodyLength = 0;
    int32_t bodyRead = 0;
    std::array<uint8_t, 1024> outputBuffer{};
    int32_t outputFill = 0;
    int32_t outputRead = 0;
    bool heldSpace = false;
    int32_t restoredPrevious = 0;
    bool capitalNext = false;
    int32_t capitalRun = 0;  // 0 none, 2 starting, 1 running
    std::array<uint8_t, 256> wordBytes{};
    int32_t wordBytesLength = 0;

    // Raised by the decoder's corruption reports; never cleared, so once a transformed stream
    // has proved damaged every later encode stops at its first character and every later
    // decode ends after its first token.
    bool corrupted = false;

  private:
    // What a load's word tables depend on: the bytes of both files, the chosen pair (pair 5
    // transcodes the words), the codeword space (loading stops at maxWords) and whether
    // two-letter words are numbered.
    struct WordSource {
        std::string mainBytes;
        std::string shortBytes;
        int32_t charsetIndex = -1;
        int32_t maxWords = 0;
        uint32_t bigramOption = 0;
        bool operator==(const WordSource&) const = default;
    };
    // The word tables of a load that read words, set aside while a later load decides whether
    // it would build the same ones.
    struct WordTables {
        bool filled = false;
        WordSource source;
        AlignedArray<uint8_t> store;
        int32_t storeUsed = 0;
        AlignedArray<uint32_t> text;
        AlignedArray<uint8_t> length;
        int32_t count = 0;
        int32_t lastNumber = 0;
    };

    int32_t wordNumberFromIndex(int32_t index);
    void readCharsetPair(std::FILE* file, int32_t pair, bool score, int64_t* scores);
    bool checkCharsets(const char* firstPath, const char* mainPath);
    void readWordList(std::FILE* file);
    void clearCharsetTables();
    void enterWord(int32_t length);
    void clearWordHash();
    // Moves the word tables in use but the hash (if a load read them) aside into keptWords_,
    // leaving the fields empty; and takes them back.
    void setWordTablesAside();
    void takeWordTablesBack();

    // A list of several hundred thousand words takes up to a tenth of a second to read and
    // number, and every file is loaded for its encoding, its trial decode and its extraction:
    // a load from the same source as the last one that read words takes that load's tables.
    WordTables keptWords_;
    WordSource loadedSource_;
    bool wordsLoaded_ = false;
};

template <class NextByte>
int32_t WordTransform::readCodeword(int firstByte, NextByte&& nextByte) {
    const int32_t s1 = classSize[0];
    const int32_t b2 = classBase[1], b3 = classBase[2], b4 = classBase[3];
    int32_t k = codeRank[firstByte & 255];
    if (k < s1) return wordNumberFromIndex(k);
    int32_t v;
    if (k < b3) {
        v = (k - b2) * s1;
    } else if (k < b4) {
        v = (k - b3) * p2;
    } else {
        v = (k - b4) * p3;
    }
    const int32_t ends[3] = {l1, l2, l3};
    for (int32_t follow = 0; follow < 3; ++follow) {
        const int c = nextByte();
        if (c < 0) {
            std::fputs("File is corrupted!\n", stderr);
            return 0;
        }
        // A byte that is no code byte has rank 0: it is of class 1 and ends the codeword.
        const int32_t rank = codeRank[c & 255];
        if (rank < s1) return wordNumberFromIndex(v + rank + ends[follow]);
        if (follow == 2) {
            std::fputs("error\n", stderr);
            return wordNumberFromIndex(v + l3);
        }
        if (rank < b3) {
            v += (rank - b2) * s1;
        } else if (follow == 0) {
            v += (rank - b3) * p2;
        }
    }
    return 0;  // not reached
}

}  // namespace kelmo
