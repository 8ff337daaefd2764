// WordTransform: construction and the dictionary folder beside the program.

#include "text/WordTransform.h"

#include <filesystem>

#include "core/Platform.h"

namespace kelmo {

WordTransform::WordTransform() : dictionaryDirectory(defaultDictionaryDirectory()) {}

std::string WordTransform::defaultDictionaryDirectory() {
    return dictionaryDirectoryFor(executablePath());
}

std::string WordTransform::dictionaryDirectoryFor(const std::string& program) {
    const size_t slash = program.find_last_of('/');
    if (slash == std::string::npos) return std::string();
    const std::string folder = program.substr(0, slash + 1);
    const std::string beside = folder + "Lexomat/";
    std::error_code error;
    if (!std::filesystem::is_directory(beside, error)) {
        // An installed program: bin/kelmo finds share/kelmo/Lexomat/ next to bin/.
        const std::filesystem::path binFolder = std::filesystem::path(folder).parent_path();
        if (binFolder.filename() == "bin") {
            const std::string installed = folder + "../share/kelmo/Lexomat/";
            if (std::filesystem::is_directory(installed, error)) return installed;
        }
    }
    return beside;
}

bool WordTransform::isShortDictionaryName(const std::string& name) {
    return name.compare(0, 10, "vok-short-") == 0;
}

}  // namespace kelmo
