// CommandLine: the arguments of a run (long options, level option, archive name, file names) and
// the usage texts.
#pragma once

#include <vector>

namespace kelmo {

struct CommandLine {
    enum class Action {
        Usage,    // no archive name: the classic usage text
        Help,     // --help, -h
        Version,  // --version
        Run,      // create the archive, or extract / compare its files
        List,     // --list: the stored files, from the header and the trailer only
        Test,     // --test: decode and verify every file, write nothing
    };
    Action action = Action::Run;
    char level = '4';
    const char* archiveName = nullptr;
    const char* targetFolder = nullptr;  // --to DIR: extract into DIR
    // --threads=N: 1 codes on one thread; 2 runs a compression's models on a second one. 0
    // (not given): two where the machine has two processors or more.
    int threads = 0;
    std::vector<const char*> fileNames;
};

// Reads the arguments. Long options ("--help", "-h", "--version", "--list", "--test",
// "--to DIR", "--threads=N") come first: no command line of the classic form starts with "--" or is
// "-h" alone, so none of them changes meaning. Then a first argument that begins with "-" is the
// level option; one that is not a digit, like an unknown long option, is reported and ends the run
// with status 1, as is a combination of long options that makes no sense.
CommandLine parseCommandLine(int argc, char** argv);

// The classic usage text, printed when no archive is named.
void printUsage();
// What --help prints: every form of the command line and what each really does.
void printHelp();
void printVersion();

}  // namespace kelmo
