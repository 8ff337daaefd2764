// ArchiveRun: the compress, extract, compare, test and list runs.

#include "app/ArchiveRun.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <vector>

#include "app/ContentChecksum.h"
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

// Ends the run after a failed write of an extracted file; the file is pending, so the exit
// removes what was written of it.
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

// A name given to be stored, as it is written into the table before leading slashes go. On
// Windows "\" becomes "/" and a drive ("C:") is dropped, so that an archive made there is the
// one a POSIX system makes of the same relative names.
std::string portableName(const std::string& name) {
#ifdef _WIN32
    std::string portable = withForwardSlashes(name);
    const bool drive =
        portable.size() >= 2 && portable[1] == ':' &&
        ((portable[0] >= 'A' && portable[0] <= 'Z') || (portable[0] >= 'a' && portable[0] <= 'z'));
    return drive ? portable.substr(2) : portable;
#else
    return name;
#endif
}

// A table line as every writer makes it: the size in decimal digits, a TAB, a name, CR LF.
// Returns the size, or -1 for anything else.
int64_t checkedTableLine(const std::string& line) {
    const size_t length = line.size();
    if (length < 2 || line[length - 2] != '\r' || line[length - 1] != '\n') return -1;
    const std::string text = line.substr(0, length - 2);
    if (static_cast<int64_t>(text.size()) > maxLineLength) return -1;
    if (text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) return -1;
    size_t digits = 0;
    int64_t size = 0;
    for (; digits < text.size() && text[digits] >= '0' && text[digits] <= '9'; ++digits) {
        size = size * 10 + (text[digits] - '0');
        if (size > sizeLimit) return -1;
    }
    if (digits == 0 || digits + 1 >= text.size() || text[digits] != '\t') return -1;
    return size;
}

std::string formatTime(int64_t seconds) {
    std::tm parts;
    char text[32];
    if (!localTime(seconds, parts) ||
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts) == 0) {
        return "?";
    }
    return text;
}

}  // namespace

int runArchiver(int argc, char** argv) {
    ResourceMonitor::instance().start();
    const auto run = std::make_unique<ArchiveRun>();
    return run->run(argc, argv);
}

ArchiveRun::ArchiveRun() : numericTables(NumericTables::instance()) {}

ArchiveRun::~ArchiveRun() {
    if (targetRoot >= 0) closeDescriptor(targetRoot);
}

int ArchiveRun::run(int argc, char** argv) {
    startTime = millisecondClock();
    const CommandLine commandLine = parseCommandLine(argc, argv);
    action = commandLine.action;
    switch (action) {
        case CommandLine::Action::Usage:
            printUsage();
            return 0;
        case CommandLine::Action::Help:
            ResourceMonitor::instance().skipExitLine();
            printHelp();
            return 0;
        case CommandLine::Action::Version:
            ResourceMonitor::instance().skipExitLine();
            printVersion();
            return 0;
        default:
            break;
    }
    archiveName = commandLine.archiveName;
    installOutputCleanup();
    defaultMode = defaultPermissions();

    archive = openFile(archiveName, "rb");
    if (action == CommandLine::Action::List) {
        ResourceMonitor::instance().skipExitLine();
        if (archive == nullptr) failWithSystemError(archiveName);
        return listArchive();
    }
    if (archive != nullptr) {
        mode = CoderMode::Decompress;
        if (!commandLine.fileNames.empty()) {
            reportError(
                "%s exists: the names after it are ignored (an archive is never added to)\n",
                archiveName);
        }
        const char* folder = commandLine.targetFolder != nullptr ? commandLine.targetFolder : ".";
        if (commandLine.targetFolder != nullptr) {
            std::error_code error;
            std::filesystem::create_directories(fileSystemPath(folder), error);
        }
        targetRoot = openFolder(folder);
        if (targetRoot < 0) failWithSystemError(folder);
    } else {
        // An archive that exists but cannot be read is never replaced; and --to and --test only
        // read archives.
        const int openError = errno;
        if (nameExists(archiveName) || action == CommandLine::Action::Test ||
            commandLine.targetFolder != nullptr) {
            // A dangling link "exists" too: nothing is created through it.
            errno = openError == ENOENT && nameExists(archiveName) ? EEXIST : openError;
            failWithSystemError(archiveName);
        }
        createArchive(commandLine);
        // The header is read back from the file just written, through a descriptor of its own.
        const int descriptor = duplicateDescriptor(newArchive.descriptor);
        archive = descriptor >= 0 ? fdopen(descriptor, "r+b") : nullptr;
        if (archive == nullptr) failWithSystemError(archiveName);
        // The descriptors share one offset, which the header's writer left at the end.
        seekArchive(0, SEEK_SET);
        mode = CoderMode::Compress;
    }
    codeArchive(commandLine);
    if (action == CommandLine::Action::Test && trailer.state != TrailerState::Present &&
        !damagedTrailer) {
        reportError(
            "Archive %s has no checksums (it was made without an integrity trailer): "
            "its files were decoded but cannot be verified\n",
            archiveName);
        return 1;
    }
    // Every file was stored, restored or verified, or the run says which were not and fails.
    const bool complete =
        unrestoredFiles == 0 && damagedFiles == 0 && leftOutFiles == 0 && !damagedTrailer;
    return complete ? 0 : 1;
}

