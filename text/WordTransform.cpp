// WordTransform: construction and the dictionary folder beside the program.

#include "text/WordTransform.h"

#include <filesystem>

#include "core/Platform.h"

namespace kelmo {

WordTransform::WordTransform() : dictionaryDirectory(defaultDictionaryDirectory()) {}

std::string WordTransform::defaultDictionaryDirectory() {
    return dictionaryDirectoryFor(executablePath());
}

std::vector<std::string> WordTransform::dictionaryFoldersFor(const std::string& program) {
    // The folder ends at the last separator ("\" on Windows, which also takes "/").
    const size_t slash = program.find_last_of(pathSeparators);
    if (slash == std::string::npos) return {};
    const std::string folder = program.substr(0, slash + 1);
    std::vector<std::string> folders = {folder + "Lexomat/"};
    // An installed program: bin/kelmo finds share/kelmo/Lexomat/ next to bin/.
    if (fileSystemPath(folder).parent_path().filename() == "bin") {
        folders.push_back(folder + "../share/kelmo/Lexomat/");
    }
    return folders;
}

std::string WordTransform::dictionaryDirectoryFor(const std::string& program) {
    const std::vector<std::string> folders = dictionaryFoldersFor(program);
    if (folders.empty()) return std::string();
    std::error_code error;
    for (const std::string& folder : folders) {
        if (std::filesystem::is_directory(fileSystemPath(folder), error)) return folder;
    }
    return folders.front();
}

bool WordTransform::isShortDictionaryName(const std::string& name) {
    return name.compare(0, 10, "vok-short-") == 0;
}

}  // namespace kelmo
