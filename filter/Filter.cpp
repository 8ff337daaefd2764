// Filter: the shared plumbing of the filters: the transformed byte source, the encode-verify-
// code procedure and the construction of a file's filter.

#include "filter/Filter.h"

#include "core/Platform.h"
#include "core/ResourceMonitor.h"
#include "filter/IdentityFilter.h"
#include "filter/KindDetection.h"
#include "filter/ProgressCounter.h"
#include "filter/WordFilter.h"
#include "filter/X86Filter.h"
#include "text/WordTransform.h"

namespace kelmo {

namespace {
// The message after a successful trial, by kind; kind 0 has none.
const char* kindMessage(int32_t kind) {
    switch (kind) {
        case FileKind::X86:
            return "-> %d (x86) ";
        case FileKind::BinaryText:
            return "-> %d (binary+text) ";
        case FileKind::Text:
            return "-> %d (text) ";
        default:
            return nullptr;
    }
}
}  // namespace

int Filter::nextTransformedByte() {
    ++consumed;
    if (transformed != nullptr) return std::getc(transformed);
    return coder->decodeByte();
}

void Filter::compressPlain(std::FILE* input, int32_t length, CodingState& state) {
    state.fileKind = FileKind::Default;
    coder->encodeByte(FileKind::Default);
    for (int32_t i = 0; i < length; ++i) {
        printProgress(i);
        coder->encodeByte(std::getc(input));
    }
}

void Filter::compressFile(std::FILE* input, int32_t length, CodingState& state) {
    const int32_t kind = state.fileKind;
    if (kind == FileKind::Default) {
        compressPlain(input, length, state);
        return;
    }
    transformed = createTemporaryFile();
    if (transformed == nullptr) exitWithSystemError("tmpfile");
    encode(input, length);
    if (std::fflush(transformed) != 0 || std::ferror(transformed) != 0) {
        exitWithSystemError("temporary file");
    }
    const int32_t transformedLength = static_cast<int32_t>(std::ftell(transformed));
    std::rewind(transformed);
    std::rewind(input);

    // The trial: the filter must give back every byte of the file from the transformed stream
    // and take exactly the bytes that were written.
    bool failed = false;
    for (int32_t i = 0; i < length; ++i) {
        const int original = std::getc(input);
        const int decoded = decode();
        if (original != decoded) {
            std::printf("filter %d failed at %d: %d -> %d, skipping\n", kind, i, original, decoded);
            failed = true;
            break;
        }
    }
    if (!failed && consumed != transformedLength) {
        std::printf("filter %d reads %d/%d bytes, skipping\n", kind, consumed, transformedLength);
        failed = true;
    }

    if (failed) {
        std::rewind(input);
        compressPlain(input, length, state);
    } else {
        std::rewind(transformed);
        if (const char* message = kindMessage(kind)) std::printf(message, transformedLength);
        // The kind byte is coded with kind 0 set, so that the decoder, which learns the kind
        // only from this byte, models it alike.
        state.fileKind = FileKind::Default;
        coder->encodeByte(kind);
        state.fileKind = kind;
        for (int32_t i = 0; i < transformedLength; ++i) {
            printProgress(i);
            coder->encodeByte(std::getc(transformed));
        }
    }
    std::fclose(transformed);
    transformed = nullptr;
}

std::unique_ptr<Filter> createFilter(const char* name, ArithmeticCoder* coder, CodingState& state,
                                     WordTransform& words) {
    if (name != nullptr) state.fileKind = detectFileKind(name, words);
    if (coder == nullptr) return nullptr;
    switch (state.fileKind) {
        case FileKind::X86:
            return std::make_unique<X86Filter>(coder);
        case FileKind::BinaryText:
        case FileKind::Text:
            return std::make_unique<WordFilter>(coder, words);
        default:
            // Kind 0, or a damaged kind byte.
            return std::make_unique<IdentityFilter>(coder);
    }
}

}  // namespace kelmo
