// kelmo: the program's entry point. The arguments reach the run as UTF-8 on every system.

#include <string>
#include <vector>

#include "app/ArchiveRun.h"
#include "core/Platform.h"

int main(int argc, char** argv) {
    kelmo::useBinaryStandardStreams();
    // The run keeps pointers into the arguments, which live until it returns.
    std::vector<std::string> arguments = kelmo::commandLineArguments(argc, argv);
    std::vector<char*> pointers;
    for (std::string& argument : arguments) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    return kelmo::runArchiver(static_cast<int>(arguments.size()), pointers.data());
}
