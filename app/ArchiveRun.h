// ArchiveRun: one run of the program: the command line, then creating an archive and coding its
// files, or extracting / comparing / verifying the files of an existing archive, or listing it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/ArchiveFormat.h"
#include "app/CommandLine.h"
#include "app/IntegrityTrailer.h"
#include "app/OutputFiles.h"
#include "coder/ArithmeticCoder.h"
#include "core/Numeric.h"
#include "filter/Filter.h"
#include "model/CodingState.h"
#include "text/WordTransform.h"

namespace kelmo {

class ContentChecksum;

// Runs the program with its command line; returns the exit status.
int runArchiver(int argc, char** argv);

// The state of one run. Members are built in the start-up order: the coding state with the
// run's random generator, the numeric tables, then the text transform.
class ArchiveRun {
  public:
    ArchiveRun();
    ~ArchiveRun();
    ArchiveRun(const ArchiveRun&) = delete;
    ArchiveRun& operator=(const ArchiveRun&) = delete;

    // Returns the exit status; errors end the process with status 1 instead.
    int run(int argc, char** argv);

  private:
    // What the header of an archive holds, read and checked before any file is coded.
    struct Header {
        char level = '4';
        long tableStart = 0;
        long bodyStart = 0;
        int32_t entries = 0;
        int64_t total = 0;
        uint64_t checksum = 0;  // of every byte before the body
    };

    // Writes the header of a new archive (level line, the sorted file table, 0x1A) into its
    // temporary file.
    void createArchive(const CommandLine& commandLine);
    // Collects the names of a new archive in the order given, leaving out those that cannot be
    // stored, and says so.
    std::vector<std::string> collectNames(const CommandLine& commandLine);
    // Reads the header back and codes (or decodes) every file of the table.
    void codeArchive(const CommandLine& commandLine);
    // Reads the level line and the table up to the 0x1A; a table line that no writer makes ends
    // the run as a damaged archive before anything is written.
    Header readHeader();
    // Finds and checks the trailer of an existing archive against its header.
    void readTrailer(const Header& header);
    int listArchive();
    void compressEntry(int32_t index, int32_t size);
    void decompressEntry(int32_t index, const std::string& name, int32_t size);
    void compareFile(Filter& filter, std::FILE* file, const std::string& name, int32_t size,
                     const FileRecord* record);
    void extractFile(Filter& filter, const std::string& name, int32_t size,
                     const FileRecord* record);
    void testFile(Filter& filter, const std::string& name, int32_t size, const FileRecord* record);
    // Decodes the rest of a file that is not written anywhere; the coder stays in step for the
    // files behind it.
    void discardFile(Filter& filter, int32_t size);
    // Decodes size bytes into checksum (when given), handing each to sink; returns false at the
    // first byte the filter cannot restore, after which it decodes no more of this file.
    template <class Sink>
    bool decodeFile(Filter& filter, int32_t size, ContentChecksum* checksum, Sink&& sink);
    // decodeFile for a file that must come out whole: false also when the text decoder reported
    // damage on the way.
    template <class Sink>
    bool restoreFile(Filter& filter, int32_t size, ContentChecksum& checksum, Sink&& sink);
    // True when the decoded bytes match the record (always without a trailer); otherwise the
    // damage is reported.
    bool verified(const std::string& name, ContentChecksum& checksum, const FileRecord* record,
                  const char* consequence);
    void finishArchive();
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
    CommandLine::Action action = CommandLine::Action::Run;
    const char* archiveName = nullptr;
    std::FILE* archive = nullptr;
    PendingOutput newArchive;  // the temporary file of an archive being made
    std::unique_ptr<ArithmeticCoder> coder;
    int64_t startTime = 0;
    int64_t total = 0;  // sum of the sizes in the file table so far
    long bodyPosition = 0;
    long tablePosition = 0;
    LineBuffer line;
    // The folder that extraction writes into and comparison reads from.
    int targetRoot = -1;
    // The permission bits of a file extracted from an archive without trailer.
    unsigned defaultMode = 0644;

    // Compress direction: where each table line's file is read from (its stored name may have
    // lost leading slashes), and what the trailer records of it.
    std::vector<std::string> sourcePaths;
    IntegrityTrailer newTrailer;
    // Decompress direction: the trailer found behind the body.
    TrailerLookup trailer;

    // Archive files that could not be restored, were found damaged, or names left out; the run
    // then ends with status 1.
    int32_t unrestoredFiles = 0;
    int32_t damagedFiles = 0;
    int32_t leftOutFiles = 0;
    bool damagedTrailer = false;
    // Files whose decoding stopped before their size, where the filter could not go on.
    int32_t filesCutShort = 0;
};

}  // namespace kelmo
