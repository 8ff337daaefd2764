// WordFilter: the word replacing text transform. Its encode writes the transformed stream
// (header, body with codewords and marks, line-end side stream); its decode restores the file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "filter/Filter.h"
#include "text/WordTransform.h"

namespace kelmo {

class WordFilter : public Filter {
  public:
    WordFilter(ArithmeticCoder* coder, WordTransform& words);
    ~WordFilter() override;

    void encode(std::FILE* input, int32_t length) override;
    int decode() override;

    // Size of the stream header before the dictionary fields: total length and option bytes.
    static constexpr int32_t fixedHeaderSize = 6;
    // Size of the trailer that holds the side stream's length.
    static constexpr int32_t trailerSize = 4;

  protected:
    WordTransform& words;

  private:
    // ---- Encoder (TextEncoder.cpp) ----
    // The next input character after the line-space swap and the UTF-8 folding, -1 at the end.
    int readCharacter();
    void encodeBody();
    void handleRaw(int c);
    // The raw-run length and countdown at the start of a stream, the same in both directions.
    void startRawRuns();
    // The raw-run bookkeeping of one byte of a raw run, the same in both directions.
    void countRawByte(int c);
    void handleLetter(int c);
    // A space, line feed or CR LF pair under the line-end model; may take the LF of a pair.
    void handleWhitespace(int& c, int& next);
    // Writes the current word: its case mark, then a codeword, a partial codeword or letters.
    void codeWord();
    void writeLiteralLetters(const uint8_t* letters, int32_t count);
    void put(int byte) { std::putc(byte, transformed); }
    bool isNonText(int c) const;

    std::FILE* input_ = nullptr;
    int32_t inputLength_ = 0;
    int previousChar_ = 0;
    bool bodyAborted_ = false;

    // ---- Decoder (TextDecoder.cpp) ----
    // Copies the whole stream from the coder into spoolFile_ (extract direction).
    void spoolStream();
    // Reads and checks the header and trailer, loads the dictionaries; false ends the file.
    bool startDecoder();
    void reportCorruptStream();
    int nextBodyByte();
    void decodeTextToken();
    void decodeRawToken();
    // The output stage: resolves a held space (space or line break), then holds or writes c.
    void restoreCharacter(int c);
    // Writes x with the line-space swap undone and the UTF-8 folding reversed.
    void writeCommon(int x);
    void emit(int byte);
    int toCapital(int c, int32_t pair) const;

    std::FILE* spoolFile_ = nullptr;
    bool spoolPending_ = true;
};

}  // namespace kelmo
