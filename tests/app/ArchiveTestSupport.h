// Helpers of the end-to-end tests: a scratch folder to run the program in, and readers for the
// archive header and the exit line.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace kelmo::test {

// A fresh folder that holds the files of one test and is removed afterwards.
class Workspace {
  public:
    Workspace();
    ~Workspace();
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + name; }

    // Writes a file below the folder, creating its parent folders.
    void write(const std::string& name, const std::string& bytes) const;
    std::string read(const std::string& name) const { return readFile(path_ + name); }
    bool exists(const std::string& name) const { return fileExists(path_ + name); }
    // A sub-folder, created when missing; with a trailing "/".
    std::string folder(const std::string& name) const;

    ProgramResult run(const std::vector<std::string>& args, const std::string& input = "",
                      const std::string& shellSetup = "") const {
        return runKelmo(args, path_, input, shellSetup);
    }

  private:
    std::string path_;
};

// The header of an archive file (everything before the first 0x1A) and its table lines.
std::string archiveHeader(const std::string& archive);
std::vector<std::string> tableLines(const std::string& archive);

// The memory figure of the exit line that ends the output, or -1 when the output does not end
// with a well-formed exit line.
int64_t exitLineMemory(const std::string& out);

// Counts the occurrences of part in text.
int countOf(const std::string& text, const std::string& part);

}  // namespace kelmo::test
