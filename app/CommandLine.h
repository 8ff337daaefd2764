// CommandLine: the arguments of a run (level option, archive name, file names) and the usage
// text.
#pragma once

#include <vector>

namespace kelmo {

struct CommandLine {
    char level = '4';
    const char* archiveName = nullptr;  // nullptr: print the usage text
    std::vector<const char*> fileNames;
};

// Reads the arguments. A first argument that begins with "-" is the level option; one that is
// not a digit is reported and ends the run with status 1.
CommandLine parseCommandLine(int argc, char** argv);

void printUsage();

}  // namespace kelmo
