// PartialOutputs: removal at exit of files a failed run left half written.

#include "app/PartialOutputs.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace kelmo {

namespace {
// Exit handlers are process-wide, so is the list they work on. It is never destroyed, so that
// it is still there when the exit handler runs, whatever the order of static destruction.
std::vector<std::string>& pendingOutputs() {
    static auto* const outputs = new std::vector<std::string>;
    return *outputs;
}

void removePendingOutputs() {
    for (const std::string& path : pendingOutputs()) std::remove(path.c_str());
    pendingOutputs().clear();
}
}  // namespace

void startedOutput(const std::string& path) {
    static const bool registered = std::atexit(removePendingOutputs) == 0;
    (void)registered;
    pendingOutputs().push_back(path);
}

void finishedOutput(const std::string& path) {
    auto& outputs = pendingOutputs();
    outputs.erase(std::remove(outputs.begin(), outputs.end(), path), outputs.end());
}

}  // namespace kelmo
