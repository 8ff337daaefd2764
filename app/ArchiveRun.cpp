// ArchiveRun: the compress, extract and compare runs.

#include "app/ArchiveRun.h"

#include "app/PartialOutputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "app/ExtractionTarget.h"
#include "core/Platform.h"
#include "core/ResourceMonitor.h"
#include "filter/ProgressCounter.h"

namespace kelmo {

namespace {

[[noreturn]] void failWithSystemError(const char* name) {
    if (errno == 0) errno = EIO;
    exitWithSystemError(name);
}

// Ends the run after a failed write of an extracted file; the file is registered as a partial
// output, so the exit removes what was written of it.
[[noreturn]] void failExtraction(std::FILE* output, const std::string& name) {
    const int error = errno != 0 ? errno : EIO;
    if (output != nullptr) std::fclose(output);
    errno = error;
    failWithSystemError(name.c_str());
}

void reportError(const char* format, const char* name) {
    std::fflush(stdout);
    std::fprintf(stderr, format, name);
}

// A table line ends at a line feed and drops carriage returns, and the header ends at 0x1A, so
// a name holding one of them would not read back as it was written.
bool holdsLineBreakOrEnd(const std::string& name) {
    return name.find_first_of("\r\n\x1A") != std::string::npos;
}

int decimalDigits(int64_t value) {
    int digits = 1;
    for (; value >= 10; value /= 10) ++digits;
    return digits;
}

// Sizes and totals must stay below 2^31.
constexpr int64_t sizeLimit = INT32_MAX;

// A new archive is created only where no file exists: an existing one that merely could not be
// read is never replaced.
std::FILE* createArchiveFile(const char* name) {
    const int descriptor = open(name, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (descriptor < 0) return nullptr;
    std::FILE* file = fdopen(descriptor, "wb");
    if (file == nullptr) close(descriptor);
    return file;
}

}  // namespace

int runArchiver(int argc, char** argv) {
    ResourceMonitor::instance().start();
    const auto run = std::make_unique<ArchiveRun>();
    return run->run(argc, argv);
}

ArchiveRun::ArchiveRun() : numericTables(NumericTables::instance()) {}

int ArchiveRun::run(int argc, char** argv) {
    startTime = millisecondClock();
    if (argc < 2) {
        printUsage();
        return 0;
    }
    const CommandLine commandLine = parseCommandLine(argc, argv);
    if (commandLine.archiveName == nullptr) {
        printUsage();
        return 0;
    }
    archiveName = commandLine.archiveName;
    archive = std::fopen(archiveName, "rb");
    if (archive != nullptr) {
        mode = CoderMode::Decompress;
    } else {
        createArchive(commandLine);
        archive = std::fopen(archiveName, "r+b");
        mode = CoderMode::Compress;
    }
    codeArchive(commandLine);
    // Every file was stored or restored, or the run says which were not and fails.
    return unrestoredFiles == 0 && leftOutFiles == 0 ? 0 : 1;
}

void ArchiveRun::createArchive(const CommandLine& commandLine) {
    std::FILE* output = createArchiveFile(archiveName);
    if (output == nullptr) failWithSystemError(archiveName);
    // Until the run completes, a failure removes the new archive: a half-written one would
    // otherwise be taken for an archive to extract by the next run.
    startedOutput(archiveName);
    writeLevelLine(output, commandLine.level);

    std::vector<std::string> names;
    if (commandLine.fileNames.empty()) {
        std::printf("Enter names of files to compress, followed by blank line\n");
        std::fflush(stdout);
        LineBuffer input;
        for (const char* name; (name = readLine(stdin, input)) != nullptr && name[0] != '\0';) {
            names.emplace_back(name);
        }
    } else {
        names.assign(commandLine.fileNames.begin(), commandLine.fileNames.end());
    }

    // Files of one kind sit together, text first; equal keys keep the order given.
    std::multimap<int32_t, std::string> sorted;
    for (const std::string& name : names) {
        createFilter(name.c_str(), nullptr, state, words);
        const uint32_t kindAndOptions =
            (static_cast<uint32_t>(state.fileKind) << 18) + words.options;
        sorted.emplace(static_cast<int32_t>(0x40000000u - kindAndOptions), name);
    }
    names.clear();

    for (const auto& [key, name] : sorted) {
        if (holdsLineBreakOrEnd(name)) {
            reportError(
                "%s: a name with a line feed, carriage return or byte 0x1A cannot be stored, "
                "skipped\n",
                name.c_str());
            ++leftOutFiles;
            continue;
        }
        std::FILE* file = std::fopen(name.c_str(), "rb");
        if (file == nullptr) {
            reportSystemError(name.c_str());
            ++leftOutFiles;
            continue;
        }
        struct stat info;
        if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
            reportError("%s: not a regular file, skipped\n", name.c_str());
            std::fclose(file);
            ++leftOutFiles;
            continue;
        }
        std::fseek(file, 0, SEEK_END);
        const int64_t size = ftello(file);
        std::fclose(file);
        if (size >= 0 && size <= sizeLimit &&
            decimalDigits(size) + 1 + static_cast<int64_t>(name.size()) > maxLineLength) {
            reportError("%s: name too long to be stored, skipped\n", name.c_str());
            ++leftOutFiles;
            continue;
        }
        total += size;
        if (size < 0 || size > sizeLimit || total > sizeLimit) {
            std::fflush(stdout);
            std::fprintf(stderr, "File sizes must total less than 2 gigabytes\n");
            std::fprintf(output, "-1\tError: over 2 GB\r\n");
            // This archive stays, marked incomplete by its last table line.
            finishedOutput(archiveName);
            std::exit(1);
        }
        writeTableLine(output, size, name.c_str());
    }
    writeEndOfHeader(output);
    if (std::fflush(output) != 0 || std::ferror(output) != 0) failWithSystemError(archiveName);
    if (std::fclose(output) != 0) failWithSystemError(archiveName);
    total = 0;
}

void ArchiveRun::codeArchive(const CommandLine& commandLine) {
    if (archive == nullptr) failWithSystemError(archiveName);
    const char level = readLevelLine(archive, archiveName, line);
    state.setLevel(level - '0');
    tablePosition = std::ftell(archive);
    ResourceMonitor::instance().expectInput(tableTotal());
    if (mode == CoderMode::Decompress) {
        skipToBody(archive, archiveName);
    } else {
        seekArchive(0, SEEK_END);
    }
    coder = std::make_unique<ArithmeticCoder>(mode, archive, state);
    bodyPosition = std::ftell(archive);

    seekArchive(tablePosition, SEEK_SET);
    while (const char* text = readLine(archive, line)) {
        const TableLine entry = parseTableLine(text);
        const std::string name(entry.name);
        total += entry.size;
        std::printf("%ld\t%s", static_cast<long>(entry.size), name.c_str());
        std::printf(": ");
        if (entry.size < 0 || entry.size > sizeLimit || total < 0 || total > sizeLimit) break;
        tablePosition = std::ftell(archive);
        seekArchive(bodyPosition, SEEK_SET);
        if (mode == CoderMode::Compress) {
            compressEntry(name, static_cast<int32_t>(entry.size));
        } else {
            decompressEntry(name, static_cast<int32_t>(entry.size));
        }
        bodyPosition = std::ftell(archive);
        seekArchive(tablePosition, SEEK_SET);
    }

    seekArchive(bodyPosition, SEEK_SET);
    coder->flush();
    if (mode == CoderMode::Compress) {
        if (std::fflush(archive) != 0) failWithSystemError(archiveName);
        checkArchiveWrites();
    }
    if (mode == CoderMode::Decompress && !commandLine.fileNames.empty()) {
        std::printf("No more files to extract\n");
    }
    printStatistics();
    const bool closed = std::fclose(archive) == 0;
    archive = nullptr;
    if (!closed && mode == CoderMode::Compress) failWithSystemError(archiveName);
    finishedOutput(archiveName);
}

int64_t ArchiveRun::tableTotal() {
    int64_t sum = 0;
    while (const char* text = readLine(archive, line)) {
        const int64_t size = parseTableLine(text).size;
        if (size < 0 || size > sizeLimit || sum + size > sizeLimit) break;
        sum += size;
    }
    seekArchive(tablePosition, SEEK_SET);
    return sum;
}

void ArchiveRun::compressEntry(const std::string& name, int32_t size) {
    std::FILE* file = std::fopen(name.c_str(), "rb");
    if (file == nullptr) failWithSystemError(name.c_str());
    state.fileKind = FileKind::Default;
    std::unique_ptr<Filter> filter = createFilter(name.c_str(), coder.get(), state, words);
    filter->compressFile(file, size, state);
    // The last pass over the file read exactly size bytes unless a read failed or the file is
    // shorter than its table line says; the bytes coded for it are then not the file's.
    if (std::ferror(file) != 0) failWithSystemError(name.c_str());
    if (std::feof(file) != 0) {
        reportError("%s: file ended before its stored size\n", name.c_str());
        std::exit(1);
    }
    checkArchiveWrites();
    std::printf(" -> %4ld   \n", std::ftell(archive) - bodyPosition);
    filter.reset();
    std::fclose(file);
}

void ArchiveRun::decompressEntry(const std::string& name, int32_t size) {
    std::FILE* file = std::fopen(name.c_str(), "rb");
    // The kind byte is decoded with kind 0 set, as it was coded.
    state.fileKind = FileKind::Default;
    state.fileKind = coder->decodeByte();
    std::unique_ptr<Filter> filter = createFilter(nullptr, coder.get(), state, words);
    if (file != nullptr) {
        compareFile(*filter, file, size);
        std::fclose(file);
    } else if (isUnsafeName(name.c_str())) {
        // Nothing is written outside the current folder; the bytes are still decoded so that
        // the files behind this one come out right.
        reportError("%s: unsafe file name, skipped\n", name.c_str());
        discardFile(*filter, size);
        ++unrestoredFiles;
    } else {
        extractFile(*filter, name, size);
    }
}

void ArchiveRun::compareFile(Filter& filter, std::FILE* file, int32_t size) {
    bool differs = false;
    for (int32_t i = 0; i < size; ++i) {
        printProgress(i);
        const int fileByte = differs ? EOF : std::getc(file);
        const int archiveByte = filter.decode();
        if (coder->pastEnd()) endIncomplete();
        if (!differs && fileByte != archiveByte) {
            std::printf("differ at %d: file=%d archive=%d\n", i, fileByte, archiveByte);
            differs = true;
        }
    }
    if (differs) return;
    if (std::getc(file) != EOF) {
        std::printf("file is longer\n");
    } else {
        std::printf("identical  \n");
    }
}

void ArchiveRun::extractFile(Filter& filter, const std::string& name, int32_t size) {
    createParentFolders(name.c_str());
    std::FILE* output = createNewFile(name.c_str());
    if (output == nullptr) {
        // The run goes on with the other files but does not end as a success.
        reportSystemError(name.c_str());
        discardFile(filter, size);
        ++unrestoredFiles;
        return;
    }
    // Whatever ends the run before this file is complete (an exit anywhere below) removes it.
    startedOutput(name);
    // A filter that cannot restore its file (a damaged stream, a dictionary that is not
    // there) delivers -1 or raises the text decoder's corruption flag; such a file is not
    // left behind as if it were the original.
    const bool corruptedBefore = words.corrupted;
    bool restored = true;
    for (int32_t i = 0; i < size; ++i) {
        const int byte = filter.decode();
        // The rest of the file is not in the archive; the exit removes what was written.
        if (coder->pastEnd()) endIncomplete();
        if (byte < 0) restored = false;
        std::putc(byte, output);
        printProgress(i);
        if (i % progressInterval == 0 && std::ferror(output) != 0) failExtraction(output, name);
    }
    if (words.corrupted && !corruptedBefore) restored = false;
    if (std::fflush(output) != 0 || std::ferror(output) != 0) failExtraction(output, name);
    if (std::fclose(output) != 0) failExtraction(nullptr, name);
    finishedOutput(name);
    if (!restored) {
        std::remove(name.c_str());
        reportError("%s: cannot be restored from the archive, removed\n", name.c_str());
        std::printf("failed     \n");
        ++unrestoredFiles;
        return;
    }
    std::printf("extracted  \n");
}

void ArchiveRun::discardFile(Filter& filter, int32_t size) {
    for (int32_t i = 0; i < size; ++i) {
        printProgress(i);
        filter.decode();
        if (coder->pastEnd()) endIncomplete();
    }
    std::printf("skipped    \n");
}

void ArchiveRun::printStatistics() {
    seekArchive(0, SEEK_END);
    const long archiveSize = std::ftell(archive);
    if (mode == CoderMode::Compress) {
        std::printf("%ld -> %ld", static_cast<long>(total), archiveSize);
    } else {
        std::printf("%ld -> %ld", archiveSize, static_cast<long>(total));
    }
    const int64_t elapsed = millisecondClock() - startTime;
    if (archiveSize > 0 && total > 0 && elapsed > 0) {
        std::printf(" (%1.4f bpc) in %1.2f sec (%1.3f KB/sec)",
                    static_cast<double>(archiveSize) * 8.0 / static_cast<double>(total),
                    static_cast<double>(elapsed) / 1000.0,
                    static_cast<double>(total) * 0.001 * 1000.0 / static_cast<double>(elapsed));
    }
    std::printf("\n");
}

void ArchiveRun::seekArchive(long offset, int origin) {
    if (std::fseek(archive, offset, origin) != 0) failWithSystemError(archiveName);
}

void ArchiveRun::endIncomplete() {
    exitWithError("Archive %s is incomplete\n", archiveName);
}

void ArchiveRun::checkArchiveWrites() {
    if (std::ferror(archive) != 0) failWithSystemError(archiveName);
}

}  // namespace kelmo
