// WordTransform: all state of the text transform for one run: the option word, the charset
// tables and the dictionary, the code tables, the analysis results, the reader and decoder
// state, the line-end model and the decoder's corruption flag.
#pragma once

#include <cstdint>
#include <cstdio>

namespace kelmo {

class WordTransform {
public:
    // Option word of the transform (OPTION_ bits); set by the text analysis.
    uint32_t options = 0;

    // Called by the kind detection before analyzeText: presets the options and, the first time,
    // finds the dictionaries.
    void prepareTextAnalysis() {}

    // Analyses the open file; a result above 0 means the file is text.
    int32_t analyzeText(std::FILE* file) {
        (void)file;
        return 0;
    }
};

}  // namespace kelmo
