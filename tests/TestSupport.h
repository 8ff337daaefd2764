// Helpers shared by the tests: temporary folders, files, the built program and the test data.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kelmo::test {

struct ProgramResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the built kelmo with args in directory, feeding input on standard input. shellSetup runs
// in the same shell first (for example to set a limit with ulimit).
// With a timeout, a run that takes longer is killed (status -1), so that a hang fails the test
// instead of stalling it.
ProgramResult runKelmo(const std::vector<std::string>& args, const std::string& directory,
                       const std::string& input = std::string(),
                       const std::string& shellSetup = std::string(), int timeoutSeconds = 0);

// A fresh empty directory under the system's temporary directory, with a trailing "/".
std::string makeTempDir();

// s in single quotes for the shell, with every quote inside escaped.
std::string shellQuote(const std::string& s);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
bool fileExists(const std::string& path);

// Path of a file of the shared test data, or empty when that folder is absent.
std::string testdataPath(const std::string& name);

// A temporary file that holds bytes, positioned at its start; the caller closes it.
std::FILE* fileWith(const std::string& bytes);
// Everything in file, read from its start.
std::string contentsOf(std::FILE* file);

// Pseudo-random bytes, the same for the same seed.
std::string randomBytes(size_t count, uint32_t seed);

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

}  // namespace kelmo::test