std::vector<std::string> ArchiveRun::collectNames(const CommandLine& commandLine) {
    std::vector<std::string> given;
    if (commandLine.fileNames.empty()) {
        std::printf("Enter names of files to compress, followed by blank line\n");
        std::fflush(stdout);
        LineBuffer input;
        for (const char* name; (name = readLine(stdin, input)) != nullptr && name[0] != '\0';) {
            given.emplace_back(name);
        }
    } else {
        given.assign(commandLine.fileNames.begin(), commandLine.fileNames.end());
    }
    std::vector<std::string> names;
    bool slashesReported = false;
    for (const std::string& name : given) {
        if (holdsLineBreakOrEnd(name)) {
            reportError(
                "%s: a name with a line feed, carriage return or byte 0x1A cannot be stored, "
                "skipped\n",
                name.c_str());
            ++leftOutFiles;
            continue;
        }
        const std::string portable = portableName(name);
        const size_t relative = portable.find_first_not_of('/');
        if (relative != 0 && relative != std::string::npos && !slashesReported) {
            reportError("%s: removing leading '/' from names\n", "kelmo");
            slashesReported = true;
        }
        if (relative != std::string::npos &&
            isUnsafeName(portable.c_str() + relative, NameRules::Posix)) {
            // Extraction takes a leading "\" for an absolute name, as Windows does.
            reportError(
                portable[relative] == '\\'
                    ? "%s: a name that starts with \"\\\" could never be extracted, skipped\n"
                    : "%s: a name with a \"..\" component could never be extracted, skipped\n",
                name.c_str());
            ++leftOutFiles;
            continue;
        }
        FileStatus info;
        const int descriptor = openForReadingAt(currentFolder, name, info);
        if (descriptor >= 0) {
            closeDescriptor(descriptor);
            if (info.mayBlock) {
                reportError("%s: not a regular file, skipped\n", name.c_str());
                ++leftOutFiles;
                continue;
            }
        }
        // A name that cannot be opened is reported when the table is written.
        names.push_back(name);
    }
    return names;
}

