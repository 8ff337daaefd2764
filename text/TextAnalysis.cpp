// WordTransform: finding the dictionaries and deciding whether a file is text, which options
// suit it and which dictionaries fit its language.

#include <algorithm>
#include <cstring>

#include "core/Platform.h"
#include "text/WordTransform.h"

namespace kelmo {

namespace {

// Samples a file and decides from the statistics which transform options suit it. scanDictionaries
// collects a few words from each dictionary into sampleWords, tagged by dictionary, and marks
// their letters in letterTable. analyzeText cuts the samples into lowered words, countWordHits
// credits the dictionaries that hold them, and thresholds scaled to the sampled size then adjust
// the options. Since analyzeText works on the current options, prepareTextAnalysis has to restore
// the preset before each file.
constexpr int32_t SAMPLE_WORDS_PER_DICTIONARY = 200;
// A dictionary uses at most 200 words with four variants each, so 1000 tags stay within its block
// of 1200 and dividing a tag by 1200 gives the dictionary: tag 2407 belongs to dictionary 2.
constexpr int32_t TAGS_PER_DICTIONARY = 1200;
constexpr int32_t SKIPPED_PREFIX = 2000;
constexpr int32_t SAMPLE_LENGTH = 10240;
constexpr int32_t SAMPLE_COUNT = 5;
constexpr int32_t MAX_ANALYSED_WORD = 1023;

// Skips a line that ends at the first byte below 32; a CR terminator takes one more byte.
void skipLine(std::FILE* file) {
    int c = std::getc(file);
    while (c >= 32) c = std::getc(file);
    if (c == '\r') std::getc(file);
}

bool isAsciiLetter(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

void WordTransform::prepareTextAnalysis() {
    options = MODE3_PRESET_OPTIONS;
    minPartialLength = MODE3_MIN_PARTIAL_LENGTH;
    // The folder is read only while sampleWords is empty; later files reuse the collected words.
    if (sampleWords.empty()) scanDictionaries(dictionaryDirectory);
}

void WordTransform::scanDictionaries(const std::string& directory) {
    // letterTable gathers the letters of all dictionaries, so it is cleared once here, while the
    // position tables below are cleared for each dictionary.
    letterTable.fill(0);
    sampleWords.clear();
    dictionaryCount = 0;
    totalHits = 0;
    if (directory.empty()) return;
    for (const std::string& name : listDirectory(directory, "vok-*.dic")) {
        if (dictionaryCount == MAX_DICTIONARIES) break;
        std::FILE* file = std::fopen((directory + name).c_str(), "rb");
        // A file that cannot be opened takes no slot, because dictionaryCount advances only after
        // a dictionary has been read.
        if (file == nullptr) continue;
        // The name is kept as it is on disk: the encoder opens it and writes its part into the
        // stream, from which the decoder opens it again, so it must stay the real file name.
        dictionaryNames[dictionaryCount] = name;
        int32_t tag = TAGS_PER_DICTIONARY * dictionaryCount;

        std::memset(lowerPosition, 0, sizeof lowerPosition);
        std::memset(lowerLetter, 0, sizeof lowerLetter);
        skipLine(file);
        for (int32_t g = 0; g < CHARSET_PAIRS; ++g) {
            skipLine(file);
            // Positions start at 1 so that 0 in lowerPosition can mean that the byte is not a
            // letter of this pair.
            lowerCount[g] = 1;
            int c = std::getc(file);
            while (c > 32) {
                letterTable[c] = 1;
                // Letters past position 255 still count as letters in letterTable but get no
                // position.
                if (lowerCount[g] < 256) {
                    lowerLetter[g][lowerCount[g]] = c;
                    lowerPosition[g][c] = lowerCount[g];
                    ++lowerCount[g];
                }
                c = std::getc(file);
            }
            if (c == '\r') std::getc(file);
        }

        std::string word;
        for (int32_t taken = 0; taken < SAMPLE_WORDS_PER_DICTIONARY;) {
            word.clear();
            bool hasLetter = false;
            int c = std::getc(file);
            while (c >= 32) {
                if (lowerPosition[0][c] > 0) hasLetter = true;
                word.push_back(static_cast<char>(c));
                c = std::getc(file);
            }
            // A word cut off by the end of the file is not stored.
            if (c == EOF) break;
            if (c == '\r') std::getc(file);
            sampleWords.emplace(word, tag++);
            ++taken;
            // A word without letters of pair 0 would give variants equal to itself, so it gets
            // none.
            if (taken == SAMPLE_WORDS_PER_DICTIONARY || !hasLetter) continue;
            for (int32_t j = 1; j <= 4; ++j) {
                // A count of 1 means that the pair has no letters.
                if (lowerCount[j] <= 1) continue;
                std::string variant = word;
                for (char& b : variant) {
                    // Letters at the same position in two pairs correspond, so replacing each pair
                    // 0 letter by the one at its position in pair j spells the word in that
                    // character set.
                    const int32_t p = lowerPosition[0][static_cast<uint8_t>(b)];
                    if (p > 0) b = static_cast<char>(lowerLetter[j][p]);
                }
                sampleWords.emplace(std::move(variant), tag++);
            }
        }
        std::fclose(file);
        ++dictionaryCount;
    }
}

// Credits every dictionary that holds the word, so one word can raise totalHits more than once.
// Words under three bytes are ignored.
void WordTransform::countWordHits(const uint8_t* word, int32_t length) {
    if (length < 3) return;
    const auto range =
        sampleWords.equal_range(std::string(reinterpret_cast<const char*>(word), length));
    for (auto entry = range.first; entry != range.second; ++entry) {
        dictionaryHits[entry->second / TAGS_PER_DICTIONARY] += 1;
        totalHits += 1;
    }
}

int32_t WordTransform::analyzeText(std::FILE* file) {
    dictionaryHits.fill(0);
    byteFrequency.fill(0);
    totalHits = 0;
    maxWords = 1 << 30;
    TextStatistics s;

    // Lowers a letter as the text's letters are lowered: A to Z, then through pair 0.
    auto lower = [this](int c) {
        if (c >= 'A' && c <= 'Z') return c + 32;
        // The range test matters because the character after a line feed may be EOF, which is -1
        // and no valid index.
        if (c >= 0 && c < 256 && upperPosition[0][c] > 0) {
            return lowerLetter[0][upperPosition[0][c]];
        }
        return c;
    };

    std::fseek(file, 0, SEEK_END);
    const int64_t length = std::max<long>(std::ftell(file), 0);
    int64_t step = 0;
    // Large files give five samples spread evenly after the prefix. For 102000 bytes the step is
    // 20000, so samples start at 2000, 22000, 42000, 62000 and 82000. Shorter files give one
    // sample of all that follows the prefix.
    if (length - SKIPPED_PREFIX >= int64_t{SAMPLE_LENGTH} * SAMPLE_COUNT) {
        s.sampleCount = SAMPLE_COUNT;
        s.sampleLength = SAMPLE_LENGTH;
        step = (length - SKIPPED_PREFIX) / SAMPLE_COUNT;
    } else if (length - SKIPPED_PREFIX > 0) {
        s.sampleCount = 1;
        s.sampleLength = static_cast<int32_t>(length - SKIPPED_PREFIX);
    }
    // Without a sample this is the length minus 2000, so zero or negative, down to -2000 for an
    // empty file.
    s.sampleBytes =
        s.sampleCount > 0
            ? s.sampleLength * s.sampleCount
            : static_cast<int32_t>(std::max<int64_t>(length - SKIPPED_PREFIX, -SKIPPED_PREFIX));
    const int32_t d = s.sampleBytes;

    std::array<int64_t, 256> lastPos{};
    std::array<int32_t, 1024> hist{};
    int32_t best = 0;
    int prev = 0;
    uint8_t word[MAX_ANALYSED_WORD];
    int32_t wordLength = 0;

    for (int32_t sample = 0; sample < s.sampleCount; ++sample) {
        const int64_t start = SKIPPED_PREFIX + sample * step;
        std::fseek(file, static_cast<long>(start), SEEK_SET);
        int c = std::getc(file);
        // The budget counts passes of the loop, not bytes. A two-byte character or a CR LF pair
        // costs one, so a sample can read past sampleLength bytes.
        int32_t budget = s.sampleLength;
        int64_t pos = start + 1;
        while (budget > 0 && c != EOF) {
            --budget;
            if (c >= 128) {
                s.highByteSeen = true;
                if (options & OPTION_UTF8_LATIN) {
                    // Folds a two-byte sequence into one character: C3 A9 gives 1 * 64 + 169 =
                    // 233. A single high byte that does not fit this form switches the option off
                    // for the rest of the file.
                    if (c == 0xC2 || c == 0xC3) {
                        const int c2 = std::getc(file);
                        if (c2 >= 0x80 && c2 <= 0xBF) {
                            c = (c - 0xC2) * 64 + c2;
                        } else {
                            options &= ~OPTION_UTF8_LATIN;
                        }
                    } else {
                        options &= ~OPTION_UTF8_LATIN;
                    }
                }
            }
            byteFrequency[c] += 1;
            // Builds a histogram of the distance back to the last occurrence of the same byte.
            // Without this test, runs of one byte would pile up at distance 1. Regular records
            // make their own length stand out as best.
            if (c != prev) {
                const int64_t dist = pos - lastPos[c];
                lastPos[c] = pos;
                if (dist >= 0 && dist < 1024) {
                    hist[dist] += 1;
                    if (hist[dist] > hist[best]) best = static_cast<int32_t>(dist);
                }
            }
            if ((c < 32 && c != '\t' && c != '\n' && c != '\r') || c >= 128) s.binaryCount += 1;
            if (c == '<' || c == '>') s.angleCount += 1;

            if (letterTable[c] == 1 || isAsciiLetter(c)) {
                if (c == 'a' || c == 'c' || c == 'g' || c == 't') s.acgtCount += 1;
                prev = lower(c);
                word[wordLength++] = static_cast<uint8_t>(prev);
                // A full buffer is looked up and restarted, which keeps wordLength a valid index
                // for the next letter.
                if (wordLength == MAX_ANALYSED_WORD) {
                    countWordHits(word, wordLength);
                    wordLength = 0;
                }
                c = std::getc(file);
                ++pos;
                continue;
            }
            countWordHits(word, wordLength);
            // The CR is dropped so that CR LF counts as one line break.
            if (c == '\r') {
                c = std::getc(file);
                ++pos;
            }
            if (c == '\n') {
                int n = std::getc(file);
                ++pos;
                if (n == ' ') {
                    n = std::getc(file);
                    ++pos;
                    // Counts only lines that begin with exactly one space.
                    if (n != ' ') s.indentedLines += 1;
                }
                const int lowerN = lower(n);
                const int lowerPrev = lower(prev);
                // A break with letters on both sides is one that could stand in for a space, which
                // is what the line-end model can use.
                if (lowerN >= 'a' && lowerN <= 'z' && lowerPrev >= 'a' && lowerPrev <= 'z') {
                    s.wordBreaks += 1;
                } else {
                    s.otherBreaks += 1;
                }
                prev = '\n';
            } else {
                if (c > 32) {
                    if (isAsciiLetter(prev)) {
                        s.punctAfterLetter += 1;
                    } else {
                        s.punctAfterOther += 1;
                    }
                }
                prev = c;
            }
            c = std::getc(file);
            ++pos;
            wordLength = 0;
        }
    }

    if (!s.highByteSeen) options &= ~OPTION_UTF8_LATIN;
    // When angle brackets exceed 4% of the sample, markup grows and lowers the hit thresholds.
    // With d = 51200, q is 2048, so 5000 brackets give markup 3 and the dictionary threshold falls
    // from 299 hits to 99.
    const int32_t q = d / 25;
    s.markup = (s.angleCount > q && q > 0) ? s.angleCount / q + 1 : 1;

    // The dictionaries with the most hits, the first listed on a tie.
    int32_t shortHits = 0;
    mainDictionary = shortDictionary = -1;
    int32_t mainHits = 0, bestShortHits = 0;
    for (int32_t k = 0; k < dictionaryCount; ++k) {
        const int32_t hits = dictionaryHits[k];
        if (isShortDictionaryName(dictionaryNames[k])) {
            shortHits += hits;
            if (hits > bestShortHits) {
                bestShortHits = hits;
                shortDictionary = k;
            }
        } else if (hits > mainHits) {
            mainHits = hits;
            mainDictionary = k;
        }
    }
    totalHits -= shortHits;
    // The short dictionary must reach 10 hits, the threshold for the sample size (533 for 51200
    // bytes without markup) and the hits of the main dictionary.
    if (shortDictionary >= 0 && (bestShortHits < d / (96 * s.markup) || bestShortHits < 10 ||
                                 (mainDictionary >= 0 && bestShortHits < mainHits))) {
        shortDictionary = -1;
    }
    // Removes the 8 characters of "vok-" and ".dic", so "vok-en.dic" leaves 2. The short form
    // below removes the 14 of "vok-short-" and ".dic". A length of 0 counts as no dictionary.
    mainPartLength =
        mainDictionary >= 0 ? static_cast<int32_t>(dictionaryNames[mainDictionary].size()) - 8 : 0;
    shortPartLength = shortDictionary >= 0
                          ? static_cast<int32_t>(dictionaryNames[shortDictionary].size()) - 14
                          : 0;
    const int32_t chosenHits =
        (mainDictionary >= 0 ? mainHits : 0) + (shortDictionary >= 0 ? bestShortHits : 0);
    totalHits = chosenHits;

    if ((mainPartLength <= 0 && shortPartLength <= 0) || chosenHits < d / (171 * s.markup)) {
        options &= ~OPTION_DICTIONARY_WORDS;
    }
    if (s.binaryCount > d / 13) {
        options &=
            ~(OPTION_PLAIN_TEXT | OPTION_WORD_SURROROUNDING_MODELING | OPTION_LINE_END_MODEL);
    }
    if (s.punctAfterLetter < 2 * s.punctAfterOther) options &= ~OPTION_WORD_SURROROUNDING_MODELING;
    if (s.wordBreaks == 0) {
        options &= ~OPTION_LINE_END_MODEL;
    } else if (options & OPTION_LINE_END_MODEL) {
        // The branch above has ruled out a zero divisor. For 51200 bytes, the model with the space
        // swap needs 325 to 5119 word breaks, a ratio below 6 and more than 966 lines indented by
        // one space. Without that indentation, a ratio above 3 already drops the model.
        const int32_t ratio = s.otherBreaks / s.wordBreaks;
        if (s.wordBreaks > d / 158 && s.wordBreaks < d / 10 && ratio < 6 &&
            s.indentedLines > d / 53) {
            options |= OPTION_LINE_SPACE_SWAP;
        } else if (s.wordBreaks < d / 158 || s.wordBreaks > d / 10 || ratio > 3) {
            options &= ~OPTION_LINE_END_MODEL;
        }
    }
    if (!(options & OPTION_DICTIONARY_WORDS)) {
        options &= ~(OPTION_CASE_MARKS | OPTION_WORD_SURROROUNDING_MODELING);
        if (!(options & OPTION_LINE_END_MODEL)) options = 0;
    }
    // Only lower-case a, c, g and t are counted, so one other character or line break in the
    // samples rules packing out.
    if (s.acgtCount < d) options &= ~OPTION_NUCLEOTIDE_PACKING;
    // Distance times frequency estimates how many bytes follow the record pattern: distance 24
    // seen 3000 times gives 72000 and passes. One of the two options is cleared either way, so
    // records and dictionary words never go together.
    if (static_cast<int64_t>(best) * hist[best] > 65536 && !(options & OPTION_PLAIN_TEXT)) {
        options &= ~OPTION_DICTIONARY_WORDS;
    } else {
        options &= ~OPTION_RECORD_INTERLEAVE;
    }
    if (options & OPTION_NUCLEOTIDE_PACKING) {
        options &= ~(OPTION_DICTIONARY_WORDS | OPTION_RECORD_INTERLEAVE);
    }
    s.best = best;
    s.bestCount = hist[best];
    statistics = s;
    if (!(options & (OPTION_DICTIONARY_WORDS | OPTION_PLAIN_TEXT | OPTION_RECORD_INTERLEAVE |
                     OPTION_NUCLEOTIDE_PACKING))) {
        options = 0;
        return 0;
    }
    return static_cast<int32_t>(options);
}

}  // namespace kelmo
