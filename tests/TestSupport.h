// Helpers shared by the tests: temporary folders, files, the built program and the test data.
#pragma once

#include <cstdint>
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
ProgramResult runKelmo(const std::vector<std::string>& args, const std::string& directory,
                       const std::string& input = std::string(),
                       const std::string& shellSetup = std::string());

// A fresh empty directory under the system's temporary directory, with a trailing "/".
std::string makeTempDir();

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
bool fileExists(const std::string& path);

// Path of a file of the shared test data, or empty when that folder is absent.
std::string testdataPath(const std::string& name);

// Pseudo-random bytes, the same for the same seed.
std::string randomBytes(size_t count, uint32_t seed);

}  // namespace kelmo::test
