// WordFilter: construction and the spooling of the transformed stream in the extract direction;
// the encoder lives in text/TextEncoder.cpp and the decoder in text/TextDecoder.cpp.

#include "filter/WordFilter.h"

#include "core/Platform.h"
#include "core/ResourceMonitor.h"
#include "filter/ProgressCounter.h"

namespace kelmo {

WordFilter::WordFilter(ArithmeticCoder* coder, WordTransform& words) : Filter(coder), words(words) {
    words.decoderState = 0;
}

WordFilter::~WordFilter() {
    words.decoderState = 0;
    if (spoolFile_ != nullptr) std::fclose(spoolFile_);
    transformed = nullptr;
}

void WordFilter::spoolStream() {
    if (spoolFile_ != nullptr) std::fclose(spoolFile_);
    spoolFile_ = createTemporaryFile();
    if (spoolFile_ == nullptr) exitWithSystemError("VOK tmpfile");
    uint32_t total = 0;
    for (int i = 0; i < 4; ++i) {
        const int byte = nextTransformedByte() & 0xFF;
        std::putc(byte, spoolFile_);
        total = (total << 8) | static_cast<uint32_t>(byte);
    }
    // The rest of the stream is copied as its total gives it (nothing for a total below 4); a
    // total beyond what a stream can have is copied no further, nor one that runs past the end
    // of the archive. The start reports all three.
    if (total >= 4 && total <= 0x7FFFFFFFu) {
        const int64_t rest = static_cast<int64_t>(total) - 4;
        for (int64_t i = 0; i < rest && !coder->pastEnd(); ++i) {
            std::putc(nextTransformedByte() & 0xFF, spoolFile_);
            printProgress(i);
        }
    }
    // A write that failed (a full temporary folder) is the system's fault, not the archive's.
    if (std::fflush(spoolFile_) != 0 || std::ferror(spoolFile_) != 0) {
        exitWithSystemError("temporary file of the text decoder");
    }
    std::rewind(spoolFile_);
    transformed = spoolFile_;
}

}  // namespace kelmo
