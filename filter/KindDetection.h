// Kind detection: chooses the filter of a file from its first bytes, its extension and, for a
// candidate of text, the text analysis.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/Platform.h"
#include "filter/Filter.h"
#include "text/WordTransform.h"

namespace kelmo {

// True when the extension (the name from its last "." on, folders included) is ".dbf", ".mdb"
// or ".tar" in any ASCII letter case: such files are never tried as text.
bool hasExcludedExtension(const char* name);

// The kind of the named file: 1 when it starts with "MZ"; otherwise 0 for an excluded extension;
// otherwise the text analysis decides: for a text 3 when it leaves OPTION_PLAIN_TEXT set, else 2;
// 0 for no text. A file that cannot be opened is kind 0. Analysis is the run's WordTransform, or
// a stand-in in tests.
template <class Analysis>
int32_t detectFileKind(const char* name, Analysis& words) {
    std::FILE* file = openFile(name, "rb");
    if (file == nullptr) return FileKind::Default;
    int32_t kind = FileKind::Default;
    const int first = std::getc(file);
    const int second = std::getc(file);
    if (first == 'M' && second == 'Z') {
        kind = FileKind::X86;
    } else if (!hasExcludedExtension(name)) {
        words.prepareTextAnalysis();
        if (words.analyzeText(file) > 0) {
            kind = (words.options & OPTION_PLAIN_TEXT) != 0 ? FileKind::Text : FileKind::BinaryText;
        }
    }
    std::fclose(file);
    return kind;
}

}  // namespace kelmo
