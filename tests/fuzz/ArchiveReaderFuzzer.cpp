// Fuzz target: reads an archive as the extract direction does (level line, file table, then
// each file's kind byte and bytes from the coded body) with the level reduced to 0 or 1 and the
// decoded bytes capped, so that one execution stays small.

#include <cstdint>
#include <cstring>
#include <memory>

#include "FuzzSupport.h"
#include "app/ArchiveFormat.h"
#include "app/ExtractionTarget.h"
#include "coder/ArithmeticCoder.h"
#include "filter/Filter.h"
#include "model/CodingState.h"
#include "text/WordTransform.h"

namespace {

constexpr int64_t outputCap = 4096;

// The level digit of a well-formed level line, or -1 (the program calls this "not a kelmo file").
int levelOf(const char* line) {
    if (line == nullptr || std::strncmp(line, "kelmo -", 7) != 0) return -1;
    const char level = line[std::strlen(line) - 1];
    return level >= '0' && level <= '9' ? level - '0' : -1;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kelmo::fuzz::silenceStandardOutput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kelmo;
    std::FILE* archive = fuzz::fileWith(data, size);
    if (archive == nullptr) return 0;
    LineBuffer line;
    const int level = levelOf(readLine(archive, line));
    long tablePosition = std::ftell(archive);
    int c = 0;
    while (level >= 0 && (c = std::getc(archive)) != EOF && c != endOfHeaderByte) {
    }
    if (level < 0 || c == EOF) {
        std::fclose(archive);
        return 0;
    }
    {
        CodingState state;
        state.setLevel(level & 1);
        WordTransform words;
        words.dictionaryDirectory = fuzz::testDictionaryDirectory();
        ArithmeticCoder coder(CoderMode::Decompress, archive, state);
        long bodyPosition = std::ftell(archive);
        std::fseek(archive, tablePosition, SEEK_SET);
        int64_t total = 0;
        int64_t produced = 0;
        while (const char* text = readLine(archive, line)) {
            const TableLine entry = parseTableLine(text);
            total += entry.size;
            if (entry.size < 0 || entry.size > INT32_MAX || total < 0 || total > INT32_MAX) break;
            isUnsafeName(entry.name);
            tablePosition = std::ftell(archive);
            std::fseek(archive, bodyPosition, SEEK_SET);
            state.fileKind = FileKind::Default;
            state.fileKind = coder.decodeByte();
            std::unique_ptr<Filter> filter = createFilter(nullptr, &coder, state, words);
            // The program ends the run as incomplete once the body is used up.
            for (int64_t i = 0; i < entry.size && produced < outputCap; ++i, ++produced) {
                filter->decode();
                if (coder.pastEnd()) break;
            }
            if (produced >= outputCap || coder.pastEnd()) break;
            bodyPosition = std::ftell(archive);
            std::fseek(archive, tablePosition, SEEK_SET);
        }
    }
    std::fclose(archive);
    return 0;
}
