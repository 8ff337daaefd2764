// The decode direction of WordFilter: restores the text from the transformed stream one token at
// a time (codewords, marks, literals, raw runs), with the held space that the line-end side
// stream may turn into a line break. Every length in the stream is checked before it is used.

#include <string>
#include <vector>

#include "filter/WordFilter.h"

namespace kelmo {

namespace {

// A name part must name a file inside the dictionary folder. It sits between "vok-" (or
// "vok-short-") and ".dic", so only a path separator (or a byte that ends the path early) can
// lead elsewhere; dots and every other byte are part of a valid file name.
bool isSafeNamePart(const std::string& part) {
    for (const char c : part) {
        if (c == '/' || c == '\0') return false;
    }
    return true;
}

// Widening to 32 bits before the shift keeps a first byte of 128 or more out of the sign bit of an
// int.
uint32_t bigEndian32(const uint8_t* bytes) {
    return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
           bytes[3];
}

}  // namespace

void WordFilter::reportCorruptStream() {
    std::fputs("File is corrupted!\n", stderr);
}

// Checks the stream and prepares the decoder. The layout is fixed header, optional dictionary
// fields, body, side stream, then a trailer holding the side stream's length. On success the file
// stands just behind the first body byte, which is already in currentByte; on failure decode ends
// the file without output.
bool WordFilter::startDecoder() {
    WordTransform& w = words;
    w.pendingChar = 0;
    w.charsetIndex = 0;
    w.nonTextCount = 0;
    w.lastCharRead = 0;
    w.outputFill = 0;
    w.outputRead = 0;
    w.heldSpace = false;

    if (std::fseek(transformed, 0, SEEK_END) != 0) {
        reportCorruptStream();
        return false;
    }
    const long realLength = std::ftell(transformed);
    std::rewind(transformed);
    uint8_t header[fixedHeaderSize];
    // A failed ftell gives -1 and is caught by the same comparison.
    if (realLength < fixedHeaderSize + trailerSize ||
        std::fread(header, 1, fixedHeaderSize, transformed) != fixedHeaderSize) {
        reportCorruptStream();
        return false;
    }
    const uint32_t total = bigEndian32(header);
    // The stored total must equal the real size, so a shortened or extended stream is refused
    // before any field is used.
    if (total < static_cast<uint32_t>(fixedHeaderSize + trailerSize) ||
        static_cast<long>(total) != realLength || (header[4] & 3) != 3) {
        reportCorruptStream();
        return false;
    }
    const int32_t streamLength = static_cast<int32_t>(total);

    // The preset of the mode, then every bit the header carries.
    w.transformMode = header[4] & 3;
    w.minPartialLength = MODE3_MIN_PARTIAL_LENGTH;
    // Options that the header does not carry keep their preset value.
    uint32_t options = MODE3_PRESET_OPTIONS;
    const struct {
        int byte, mask;
        uint32_t option;
    } carried[] = {
        {4, 0x80, OPTION_BIGRAM_CODES},      {4, 0x40, OPTION_DICTIONARY_WORDS},
        {4, 0x20, OPTION_LINE_END_MODEL},    {4, 0x10, OPTION_WORD_SURROROUNDING_MODELING},
        {4, 0x08, OPTION_PLAIN_TEXT},        {4, 0x04, OPTION_LINE_SPACE_SWAP},
        {5, 0x80, OPTION_RECORD_INTERLEAVE}, {5, 0x40, OPTION_NUCLEOTIDE_PACKING},
        {5, 0x20, OPTION_CASE_MARKS},        {5, 0x10, OPTION_UTF8_LATIN}};
    for (const auto& bit : carried) {
        if (header[bit.byte] & bit.mask) {
            options |= bit.option;
        } else {
            options &= ~bit.option;
        }
    }
    // This has to precede the field parsing: without dictionary words the stream is taken to hold
    // no dictionary fields, and the body starts right after the fixed header.
    if (options & OPTION_RECORD_INTERLEAVE) options &= ~OPTION_DICTIONARY_WORDS;
    if ((options & OPTION_PLAIN_TEXT) == 0) options &= ~OPTION_CASE_MARKS;
    w.options = options;

    // The dictionary fields must end before the trailer.
    const int32_t fieldsEnd = streamLength - trailerSize;
    int32_t position = fixedHeaderSize;
    std::string shortPart, mainPart;
    w.mainPartLength = 0;
    w.shortPartLength = 0;
    if (options & OPTION_DICTIONARY_WORDS) {
        // Reads one length byte and then that many name bytes, so "en" is 02 65 6E and moves
        // position by 3. The length is checked against the room left before the string is resized,
        // and position is advanced by hand to match the file.
        auto readPart = [&](std::string& part, int32_t& partLength) {
            if (position >= fieldsEnd) return false;
            const int32_t length = std::getc(transformed);
            ++position;
            if (length < 0 || length > fieldsEnd - position) return false;
            part.resize(static_cast<size_t>(length));
            if (length > 0 && std::fread(part.data(), 1, part.size(), transformed) != part.size()) {
                return false;
            }
            position += length;
            partLength = length;
            return isSafeNamePart(part);
        };
        const int charset = position < fieldsEnd ? std::getc(transformed) : -1;
        ++position;
        // The order of these tests is the order of the fields: character set, short part, main
        // part. Each reads from the file, so swapping them would change the parse.
        if (charset < 0 || charset > 5 || !readPart(shortPart, w.shortPartLength) ||
            !readPart(mainPart, w.mainPartLength)) {
            reportCorruptStream();
            return false;
        }
        w.charsetIndex = charset;
    }
    const int32_t headerEnd = position;

    // The dictionaries are loaded before the side stream is read, so the loader's report comes
    // first and the loaded tables do not depend on damage behind the body.
    const std::string mainPath = w.dictionaryDirectory + "vok-" + mainPart + ".dic";
    const std::string shortPath = w.dictionaryDirectory + "vok-short-" + shortPart + ".dic";
    // An empty part passes a null path for that dictionary.
    if (!w.loadDictionaries(w.mainPartLength > 0 ? mainPath.c_str() : nullptr,
                            w.shortPartLength > 0 ? shortPath.c_str() : nullptr, false)) {
        return false;
    }

    std::fseek(transformed, fieldsEnd, SEEK_SET);
    uint8_t trailer[trailerSize];
    if (std::fread(trailer, 1, trailerSize, transformed) != trailerSize) {
        reportCorruptStream();
        return false;
    }
    const uint32_t sideLength = bigEndian32(trailer);
    // This bound comes before the allocation, so the trailer cannot ask for more memory than the
    // file holds, and it keeps bodyLength from going negative.
    if (sideLength > static_cast<uint32_t>(fieldsEnd - headerEnd)) {
        reportCorruptStream();
        return false;
    }
    std::vector<uint8_t> side(sideLength);
    std::fseek(transformed, fieldsEnd - static_cast<long>(sideLength), SEEK_SET);
    if (sideLength > 0 && std::fread(side.data(), 1, side.size(), transformed) != side.size()) {
        reportCorruptStream();
        return false;
    }

    w.lineEnd.startFile();
    w.lineEnd.startDecoder(std::move(side));
    // A side stream of one to four bytes is too short for the five bytes read at the start, so it
    // is known to be damaged here and decode stops after one token.
    if (w.lineEnd.readPastEnd()) w.corrupted = true;
    w.bodyLength = fieldsEnd - static_cast<int32_t>(sideLength) - headerEnd;
    std::fseek(transformed, headerEnd, SEEK_SET);
    consumed += headerEnd + static_cast<int32_t>(sideLength) + trailerSize;

    w.restoredPrevious = 0;
    w.charCount = 0;
    w.bodyRead = 0;
    w.capitalNext = false;
    w.capitalRun = 0;
    w.wordBytesLength = 0;
    // The decoder counts positions from 0, one less than the encoder.
    w.lineEnd.lineStart = -1;
    startRawRuns();
    // The decoder works one byte ahead: each token starts with currentByte set and leaves the next
    // byte there, or -1 at the end of the body.
    w.currentByte = w.bodyLength > 0 ? nextBodyByte() : -1;
    return true;
}

// Returns one byte per call, or -1 at the end. Each token is decoded whole into outputBuffer and
// handed out before the next one starts. decoderState is 0 before the start, 1 while tokens remain
// and 2 once the file has ended.
int WordFilter::decode() {
    WordTransform& w = words;
    if (spoolPending_) {
        if (transformed == nullptr) spoolStream();
        spoolPending_ = false;
    }
    if (w.decoderState == 0) w.decoderState = startDecoder() ? 1 : 2;
    for (;;) {
        // Comes before the state test so that bytes of the last token are still returned after the
        // state has become 2.
        if (w.outputRead < w.outputFill) return w.outputBuffer[w.outputRead++];
        if (w.decoderState != 1) return -1;
        w.outputFill = 0;
        w.outputRead = 0;
        if (w.currentByte != -1) {
            if (w.rawCountdown >= 1) {
                decodeRawToken();
            } else {
                decodeTextToken();
            }
            if (w.corrupted) {
                // The file ends after the damaged token; a space still held is not text.
                w.heldSpace = false;
                w.decoderState = 2;
            }
            continue;
        }
        // A space at the very end has no following character to decide about, so it is written as
        // a plain space; the next pass of the loop returns it.
        if (w.heldSpace) {
            w.heldSpace = false;
            writeCommon(32);
        }
        w.decoderState = 2;
    }
}

int WordFilter::nextBodyByte() {
    WordTransform& w = words;
    // Stops at the end of the body, since the bytes behind it belong to the side stream and the
    // trailer.
    if (w.bodyRead >= w.bodyLength) return -1;
    ++w.bodyRead;
    return nextTransformedByte();
}

int WordFilter::toCapital(int c, int32_t pair) const {
    if (c >= 'a' && c <= 'z') return c - 32;
    // Position 0 means that the pair has no such letter, and the byte is returned unchanged.
    if (const int32_t p = words.lowerPosition[pair][c]; p > 0) return words.upperLetter[pair][p];
    return c;
}

void WordFilter::decodeTextToken() {
    WordTransform& w = words;
    int a = w.currentByte;
    const int32_t g = w.charsetIndex;
    if ((w.options & OPTION_DICTIONARY_WORDS) && w.isCodeByte[a]) {
        // Further codeword bytes are fetched through nextBodyByte, so a codeword cut off by the
        // end of the body cannot run into the side stream. Number 0 marks an invalid codeword.
        const int32_t number = w.readCodeword(a, [this] { return nextBodyByte(); });
        if (number == 0) {
            w.corrupted = true;
            return;
        }
        const int32_t length = w.wordLength[number];
        const uint8_t* text = w.wordAt(number);
        // Works on a copy because the capitals below change the bytes, while the dictionary's text
        // must stay as it is for later uses.
        for (int32_t i = 0; i < length; ++i) w.wordBytes[i] = text[i];
        w.wordBytesLength = length;
        if (w.capitalNext && length > 0) {
            w.wordBytes[0] = static_cast<uint8_t>(toCapital(w.wordBytes[0], 0));
            w.capitalNext = false;
        }
        // A codeword does not end the run, so capitals continue until a literal that is not a
        // letter.
        if (w.capitalRun) {
            for (int32_t i = 0; i < length; ++i)
                w.wordBytes[i] = static_cast<uint8_t>(toCapital(w.wordBytes[i], 0));
        }
        for (int32_t i = 0; i < length; ++i) {
            int b = w.wordBytes[i];
            // Dictionary words are spelled with pair 0, so capitals are set there first and each
            // letter is then moved to the same position in the file's pair. The upper-case table
            // is needed for letters that have just been capitalised.
            if (g > 0) {
                if (const int32_t p = w.lowerPosition[0][b]; p > 0) {
                    b = w.lowerLetter[g][p];
                } else if (const int32_t q = w.upperPosition[0][b]; q > 0) {
                    b = w.upperLetter[g][q];
                }
            }
            restoreCharacter(b);
        }
        w.currentByte = nextBodyByte();
        return;
    }
    if (w.needsEscape[a]) {
        switch (a) {
            case MARK_ESCAPE: {
                w.capitalNext = false;
                w.capitalRun = 0;
                const int b = nextBodyByte();
                // At the end of the body b is -1, which only writes out a held space.
                restoreCharacter(b);
                if (b >= 0 && isNonText(b)) w.rawCountdown = w.rawRunLength;
                w.currentByte = nextBodyByte();
                return;
            }
            case MARK_CRLF:
                restoreCharacter(13);
                // The CR is already written; the line feed goes on through the literal path below,
                // where it also ends a capital run.
                a = 10;
                break;
            case MARK_NO_SPACE_BEFORE:
                // The held space was added by the transform and is not part of the text.
                w.heldSpace = false;
                w.currentByte = nextBodyByte();
                return;
            case MARK_NO_SPACE_AFTER: {
                w.capitalNext = false;
                w.capitalRun = 0;
                int b = nextBodyByte();
                // Drops the one space that the transform put after the previous character.
                if (b == 32) b = nextBodyByte();
                w.currentByte = b;
                return;
            }
            case MARK_ALL_CAPITALS:
                w.capitalRun = 2;
                w.currentByte = nextBodyByte();
                return;
            case MARK_CAPITAL:
                w.capitalNext = true;
                w.capitalRun = 0;
                w.currentByte = nextBodyByte();
                return;
            default:
                break;
        }
    }
    // A literal character.
    if (w.capitalRun) {
        w.capitalRun = 1;
        // Literals are already in the file's own character set, so pair g is used here, not pair 0
        // as for codewords. A character that is not a letter ends the run and stays as it is.
        if ((a >= 'a' && a <= 'z') || w.lowerPosition[g][a] > 0) {
            a = toCapital(a, g);
        } else {
            w.capitalRun = 0;
        }
    } else if (w.capitalNext) {
        w.capitalNext = false;
        a = toCapital(a, g);
    }
    restoreCharacter(a);
    w.currentByte = nextBodyByte();
}

void WordFilter::decodeRawToken() {
    WordTransform& w = words;
    const int a = w.currentByte;
    countRawByte(a);
    // Raw bytes bypass marks, codewords and the held space.
    writeCommon(a);
    w.currentByte = nextBodyByte();
}

// Holds back each space until the next character is known, because the line-end context depends on
// both neighbours. The held space is then written as a space or a line break before c. A c of -1
// only flushes it.
void WordFilter::restoreCharacter(int c) {
    WordTransform& w = words;
    LineEndModel& model = w.lineEnd;
    bool wrote = false;
    int written = 0;
    if (w.heldSpace) {
        w.heldSpace = false;
        written = 32;
        if (w.options & OPTION_LINE_END_MODEL) {
            model.resetIfPending();
            // For previous 'e', a lower-case next letter and distance 42, the band is 8 and the
            // context is 87 + 10 + 640 = 737. A context of -1 consumes nothing from the side
            // stream.
            const int32_t context =
                LineEndModel::context(w.restoredPrevious, c, w.charCount - model.lineStart);
            if (context >= 0 && model.decodeDecision(context) == 1) {
                written = 10;
                // The line-end style is read once, at the first decoded break, and holds for the
                // rest of the file.
                if (model.lineEndState == 0) model.decodeStateBit();
                if (model.lineEndState == 1) writeCommon(13);
                // Set after any CR but before the line feed is written, so lineStart is the
                // position of the line feed itself, as for a literal one below.
                model.lineStart = w.charCount;
            }
            if (model.readPastEnd()) w.corrupted = true;
        }
        writeCommon(written);
        wrote = true;
    }
    if (c == 32) {
        // If nothing was held, restoredPrevious keeps the character before the space, which the
        // context needs. In a run of spaces it becomes the space or break just written.
        if (wrote) w.restoredPrevious = written;
        w.heldSpace = true;
        return;
    }
    if (c == 10) model.lineStart = w.charCount;
    w.restoredPrevious = c;
    if (c == -1) return;
    writeCommon(c);
}

void WordFilter::writeCommon(int x) {
    WordTransform& w = words;
    // After a line feed, a space is dropped and anything else gets a space in front: "\nab"
    // becomes "\n ab" and "\n ab" becomes "\nab". A dropped space counts in charCount and an
    // inserted one does not, so positions follow the transformed text, not the output.
    if ((w.options & OPTION_LINE_SPACE_SWAP) && w.lastCharRead == 10) {
        // The encoder inverted the presence of one space after each line feed.
        if (x == 32) {
            w.lastCharRead = 32;
            ++w.charCount;
            return;
        }
        emit(32);
    }
    // Splits a folded character again: 233 gives C3 A9. It still counts as one character in
    // charCount.
    if ((w.options & OPTION_UTF8_LATIN) && x > 127) {
        emit(0xC0 + x / 64);
        emit(0x80 + x % 64);
    } else {
        emit(x);
    }
    w.lastCharRead = x;
    ++w.charCount;
}

void WordFilter::emit(int byte) {
    WordTransform& w = words;
    // One token restores at most a word of 255 letters with a line break before it.
    if (w.outputFill < static_cast<int32_t>(w.outputBuffer.size())) {
        w.outputBuffer[w.outputFill++] = static_cast<uint8_t>(byte);
    }
}

}  // namespace kelmo
