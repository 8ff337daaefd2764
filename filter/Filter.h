// Filter: the reversible transform a file passes before it is modelled, the kind detection that
// chooses it, and the encode-verify-code procedure of the compress direction.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "coder/ArithmeticCoder.h"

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

    // Codes the kind byte and the data of the open file of the given length (compress direction).
    void compressFile(std::FILE* input, int32_t length);

protected:
    ArithmeticCoder* coder;
    std::FILE* transformed = nullptr;
    int32_t consumed = 0;
};

// Without a coder: runs the kind detection on the named file (leaving the kind in
// state.fileKind and the text analysis in words) and returns nullptr.
// With a coder: detects the kind when a name is given, then builds the filter of state.fileKind.
std::unique_ptr<Filter> createFilter(const char* name, ArithmeticCoder* coder, CodingState& state,
                                     WordTransform& words);

}  // namespace kelmo