void ArchiveRun::createArchive(const CommandLine& commandLine) {
    newArchive = createPendingOutput(currentFolder, archiveName, 0666);
    if (newArchive.descriptor < 0) failWithSystemError(archiveName);
    const int descriptor = duplicateDescriptor(newArchive.descriptor);
    std::FILE* output = descriptor >= 0 ? fdopen(descriptor, "wb") : nullptr;
    if (output == nullptr) failWithSystemError(archiveName);
    writeLevelLine(output, commandLine.level);

    std::vector<std::string> names = collectNames(commandLine);
    if (!names.empty() &&
        !std::filesystem::is_directory(fileSystemPath(words.dictionaryDirectory))) {
        std::string folders;
        for (const std::string& folder : WordTransform::dictionaryFoldersFor(executablePath())) {
            folders += (folders.empty() ? "" : " and ") + folder;
        }
        reportError(
            "kelmo: no dictionary folder found (looked in %s): texts are coded "
            "without the word transform\n",
            folders.empty() ? "no folder: the program's path is unknown" : folders.c_str());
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

    for (const auto& [key, path] : sorted) {
        // The name without leading slashes ("/" alone is a folder, left out below).
        const std::string portable = portableName(path);
        const size_t relative = portable.find_first_not_of('/');
        const std::string stored = relative == std::string::npos ? "" : portable.substr(relative);
        std::FILE* file = openFile(path.c_str(), "rb");
        if (file == nullptr) {
            reportSystemError(path.c_str());
            ++leftOutFiles;
            continue;
        }
        FileStatus info;
        if (!fileStatus(fileno(file), info) || !info.regular) {
            reportError("%s: not a regular file, skipped\n", path.c_str());
            std::fclose(file);
            ++leftOutFiles;
            continue;
        }
        std::fseek(file, 0, SEEK_END);
        const int64_t size = ftello(file);
        std::fclose(file);
        if (size >= 0 && size <= sizeLimit &&
            decimalDigits(size) + 1 + static_cast<int64_t>(stored.size()) > maxLineLength) {
            reportError("%s: name too long to be stored, skipped\n", path.c_str());
            ++leftOutFiles;
            continue;
        }
        total += size;
        if (size < 0 || size > sizeLimit || total > sizeLimit) {
            // The archive begun is removed at exit, like that of every failed run.
            exitWithError("File sizes must total less than 2 gigabytes\n");
        }
        writeTableLine(output, size, stored.c_str());
        sourcePaths.push_back(path);
    }
    writeEndOfHeader(output);
    if (std::fflush(output) != 0 || std::ferror(output) != 0) failWithSystemError(archiveName);
    if (std::fclose(output) != 0) failWithSystemError(archiveName);
    total = 0;
}

ArchiveRun::Header ArchiveRun::readHeader() {
    Header header;
    header.level = readLevelLine(archive, archiveName, line);
    header.tableStart = std::ftell(archive);
    // The table is checked whole before a file is touched: its sizes place every file in the
    // body, so a damaged line makes every file behind it unreliable.
    std::string current;
    int32_t damagedLine = 0;
    for (int c; (c = std::getc(archive)) != endOfHeaderByte;) {
        if (c == EOF) {
            if (std::ferror(archive) != 0) failWithSystemError(archiveName);
            endIncomplete();
        }
        // A line longer than any writer makes is damaged however it goes on.
        if (current.size() <= static_cast<size_t>(maxLineLength) + 2) {
            current.push_back(static_cast<char>(c));
        }
        if (c != '\n') continue;
        ++header.entries;
        const int64_t size = checkedTableLine(current);
        if (size < 0 || header.total + size > sizeLimit) {
            if (damagedLine == 0) damagedLine = header.entries;
        } else {
            header.total += size;
        }
        current.clear();
    }
    // The 0x1A cut a line short.
    if (!current.empty() && damagedLine == 0) damagedLine = header.entries + 1;
    if (damagedLine != 0) {
        std::fflush(stdout);
        exitWithError("Archive %s: damaged table line %d\n", archiveName, damagedLine);
    }
    header.bodyStart = std::ftell(archive);

    ContentChecksum checksum;
    seekArchive(0, SEEK_SET);
    char block[4096];
    for (long left = header.bodyStart; left > 0;) {
        const size_t wanted = static_cast<size_t>(std::min<long>(left, sizeof block));
        if (std::fread(block, 1, wanted, archive) != wanted) failWithSystemError(archiveName);
        checksum.add(block, wanted);
        left -= static_cast<long>(wanted);
    }
    header.checksum = checksum.value();
    return header;
}

void ArchiveRun::readTrailer(const Header& header) {
    trailer = findTrailer(archive, header.bodyStart);
    if (trailer.state == TrailerState::Present) {
        if (trailer.trailer.headerChecksum != header.checksum) {
            exitWithError("Archive %s is damaged: its header does not match its checksum\n",
                          archiveName);
        }
        if (trailer.trailer.files.size() != static_cast<size_t>(header.entries)) {
            trailer.state = TrailerState::Damaged;
        }
    }
    if (trailer.state == TrailerState::Damaged) {
        reportError("Archive %s: trailer damaged: files cannot be verified\n", archiveName);
        damagedTrailer = true;
        trailer = TrailerLookup();
        seekArchive(0, SEEK_END);
        trailer.bodyEnd = std::ftell(archive);
    }
}

int ArchiveRun::listArchive() {
    const Header header = readHeader();
    readTrailer(header);
    const bool checked = trailer.state == TrailerState::Present;
    std::printf("Archive %s: level %c, %s\n", archiveName, header.level,
                checked ? "with checksums" : "without checksums");
    std::printf("%10s  %4s  %-19s  %s\n", "size", "mode", "modified", "name");
    seekArchive(header.tableStart, SEEK_SET);
    size_t index = 0;
    while (const char* text = readLine(archive, line)) {
        const TableLine entry = parseTableLine(text);
        if (checked) {
            const FileRecord& record = trailer.trailer.files[index];
            std::printf("%10ld  %04o  %-19s  %s\n", static_cast<long>(entry.size),
                        static_cast<unsigned>(record.mode & 0777u),
                        formatTime(record.modifiedSeconds).c_str(), entry.name);
        } else {
            std::printf("%10ld  %4s  %-19s  %s\n", static_cast<long>(entry.size), "-", "-",
                        entry.name);
        }
        ++index;
    }
    std::printf("%d file%s, %lld bytes\n", header.entries, header.entries == 1 ? "" : "s",
                static_cast<long long>(header.total));
    return damagedTrailer ? 1 : 0;
}

void ArchiveRun::codeArchive(const CommandLine& commandLine) {
    const Header header = readHeader();
    if (mode == CoderMode::Compress) newTrailer.headerChecksum = header.checksum;
    state.setLevel(header.level - '0');
    ResourceMonitor::instance().expectInput(header.total);
    if (mode == CoderMode::Decompress) readTrailer(header);
    seekArchive(header.bodyStart, SEEK_SET);
    coder = std::make_unique<ArithmeticCoder>(mode, archive, state);
    // A compression knows its bits before it codes them: with a second processor that the run
    // may use (or when --threads asks) the models' front stage runs ahead on a second thread.
    // Extraction learns each bit only by decoding it.
    const bool secondThread =
        commandLine.threads == 2 || (commandLine.threads == 0 && usableProcessors() >= 2);
    if (mode == CoderMode::Compress && secondThread) coder->predictor.runModelsAhead();
    // The decoder has taken its first four bytes; past the body it reads 255, as past the end
    // of an archive without trailer.
    if (mode == CoderMode::Decompress) coder->limitInput(trailer.bodyEnd - header.bodyStart - 4);
    bodyPosition = std::ftell(archive);

    seekArchive(header.tableStart, SEEK_SET);
    for (int32_t index = 0; const char* text = readLine(archive, line); ++index) {
        const TableLine entry = parseTableLine(text);
        const std::string name(entry.name);
        total += entry.size;
        std::printf("%ld\t%s", static_cast<long>(entry.size), name.c_str());
        std::printf(": ");
        tablePosition = std::ftell(archive);
        seekArchive(bodyPosition, SEEK_SET);
        if (mode == CoderMode::Compress) {
            compressEntry(index, static_cast<int32_t>(entry.size));
        } else {
            decompressEntry(index, name, static_cast<int32_t>(entry.size));
        }
        bodyPosition = std::ftell(archive);
        seekArchive(tablePosition, SEEK_SET);
    }

    seekArchive(bodyPosition, SEEK_SET);
    coder->flush();
    // A body decoded whole ends where its input ends. Otherwise more bytes follow the body than
    // the end of the file: a trailer that was cut or lost its footer, or bytes appended; the files
    // cannot be verified.
    if (mode == CoderMode::Decompress && trailer.state == TrailerState::Absent && !damagedTrailer &&
        filesCutShort == 0 && !coder->tookWholeInput()) {
        reportError("Archive %s: trailer damaged: files cannot be verified\n", archiveName);
        damagedTrailer = true;
    }
    if (mode == CoderMode::Decompress && !commandLine.fileNames.empty()) {
        std::printf("No more files to extract\n");
    }
    finishArchive();
}

void ArchiveRun::finishArchive() {
    if (mode == CoderMode::Compress) {
        const std::string trailerBytes = encodeTrailer(newTrailer);
        for (int i = 0; i < trailerPaddingSize; ++i) std::putc(0xFF, archive);
        std::fwrite(trailerBytes.data(), 1, trailerBytes.size(), archive);
        if (std::fflush(archive) != 0) failWithSystemError(archiveName);
        checkArchiveWrites();
        // On disk before it takes its name, so that a crash never leaves an empty archive.
        if (!syncFile(fileno(archive))) failWithSystemError(archiveName);
    }
    printStatistics();
    const bool closed = std::fclose(archive) == 0;
    archive = nullptr;
    if (mode == CoderMode::Compress) {
        if (!closed) failWithSystemError(archiveName);
        if (!commitPendingOutput(newArchive, archiveName)) failWithSystemError(archiveName);
        closeDescriptor(newArchive.descriptor);
    }
}

void ArchiveRun::compressEntry(int32_t index, int32_t size) {
    const std::string& path = sourcePaths[static_cast<size_t>(index)];
    FileStatus before;
    const int descriptor = openForReadingAt(currentFolder, path, before);
    std::FILE* file = descriptor >= 0 ? fdopen(descriptor, "rb") : nullptr;
    if (file == nullptr) failWithSystemError(path.c_str());

    // The checksum of the bytes that the table line stands for, read before they are coded.
    ContentChecksum checksum;
    std::vector<char> block(1 << 16);
    for (int64_t left = size; left > 0;) {
        const size_t wanted = static_cast<size_t>(std::min<int64_t>(left, block.size()));
        const size_t got = std::fread(block.data(), 1, wanted, file);
        checksum.add(block.data(), got);
        if (got < wanted) break;
        left -= static_cast<int64_t>(got);
    }
    std::rewind(file);
    FileRecord record;
    record.checksum = checksum.value();
    record.mode = before.permissions;
    record.modifiedSeconds = before.modifiedSeconds;
    record.modifiedNanoseconds = before.modifiedNanoseconds;
    newTrailer.files.push_back(record);

    state.fileKind = FileKind::Default;
    std::unique_ptr<Filter> filter = createFilter(path.c_str(), coder.get(), state, words);
    filter->compressFile(file, size, state);
    coder->codeQueuedBytes();
    // The last pass over the file read exactly size bytes unless a read failed or the file is
    // shorter than its table line says; the bytes coded for it are then not the file's.
    if (std::ferror(file) != 0) failWithSystemError(path.c_str());
    if (std::feof(file) != 0) {
        reportError("%s: file ended before its stored size\n", path.c_str());
        std::exit(1);
    }
    checkArchiveWrites();
    std::printf(" -> %4ld   \n", std::ftell(archive) - bodyPosition);
    // A file that grew or was rewritten meanwhile is stored as it was first read.
    FileStatus after;
    if (std::getc(file) != EOF || !fileStatus(fileno(file), after) || after.size != before.size ||
        after.modifiedSeconds != before.modifiedSeconds ||
        after.modifiedNanoseconds != before.modifiedNanoseconds) {
        reportError("%s: changed while being read; the archive holds it as it was first read\n",
                    path.c_str());
        ++leftOutFiles;
    }
    filter.reset();
    std::fclose(file);
}

void ArchiveRun::decompressEntry(int32_t index, const std::string& name, int32_t size) {
    // The kind byte is decoded with kind 0 set, as it was coded.
    state.fileKind = FileKind::Default;
    state.fileKind = coder->decodeByte();
    std::unique_ptr<Filter> filter = createFilter(nullptr, coder.get(), state, words);
    const FileRecord* record = trailer.state == TrailerState::Present
                                   ? &trailer.trailer.files[static_cast<size_t>(index)]
                                   : nullptr;
    if (action == CommandLine::Action::Test) {
        testFile(*filter, name, size, record);
        return;
    }
    FileStatus info;
    const int descriptor = openForReadingAt(targetRoot, withForwardSlashes(name), info);
    if (descriptor >= 0) {
        std::FILE* file = info.regular ? fdopen(descriptor, "rb") : nullptr;
        if (file == nullptr) {
            closeDescriptor(descriptor);
            reportError("%s: not a regular file, skipped\n", name.c_str());
            discardFile(*filter, size);
            ++unrestoredFiles;
            return;
        }
        compareFile(*filter, file, name, size, record);
        std::fclose(file);
    } else if (isUnsafeName(name.c_str())) {
        // Nothing is written outside the extraction folder; the bytes are still decoded so
        // that the files behind this one come out right.
        reportError("%s: unsafe file name, skipped\n", name.c_str());
        discardFile(*filter, size);
        ++unrestoredFiles;
    } else {
        extractFile(*filter, name, size, record);
    }
}

template <class Sink>
bool ArchiveRun::decodeFile(Filter& filter, int32_t size, ContentChecksum* checksum, Sink&& sink) {
    for (int32_t i = 0; i < size; ++i) {
        const int byte = filter.decode();
        // The rest of the file is not in the archive; the exit removes what was written.
        if (coder->pastEnd()) endIncomplete();
        // The filter cannot restore this file; its stream is taken whole, so the coder stays
        // in step for the files behind it.
        if (byte < 0) {
            ++filesCutShort;
            return false;
        }
        if (checksum != nullptr) checksum->add(byte);
        sink(i, byte);
    }
    return true;
}

template <class Sink>
bool ArchiveRun::restoreFile(Filter& filter, int32_t size, ContentChecksum& checksum, Sink&& sink) {
    const bool corruptedBefore = words.corrupted;
    const bool restored = decodeFile(filter, size, &checksum, sink);
    return restored && (corruptedBefore || !words.corrupted);
}

bool ArchiveRun::verified(const std::string& name, ContentChecksum& checksum,
                          const FileRecord* record, const char* consequence) {
    if (record == nullptr || checksum.value() == record->checksum) return true;
    std::fflush(stdout);
    std::fprintf(stderr, "%s: damaged in the archive (checksum mismatch)%s\n", name.c_str(),
                 consequence);
    ++damagedFiles;
    return false;
}

void ArchiveRun::compareFile(Filter& filter, std::FILE* file, const std::string& name, int32_t size,
                             const FileRecord* record) {
    ContentChecksum checksum;
    bool differs = false;
    int32_t differenceAt = 0;
    int fileByteThere = 0, archiveByteThere = 0;
    const bool restored = decodeFile(filter, size, &checksum, [&](int32_t i, int archiveByte) {
        const int fileByte = differs ? EOF : std::getc(file);
        if (!differs && fileByte != archiveByte) {
            differs = true;
            differenceAt = i;
            fileByteThere = fileByte;
            archiveByteThere = archiveByte;
            // With a checksum the difference is told once the entry is known to be sound.
            if (record == nullptr) {
                std::printf("differ at %d: file=%d archive=%d\n", i, fileByte, archiveByte);
            }
        }
        // Comparing prints the counter before the byte it counts.
        if (i + 1 < size) printProgress(i + 1);
    });
    if (!restored) {
        reportError("%s: cannot be restored from the archive\n", name.c_str());
        std::printf("failed     \n");
        ++unrestoredFiles;
        return;
    }
    if (!verified(name, checksum, record, "")) {
        std::printf("damaged    \n");
        return;
    }
    if (differs) {
        if (record != nullptr) {
            std::printf("differ at %d: file=%d archive=%d\n", differenceAt, fileByteThere,
                        archiveByteThere);
        }
        return;
    }
    if (std::getc(file) != EOF) {
        std::printf("file is longer\n");
    } else {
        std::printf("identical  \n");
    }
}

void ArchiveRun::extractFile(Filter& filter, const std::string& name, int32_t size,
                             const FileRecord* record) {
    TargetFolder target = openTargetFolder(targetRoot, name.c_str());
    if (target.outcome != TargetFolder::Outcome::Opened) {
        // The run goes on with the other files but does not end as a success.
        if (target.outcome == TargetFolder::Outcome::ThroughLink) {
            reportError("%s: the path passes through a symbolic link, skipped\n", name.c_str());
        } else {
            errno = target.error;
            reportSystemError(name.c_str());
        }
        discardFile(filter, size);
        ++unrestoredFiles;
        return;
    }
    PendingOutput pending = createPendingOutput(target.descriptor, target.leaf, 0600);
    std::FILE* output = pending.descriptor >= 0 ? fdopen(pending.descriptor, "wb") : nullptr;
    if (output == nullptr) {
        reportSystemError(name.c_str());
        abandonPendingOutput(pending);
        closeDescriptor(target.descriptor);
        discardFile(filter, size);
        ++unrestoredFiles;
        return;
    }
    // A filter that cannot restore its file (a damaged stream, a dictionary that is not
    // there) delivers -1 or raises the text decoder's corruption flag; such a file is not
    // left behind as if it were the original.
    ContentChecksum checksum;
    const bool restored = restoreFile(filter, size, checksum, [&](int32_t i, int byte) {
        std::putc(byte, output);
        printProgress(i);
        if (i % progressInterval == 0 && std::ferror(output) != 0) failExtraction(output, name);
    });
    if (std::fflush(output) != 0 || std::ferror(output) != 0) failExtraction(output, name);
    const bool sound = restored && verified(name, checksum, record, ", removed");
    if (sound) {
        setPermissions(fileno(output), record != nullptr ? record->mode & 0777u : defaultMode);
        if (record != nullptr) {
            setModificationTime(fileno(output), record->modifiedSeconds,
                                record->modifiedNanoseconds);
        }
    }
    if (std::fclose(output) != 0) failExtraction(nullptr, name);
    if (!sound) {
        abandonPendingOutput(pending);
        closeDescriptor(target.descriptor);
        if (!restored) {
            reportError("%s: cannot be restored from the archive, removed\n", name.c_str());
            std::printf("failed     \n");
            ++unrestoredFiles;
        } else {
            std::printf("damaged    \n");
        }
        return;
    }
    const bool committed = commitPendingOutput(pending, target.leaf);
    const int error = errno;
    closeDescriptor(target.descriptor);
    if (!committed) {
        // A file of that name appeared while this one was written; it is kept.
        errno = error;
        reportSystemError(name.c_str());
        std::printf("skipped    \n");
        ++unrestoredFiles;
        return;
    }
    std::printf("extracted  \n");
}

void ArchiveRun::testFile(Filter& filter, const std::string& name, int32_t size,
                          const FileRecord* record) {
    ContentChecksum checksum;
    const bool restored =
        restoreFile(filter, size, checksum, [](int32_t i, int) { printProgress(i); });
    if (!restored) {
        reportError("%s: cannot be restored from the archive\n", name.c_str());
        std::printf("failed     \n");
        ++unrestoredFiles;
    } else if (!verified(name, checksum, record, "")) {
        std::printf("damaged    \n");
    } else {
        std::printf(record != nullptr ? "verified   \n" : "decoded (no checksum)\n");
    }
}

void ArchiveRun::discardFile(Filter& filter, int32_t size) {
    // The counter before the byte it counts, as when comparing.
    decodeFile(filter, size, nullptr, [size](int32_t i, int) {
        if (i + 1 < size) printProgress(i + 1);
    });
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
