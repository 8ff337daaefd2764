// CommandLine: option rules and the usage texts.

#include "app/CommandLine.h"

#include <cstdio>
#include <cstring>

#include "core/ResourceMonitor.h"

namespace kelmo {

namespace {

// Turns argv into a CommandLine in one pass from left to right: long options, then at most one
// level option, then the archive name, and what remains becomes file names. The loop records what
// it meets, and the tests after it settle precedence and conflicts, so the order of the long
// options does not matter to them. A refused argument ends the run through exitWithError, so a
// caller gets a result only for an accepted command line. The archive, folder and file name
// pointers point into argv, which must outlive the result. The usage, help and version texts are
// fixed and go to standard output.
constexpr char banner[] = "kelmo " KELMO_VERSION " file compressor and archiver\n";

// "--" counts as a prefix but "-h" must match whole. A bare "--" is therefore long as well,
// matches no option in the parser and is refused.
bool isLongOption(const char* argument) {
    return std::strncmp(argument, "--", 2) == 0 || std::strcmp(argument, "-h") == 0;
}

[[noreturn]] void badOption(char option) {
    // A lone "-" arrives here with its terminating zero as the option, which prints as a space.
    // The cast keeps bytes above 127 from looking negative, and so below 32, where char is signed.
    if (static_cast<unsigned char>(option) < 32) option = ' ';
    exitWithError("Bad option -%c (use -0 to -9)\n", option);
}

}  // namespace

CommandLine parseCommandLine(int argc, char** argv) {
    CommandLine line;
    int next = 1;
    bool help = false, version = false, list = false, test = false;
    // The first argument that is not a long option ends the loop for good: in "kelmo a --list" the
    // last word is taken as a file name.
    for (; next < argc && isLongOption(argv[next]); ++next) {
        const char* option = argv[next];
        if (std::strcmp(option, "--help") == 0 || std::strcmp(option, "-h") == 0) {
            help = true;
        } else if (std::strcmp(option, "--version") == 0) {
            version = true;
        } else if (std::strcmp(option, "--list") == 0) {
            list = true;
        } else if (std::strcmp(option, "--test") == 0) {
            test = true;
        } else if (std::strcmp(option, "--to") == 0) {
            if (next + 1 >= argc)
                exitWithError("Option --to needs a folder: kelmo --to DIR ARCHIVE\n");
            // The next argument is the folder whatever it looks like, and advancing here keeps the
            // loop from reading it as an option. A later --to replaces an earlier one.
            line.targetFolder = argv[++next];
        } else if (std::strncmp(option, "--to=", 5) == 0) {
            line.targetFolder = option + 5;
        } else if (std::strncmp(option, "--threads=", 10) == 0) {
            const char* count = option + 10;
            // An empty value fails on its first character, so the second is read only behind a 1
            // or 2. Requiring the end there refuses "--threads=12".
            if ((count[0] != '1' && count[0] != '2') || count[1] != '\0') {
                exitWithError("Option --threads takes 1 or 2: kelmo --threads=1 ARCHIVE ...\n");
            }
            line.threads = count[0] - '0';
        } else {
            // As for any option that is not a level digit: its second character is named.
            badOption(option[1]);
        }
    }
    // Decided before the conflict tests, so "--help --list --test" still prints the help, and help
    // wins over version.
    if (help || version) {
        line.action = help ? CommandLine::Action::Help : CommandLine::Action::Version;
        return line;
    }
    // Catches both "--to=" and an empty argument after "--to".
    if (line.targetFolder != nullptr && line.targetFolder[0] == '\0') {
        exitWithError("Option --to needs a folder: kelmo --to DIR ARCHIVE\n");
    }
    if (list && test) exitWithError("--list and --test cannot be combined\n");
    if ((list || test) && line.targetFolder != nullptr) {
        exitWithError("--%s writes nothing: it cannot be combined with --to\n",
                      list ? "list" : "test");
    }
    if (list || test) {
        const char* name = list ? "--list" : "--test";
        // The count is tested first, so argv[next] is read only when exactly one argument is left.
        // A leading "-" is refused too, which rules out "--list -4".
        if (argc - next != 1 || argv[next][0] == '-') {
            exitWithError("%s takes the archive name only: kelmo %s ARCHIVE\n", name, name);
        }
        line.action = list ? CommandLine::Action::List : CommandLine::Action::Test;
        line.archiveName = argv[next];
        return line;
    }

    if (next < argc && argv[next][0] == '-') {
        const char option = argv[next][1];
        // For a lone "-" the option is the terminating zero, which is out of range and refused as
        // well.
        if (option < '0' || option > '9') badOption(option);
        line.level = option;
        ++next;
    }
    // Only one level option is taken: in "-4 -5 x" the archive name is "-5" and "x" is a file
    // name.
    if (next < argc) {
        line.archiveName = argv[next++];
    } else {
        // Reached even when a level or --to was given, since neither means anything without an
        // archive.
        line.action = CommandLine::Action::Usage;
    }
    for (; next < argc; ++next) line.fileNames.push_back(argv[next]);
    return line;
}

void printUsage() {
    // The text is a format string whose one argument is the banner, so a percent sign added to it
    // must be doubled. The same holds for the help text.
    std::printf(
        "%s"
        "kelmo is free software under the MIT licence.\n"
        "\n"
        "To compress: kelmo [-option] archive files...  (archive will be created)\n"
        "Or (Windows): dir/b | kelmo archive  (file names read from input)\n"
        "To decompress/compare: kelmo archive [files...] (defaults to stored names)\n"
        "To view contents: more < archive\n"
        "\n"
        "Options are -0 (fast, 18MB) to -9 (slow, 4GB memory, best compr.), default: -4\n"
        "You can't add/extract single files.  Max total file size is 2GB\n",
        banner);
}

void printHelp() {
    std::printf(
        "%s"
        "\n"
        "Usage:\n"
        "  kelmo [-0..-9] ARCHIVE FILE...  create ARCHIVE from the files (level -4 by default)\n"
        "  kelmo [-0..-9] ARCHIVE          create ARCHIVE from the names on standard input,\n"
        "                                  one per line, up to an empty line\n"
        "  kelmo ARCHIVE                   extract every stored file into the current folder;\n"
        "                                  a file that exists is compared, never replaced\n"
        "  kelmo --to DIR ARCHIVE          extract (or compare) in DIR, created when missing\n"
        "  kelmo --list ARCHIVE            list the stored files without decoding them\n"
        "  kelmo --test ARCHIVE            decode every file and check its checksum;\n"
        "                                  writes nothing\n"
        "  kelmo --threads=1 ...           compress on one thread; by default, with two or\n"
        "                                  more processors, the models run partly on a\n"
        "                                  second one (the archive is the same)\n"
        "  kelmo --help, kelmo -h          this text\n"
        "  kelmo --version                 the version and the licence\n"
        "\n"
        "An archive is made once: when ARCHIVE exists, the names after it are ignored and\n"
        "every stored file is extracted or compared; single files cannot be added or extracted.\n"
        "Long options come before the level option and the archive name.\n"
        "Levels: -0 (fast, 18 MB) to -9 (slow, 3.1 GB); extraction needs the memory of the\n"
        "archive's level. The files of one archive must total less than 2 GB.\n"
        "Kept: the bytes, permission bits and modification time of each file, and a checksum\n"
        "that extraction verifies. Not kept: owners, symbolic links (the file a link points at\n"
        "is stored), empty folders. Names that are absolute or contain \"..\" are never\n"
        "extracted, and no path through a symbolic link is followed.\n",
        banner);
}

void printVersion() {
    // KELMO_VERSION is joined into the format string itself, so it must be a string literal and
    // must not hold a percent sign.
    std::printf("kelmo " KELMO_VERSION
                "\n"
                "kelmo is free software under the MIT licence; the dictionaries in Lexomat/ are\n"
                "under their own licences (see LICENSE).\n");
}

}  // namespace kelmo
