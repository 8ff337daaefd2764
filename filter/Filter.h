// Filter: the reversible transform a file passes before it is modelled, the kind detection that
// chooses it, and the encode-verify-code procedure of the compress direction.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "coder/ArithmeticCoder.h"
#include "model/CodingState.h"

namespace kelmo {

class WordTransform;

enum FileKind : int32_t { Default = 0, X86 = 1, BinaryText = 2, Text = 3 };

class Filter {
  public:
    explicit Filter(ArithmeticCoder* coder) : coder(coder) {}
    Filter(const Filter&) = delete;
    Filter& operator=(const Filter&) = delete;

    // Reads the length bytes of input and writes the transformed stream to `transformed`.
    virtual void encode(std::FILE* input, int32_t length) = 0;
    // Returns the next byte of the original file, taking input only from nextTransformedByte.
    virtual int decode() = 0;
    virtual ~Filter() = default;

    // The next transformed byte: from `transformed` when it is set (-1 at its end), otherwise
    // decoded from the coder.
    int nextTransformedByte();

    // Codes the kind byte and the data of the open file of the given length (compress
    // direction). The kind is state.fileKind; a kind other than 0 is first proved by encoding
    // into a temporary file and decoding it again, and a filter that fails the proof is skipped
    // and the file coded plainly as kind 0.
    void compressFile(std::FILE* input, int32_t length, CodingState& state);

  protected:
    ArithmeticCoder* coder;
    std::FILE* transformed = nullptr;
    int32_t consumed = 0;

  private:
    // Codes the kind byte 0 and then the length bytes of input unchanged.
    void compressPlain(std::FILE* input, int32_t length, CodingState& state);
};

// With a name: runs the kind detection on the named file and leaves the kind in state.fileKind
// (and the text analysis in words). Without a coder it then returns nullptr; with one it builds
// the filter of state.fileKind, where a value outside 1..3 gives the identity filter.
std::unique_ptr<Filter> createFilter(const char* name, ArithmeticCoder* coder, CodingState& state,
                                     WordTransform& words);

}  // namespace kelmo
