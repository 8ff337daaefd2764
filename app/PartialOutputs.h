// PartialOutputs: the files a run is writing (the new archive, the file being extracted) that
// must not be left behind when the run ends with an error: the process removes them at exit
// unless the run marked them finished.
#pragma once

#include <string>

namespace kelmo {

// Registers path as being written; removed at exit unless finishedOutput(path) came first.
void startedOutput(const std::string& path);
void finishedOutput(const std::string& path);

}  // namespace kelmo
