// The encode direction of WordFilter: writes the stream header, replaces words by codewords
// behind case marks, escapes mark bytes, spaces punctuation off words, folds Latin UTF-8 pairs,
// copies raw runs and moves line breaks inside paragraphs into the line-end side stream.

#include <string>

#include "filter/WordFilter.h"

namespace kelmo {

namespace {

bool isAsciiLetter(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The two option bytes of the stream header.
int optionByte1(uint32_t options, int32_t mode) {
    // The low two bits hold the mode and each higher bit one option, so MODE3_PRESET_OPTIONS
    // (0xED08) with mode 3 gives 0x7B here and 0x30 in the second byte. OPTION_PARTIAL_WORDS has
    // no bit in either byte: its effect shows in the body as codewords next to literal letters.
    int byte = mode & 3;
    if (options & OPTION_BIGRAM_CODES) byte |= 0x80;
    if (options & OPTION_DICTIONARY_WORDS) byte |= 0x40;
    if (options & OPTION_LINE_END_MODEL) byte |= 0x20;
    if (options & OPTION_WORD_SURROROUNDING_MODELING) byte |= 0x10;
    if (options & OPTION_PLAIN_TEXT) byte |= 0x08;
    if (options & OPTION_LINE_SPACE_SWAP) byte |= 0x04;
    return byte;
}

int optionByte2(uint32_t options) {
    int byte = 0;
    if (options & OPTION_RECORD_INTERLEAVE) byte |= 0x80;
    if (options & OPTION_NUCLEOTIDE_PACKING) byte |= 0x40;
    if (options & OPTION_CASE_MARKS) byte |= 0x20;
    if (options & OPTION_UTF8_LATIN) byte |= 0x10;
    return byte;
}

void writeBigEndian32(std::FILE* out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        std::putc(static_cast<int>((value >> shift) & 0xFF), out);
}

}  // namespace

// With OPTION_PLAIN_TEXT no byte is non-text, so such a file never starts a raw run. Otherwise a
// tab counts as non-text, while LF and CR do not.
bool WordFilter::isNonText(int c) const {
    return (words.options & OPTION_PLAIN_TEXT) == 0 && ((c < 32 && c != 10 && c != 13) || c >= 128);
}

// The stream starts at the current position of transformed, which must be seekable because the
// length field is filled in last.
void WordFilter::encode(std::FILE* input, int32_t length) {
    WordTransform& w = words;
    input_ = input;
    inputLength_ = length;
    bodyAborted_ = false;

    const long start = std::ftell(transformed);
    writeBigEndian32(transformed, 0);
    // A character held back by an earlier run would otherwise come out ahead of this input, and a
    // remembered line feed would trigger the line-space swap on the first byte.
    w.pendingChar = 0;
    w.charsetIndex = 0;
    w.lastCharRead = 0;

    const int32_t k1 = w.mainDictionary >= 0 ? w.mainPartLength : 0;
    const int32_t k2 = w.shortDictionary >= 0 ? w.shortPartLength : 0;
    // The name parts: the file names without "vok-" or "vok-short-" and ".dic".
    const std::string mainName = k1 > 0 ? w.dictionaryNames[w.mainDictionary] : std::string();
    const std::string shortName = k2 > 0 ? w.dictionaryNames[w.shortDictionary] : std::string();
    // For "vok-en.dic" the part length is 10 - 8 = 2, and two bytes from offset 4 give "en". The
    // size test matters because substr throws when the offset lies past the end of the name.
    const std::string mainPart =
        mainName.size() >= 4 ? mainName.substr(4, static_cast<size_t>(k1)) : std::string();
    const std::string shortPart =
        shortName.size() >= 10 ? shortName.substr(10, static_cast<size_t>(k2)) : std::string();
    const std::string mainPath = w.dictionaryDirectory + mainName;
    const std::string shortPath = w.dictionaryDirectory + shortName;

    // This is a reference: the dropped bits stay dropped for the header bytes, for the code tables
    // that loadDictionaries builds and for encodeBody. The clearing therefore has to come before
    // all three.
    uint32_t& options = w.options;
    if ((options & OPTION_PLAIN_TEXT) == 0) options &= ~OPTION_CASE_MARKS;
    if ((options & OPTION_DICTIONARY_WORDS) == 0) options &= ~OPTION_BIGRAM_CODES;
    if (options & OPTION_RECORD_INTERLEAVE) options &= ~OPTION_DICTIONARY_WORDS;
    put(optionByte1(options, w.transformMode));
    put(optionByte2(options));

    // A failed load leaves the six bytes written so far, which the trial decode rejects.
    if (!w.loadDictionaries(k1 > 0 ? mainPath.c_str() : nullptr,
                            k2 > 0 ? shortPath.c_str() : nullptr, true)) {
        return;
    }

    if (options & OPTION_DICTIONARY_WORDS) {
        // The charset index is known only after loadDictionaries has chosen it, so it cannot go
        // out with the option bytes.
        put(w.charsetIndex);
        put(static_cast<int>(shortPart.size()));
        for (const char c : shortPart) put(static_cast<uint8_t>(c));
        put(static_cast<int>(mainPart.size()));
        for (const char c : mainPart) put(static_cast<uint8_t>(c));
    }

    w.lineEnd.startEncoder();
    encodeBody();
    w.lineEnd.finishEncoder(transformed);

    const long end = std::ftell(transformed);
    std::fseek(transformed, start, SEEK_SET);
    // The length counts from the start of its own four bytes and takes in all that finishEncoder
    // has added. The second seek puts the position back at the end for whatever is written next.
    writeBigEndian32(transformed, static_cast<uint32_t>(end - start));
    std::fseek(transformed, end, SEEK_SET);
}

// Delivers the next character from the held-back one or from the file, and -1 at the end.
// PENDING_TWO_SPACES lies above the byte range, so it cannot be mistaken for a held character.
int WordFilter::readCharacter() {
    WordTransform& w = words;
    int c;
    if (w.pendingChar == WordTransform::PENDING_TWO_SPACES) {
        w.pendingChar = 32;
        c = 32;
    } else if (w.pendingChar != 0) {
        c = w.pendingChar;
        w.pendingChar = 0;
    } else {
        c = std::getc(input_);
        // After a line feed no space becomes one, one space none, and two or more one more.
        if ((w.options & OPTION_LINE_SPACE_SWAP) && w.lastCharRead == 10) {
            // With "LF x" standing for LF directly before x, x is held back and a space goes out
            // first. The end of the file is held back the same way, so a final LF is followed by a
            // space and then by -1.
            if (c != 32) {
                w.pendingChar = c;
                c = 32;
            } else {
                const int after = std::getc(input_);
                if (after == 32) {
                    w.pendingChar = WordTransform::PENDING_TWO_SPACES;
                } else {
                    c = after;
                }
            }
        }
    }
    w.lastCharRead = c;
    ++w.charCount;
    if ((w.options & OPTION_UTF8_LATIN) && c > 127) {
        const int next = std::getc(input_);
        if ((c != 0xC2 && c != 0xC3) || next < 0x80 || next > 0xBF) {
            // Not a Latin-1 pair: the body ends here and the trial decode rejects the stream.
            bodyAborted_ = true;
            return -1;
        }
        // C3 A9 gives 64 + 169 = 233 and C2 A9 gives 169, so pairs land in 128 to 255 and still
        // fit the 256-entry tables. A pair counts as one character in charCount.
        c = (c - 0xC2) * 64 + next;
    }
    return c;
}

void WordFilter::encodeBody() {
    WordTransform& w = words;
    const uint32_t options = w.options;
    w.currentWordLength = 0;
    w.caseState = 0;
    w.nonTextCount = 0;
    startRawRuns();
    previousChar_ = 0;

    int c = readCharacter();
    // The count restarts after the first read, so charCount is the index of the latest character
    // delivered. Once next has been read, it equals the number of characters up to and including
    // c.
    w.charCount = 0;
    while (c != -1 && !bodyAborted_) {
        if (w.corrupted) return;
        // Raw runs are tested before escapes and letters, so inside a run even mark bytes go out
        // unchanged.
        if (w.rawCountdown > 0) {
            handleRaw(c);
            c = readCharacter();
            continue;
        }
        if (w.needsEscape[c]) {
            // The collected word must go out before any other byte, or the output would change
            // order. The same holds for the call ahead of spaces and punctuation.
            codeWord();
            put(MARK_ESCAPE);
            put(c);
            if (isNonText(c)) w.rawCountdown = w.rawRunLength;
            previousChar_ = c;
            c = readCharacter();
            continue;
        }
        const int32_t g = w.charsetIndex;
        if ((c >= 'a' && c <= 'z') || w.lowerPosition[g][c] > 0 || (c >= 'A' && c <= 'Z') ||
            w.upperPosition[g][c] > 0) {
            handleLetter(c);
            c = readCharacter();
            continue;
        }
        codeWord();
        // One character of lookahead is needed to recognize CR LF and to judge the context. It
        // becomes c at the end of the pass, and handleWhitespace may replace both variables.
        int next = readCharacter();
        if ((options & OPTION_LINE_END_MODEL) && (c == 32 || c == 10 || (c == 13 && next == 10))) {
            handleWhitespace(c, next);
        } else if ((options & OPTION_WORD_SURROROUNDING_MODELING) && c > 32) {
            // Punctuation is set off from the word it touches by a space the decoder removes.
            if (isAsciiLetter(previousChar_) && w.charCount < inputLength_) {
                // "word," becomes the word, a space, MARK_NO_SPACE_BEFORE and the comma. In the
                // five-byte file "Word." the full stop brings charCount to 5, the test fails and
                // it is written bare.
                put(32);
                put(MARK_NO_SPACE_BEFORE);
                put(c);
            } else if (!isAsciiLetter(previousChar_) && next >= 'a' && next <= 'z') {
                put(c);
                put(MARK_NO_SPACE_AFTER);
                put(32);
            } else {
                put(c);
            }
        } else {
            put(c);
        }
        previousChar_ = c;
        c = next;
    }
    // A word that reaches the end of the input has no following character to flush it. After an
    // abort it is dropped, as the stream is rejected anyway.
    if (!bodyAborted_ && !w.corrupted) codeWord();
}

void WordFilter::countRawByte(int c) {
    WordTransform& w = words;
    // Each non-text byte refills the countdown, so a run ends only after rawRunLength text bytes
    // in a row. The stream stores no run length: the end follows from the bytes alone.
    if (isNonText(c)) {
        w.rawCountdown = w.rawRunLength;
        ++w.nonTextCount;
    } else if (--w.rawCountdown == 0) {
        w.lineEnd.resetPending = true;
        // A file dense in non-text bytes keeps its runs going in longer steps.
        if (100 * static_cast<int64_t>(w.nonTextCount) / (w.charCount + 5000) > 25) {
            w.rawRunLength = 128;
            w.rawCountdown = 128;
        }
    }
}

void WordFilter::startRawRuns() {
    WordTransform& w = words;
    w.rawCountdown = 0;
    if (w.options & OPTION_PLAIN_TEXT) {
        w.rawRunLength = 8;
    } else if (w.options & OPTION_DICTIONARY_WORDS) {
        w.rawRunLength = 32;
    } else {
        // Neither text nor words: the whole file is one raw run.
        w.rawRunLength = 0x40000000;
        // Setting the countdown here opens the run before the first byte, without an escape mark.
        w.rawCountdown = 0x40000000;
    }
}

void WordFilter::handleRaw(int c) {
    countRawByte(c);
    put(c);
}

// Collects the letter in pair 0's encoding and splits words so that one case mark can describe
// each piece. "McDonald" splits into "Mc" and "Donald", "iPhone" into "i" and "Phone", and
// "HTMLpage" into "HTML" and "page".
void WordFilter::handleLetter(int c) {
    WordTransform& w = words;
    const int32_t g = w.charsetIndex;
    const bool lower = (c >= 'a' && c <= 'z') || w.lowerPosition[g][c] > 0;
    int stored = c;
    if (g > 0) {
        const int32_t p = lower ? w.lowerPosition[g][c] : w.upperPosition[g][c];
        // A letter keeps its position in the alphabet line across pairs, so the position found in
        // pair g selects the same letter in pair 0. ASCII letters missing from the line stay as
        // they are.
        if (p > 0) stored = lower ? w.lowerLetter[0][p] : w.upperLetter[0][p];
    }
    if (lower) {
        if (w.currentWordLength == 0) {
            w.caseState = 0;
        } else if (w.caseState == 2) {
            // The end of an all-capital run inside a word.
            codeWord();
            if (w.options & OPTION_CASE_MARKS) put(MARK_NO_SPACE_AFTER);
            w.caseState = 0;
        }
    } else {
        if (w.currentWordLength == 0) {
            w.caseState = 1;
        } else if (w.caseState == 1 && w.currentWordLength == 1) {
            // Only a second capital directly after the first turns the word into an all-capital
            // one. A capital after any lower-case letter starts a new word instead.
            w.caseState = 2;
        } else if (w.caseState != 2) {
            codeWord();
            w.caseState = 1;
        }
    }
    w.currentWord[w.currentWordLength++] = static_cast<uint8_t>(stored);
    // currentWord holds 1024 bytes, so a longer run of letters is coded in pieces.
    if (w.currentWordLength == 1023) codeWord();
    previousChar_ = stored;
}

void WordFilter::writeLiteralLetters(const uint8_t* letters, int32_t count) {
    const WordTransform& w = words;
    const int32_t g = w.charsetIndex;
    for (int32_t i = 0; i < count; ++i) {
        int b = letters[i];
        // Reverses the mapping of handleLetter: letters spelled out return to the file's own
        // charset, while codewords stand for words in pair 0's encoding.
        if (g > 0) {
            if (const int32_t p = w.lowerPosition[0][b]; p > 0) {
                b = w.lowerLetter[g][p];
            } else if (const int32_t q = w.upperPosition[0][b]; q > 0) {
                b = w.upperLetter[g][q];
            }
        }
        put(b);
    }
}

void WordFilter::codeWord() {
    WordTransform& w = words;
    const int32_t n = w.currentWordLength;
    if (n == 0) return;
    // Cleared before any of the returns below; caseState may stay, as the next word's first letter
    // sets it anew.
    w.currentWordLength = 0;
    uint8_t* word = w.currentWord.data();
    const uint32_t options = w.options;

    int mark = 0;
    if ((options & OPTION_CASE_MARKS) && w.caseState > 0) {
        // State 1 lowers the first letter alone and state 2 all n. The lookup then sees lower
        // case, and the mark records what was changed.
        const int32_t lowered = w.caseState == 1 ? 1 : n;
        for (int32_t i = 0; i < lowered; ++i) {
            const int c = word[i];
            if (c >= 'A' && c <= 'Z') {
                word[i] = static_cast<uint8_t>(c + 32);
            } else if (const int32_t p = w.upperPosition[0][c]; p > 0) {
                word[i] = static_cast<uint8_t>(w.lowerLetter[0][p]);
            }
        }
        mark = w.caseState == 1 ? MARK_CAPITAL : MARK_ALL_CAPITALS;
    }

    if ((options & OPTION_DICTIONARY_WORDS) && n >= 3) {
        if (const int32_t number = w.findWord(word, n); number >= 0) {
            if (mark) put(mark);
            w.writeCodeword(number, transformed);
            return;
        }
        if (options & OPTION_PARTIAL_WORDS) {
            // The longest prefix wins, and every prefix is tried before any suffix. With a minimum
            // of 7, "dictionaries" is tried at 11 down to 7 letters; if only "diction" is listed,
            // its codeword is followed by the literal "aries".
            for (int32_t length = n - 1; length >= w.minPartialLength; --length) {
                if (const int32_t number = w.findWord(word, length); number >= 0) {
                    if (mark) put(mark);
                    w.writeCodeword(number, transformed);
                    writeLiteralLetters(word + length, n - length);
                    return;
                }
            }
            for (int32_t length = n - 1; length >= w.minPartialLength; --length) {
                if (const int32_t number = w.findWord(word + n - length, length); number >= 0) {
                    if (mark) put(mark);
                    // The mark still comes first, ahead of the literal letters, because it applies
                    // to the start of the whole word.
                    writeLiteralLetters(word, n - length);
                    w.writeCodeword(number, transformed);
                    return;
                }
            }
        }
    }
    if (mark) put(mark);
    writeLiteralLetters(word, n);
}

// Writes a line break as a plain space where the context allows it, with a decision in the side
// stream: 0 for a real space, 1 for a break. Real spaces in such contexts need the 0, or the two
// could not be told apart.
void WordFilter::handleWhitespace(int& c, int& next) {
    WordTransform& w = words;
    LineEndModel& model = w.lineEnd;
    const int p = previousChar_;
    model.resetIfPending();
    if (c == 32) {
        const int32_t context = LineEndModel::context(p, next, w.charCount - model.lineStart);
        if (context >= 0) model.encodeDecision(context, 0);
        put(32);
        return;
    }
    if (c == 10) {
        // In state 1 a break written as a space stands for CR LF, so a lone LF has to stay visible
        // as itself.
        if (model.lineEndState == 1) {
            put(10);
        } else if (const int32_t context =
                       LineEndModel::context(p, next, w.charCount - model.lineStart);
                   context >= 0) {
            const bool stateUnknown = model.lineEndState == 0;
            model.encodeDecision(context, 1);
            put(32);
            // The first break coded as a space also records its kind: true here for LF, false
            // below for CR LF.
            if (stateUnknown) model.encodeStateBit(true);
        } else {
            put(10);
        }
        // charCount is already the index of next here, so lineStart points at the first character
        // of the new line.
        model.lineStart = w.charCount;
        return;
    }
    // CR followed by LF.
    if (model.lineEndState == 2) {
        // An LF file: the CR stays, and the LF comes next as a lone line feed.
        put(13);
        return;
    }
    // Taken before the read below raises charCount. After ten characters on the first line, both
    // LF and CR LF give a distance of 11.
    const int32_t distance = w.charCount - model.lineStart;
    // The pair is treated as one LF from here on: the read steps over the real LF, and the caller
    // stores 10 as the previous character and goes on with the new next.
    c = 10;
    next = readCharacter();
    if (const int32_t context = LineEndModel::context(p, next, distance); context >= 0) {
        const bool stateUnknown = model.lineEndState == 0;
        model.encodeDecision(context, 1);
        put(32);
        if (stateUnknown) model.encodeStateBit(false);
    } else {
        put(MARK_CRLF);
    }
    model.lineStart = w.charCount;
}

}  // namespace kelmo
