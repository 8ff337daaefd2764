// Helpers of the end-to-end tests: readers for the archive header and the exit line. The scratch
// folder to run the program in, Workspace, comes with TestSupport.h.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace kelmo::test {

// The golden inputs and the archives recorded of them by earlier versions.
inline const std::string goldenFolder = std::string(KELMO_SOURCE_DIR) + "/tests/files/golden/";

// Bytes that no filter takes for an executable or a text.
std::string binary(size_t count, uint32_t seed);

// The archive with the first table line's size replaced by the text size.
std::string withFirstSize(const std::string& archive, const std::string& size);

// The header of an archive file (everything before the first 0x1A) and its table lines.
std::string archiveHeader(const std::string& archive);
std::vector<std::string> tableLines(const std::string& archive);

// The memory figure of the exit line that ends the output, or -1 when the output does not end
// with a well-formed exit line.
int64_t exitLineMemory(const std::string& out);

// The archive without its integrity trailer and the padding before it: the bytes that every
// version of the format writes alike. An archive without a sound trailer is returned whole.
std::string withoutTrailer(const std::string& archive);
// True when the archive ends in a trailer that checks out.
bool hasTrailer(const std::string& archive);

// Counts the occurrences of part in text.
int countOf(const std::string& text, const std::string& part);

}  // namespace kelmo::test
