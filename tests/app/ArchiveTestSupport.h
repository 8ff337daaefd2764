// Helpers of the end-to-end tests: readers for the archive header and the exit line. The scratch
// folder to run the program in, Workspace, comes with TestSupport.h.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace kelmo::test {

// The header of an archive file (everything before the first 0x1A) and its table lines.
std::string archiveHeader(const std::string& archive);
std::vector<std::string> tableLines(const std::string& archive);

// The memory figure of the exit line that ends the output, or -1 when the output does not end
// with a well-formed exit line.
int64_t exitLineMemory(const std::string& out);

// Counts the occurrences of part in text.
int countOf(const std::string& text, const std::string& part);

}  // namespace kelmo::test
