// CommandLine: option rules and the usage text.

#include "app/CommandLine.h"

#include <cstdio>

#include "core/ResourceMonitor.h"

namespace kelmo {

CommandLine parseCommandLine(int argc, char** argv) {
    CommandLine line;
    int next = 1;
    if (next < argc && argv[next][0] == '-') {
        char option = argv[next][1];
        if (static_cast<unsigned char>(option) < 32) option = ' ';
        if (option < '0' || option > '9') exitWithError("Bad option -%c (use -0 to -9)\n", option);
        line.level = option;
        ++next;
    }
    if (next < argc) line.archiveName = argv[next++];
    for (; next < argc; ++next) line.fileNames.push_back(argv[next]);
    return line;
}

void printUsage() {
    std::printf("kelmo " KELMO_VERSION
                " file compressor and archiver\n"
                "kelmo is free software under the MIT licence.\n"
                "\n"
                "To compress: kelmo [-option] archive files...  (archive will be created)\n"
                "Or (Windows): dir/b | kelmo archive  (file names read from input)\n"
                "To decompress/compare: kelmo archive [files...] (defaults to stored names)\n"
                "To view contents: more < archive\n"
                "\n"
                "Options are -0 (fast, 18MB) to -9 (slow, 4GB memory, best compr.), default: -4\n"
                "You can't add/extract single files.  Max total file size is 2GB\n");
}

}  // namespace kelmo
