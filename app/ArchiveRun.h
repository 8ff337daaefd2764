// ArchiveRun: one run of the program: the command line, then creating an archive and coding its
// files, or extracting / comparing the files of an existing archive.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "app/ArchiveFormat.h"
#include "app/CommandLine.h"
#include "coder/ArithmeticCoder.h"
#include "core/Numeric.h"
#include "filter/Filter.h"
#include "model/CodingState.h"
#include "text/WordTransform.h"

namespace kelmo {

// Runs the program with its command line; returns the exit status.
int runArchiver(int argc, char** argv);

// The state of one run. Members are built in the start-up order: the coding state with the
// run's random generator, the numeric tables, then the text transform.
class ArchiveRun {
  public:
    ArchiveRun();
    ArchiveRun(const ArchiveRun&) = delete;
    ArchiveRun& operator=(const ArchiveRun&) = delete;

    // Returns the exit status; errors end the process with status 1 instead.
    int run(int argc, char** argv);

  private:
    // Writes the header of a new archive: level line, the sorted file table, 0x1A.
    void createArchive(const CommandLine& commandLine);
    // Reads the header back and codes (or decodes) every file of the table.
    void codeArchive(const CommandLine& commandLine);
    // The sum of the sizes in the file table that starts at tablePosition, as far as they are
    // valid; leaves the archive at tablePosition.
    int64_t tableTotal();
    void compressEntry(const std::string& name, int32_t size);
    void decompressEntry(const std::string& name, int32_t size);
    void compareFile(Filter& filter, std::FILE* file, int32_t size);
    void extractFile(Filter& filter, const std::string& name, int32_t size);
    void discardFile(Filter& filter, int32_t size);
    void printStatistics();

    // Seeks the archive, ending the run with the system's error when that fails (a failed seek
    // is also how a failed write of buffered bytes shows).
    void seekArchive(long offset, int origin);
    // Ends the run when a write to the archive has failed.
    void checkArchiveWrites();
    // Ends the run with status 1 once decoding has run past the end of the body: the archive
    // is cut short, and no byte decoded from then on is the file's.
    [[noreturn]] void endIncomplete();

    CodingState state;
    const NumericTables& numericTables;
    WordTransform words;

    CoderMode mode = CoderMode::Compress;
    const char* archiveName = nullptr;
    std::FILE* archive = nullptr;
    std::unique_ptr<ArithmeticCoder> coder;
    int64_t startTime = 0;
    int64_t total = 0;  // sum of the sizes in the file table so far
    long bodyPosition = 0;
    long tablePosition = 0;
    LineBuffer line;
    // Files of the archive that could not be restored; the run then ends with status 1.
    int32_t unrestoredFiles = 0;
    // Names that could not be stored in a new archive (reported and left out).
    int32_t leftOutFiles = 0;
};

}  // namespace kelmo
