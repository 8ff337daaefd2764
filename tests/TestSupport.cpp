// Helpers shared by the tests.

#include "TestSupport.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kelmo::test {

// Runs the built program in a shell, with its input and both outputs in files of a scratch folder,
// and gives tests the folders, files and repeatable bytes to feed it. Paths and arguments reach
// the shell through shellQuote, which closes the quote, adds an escaped one and opens it again, so
// it's becomes 'it'\''s'. A Workspace takes its folder from makeTempDir, hands it to runKelmo as
// the working directory and removes it in its destructor.
std::string shellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

// shellSetup goes into the command unquoted, so it must end itself, as "ulimit -f 4;" does. If cd
// fails, the && keeps the program from starting and the status is that of cd.
ProgramResult runKelmo(const std::vector<std::string>& args, const std::string& directory,
                       const std::string& input, const std::string& shellSetup,
                       int timeoutSeconds) {
    const std::string base = makeTempDir();
    writeFile(base + "in", input);
    std::string command = shellSetup;
    command.append(" cd ").append(shellQuote(directory)).append(" && ");
    if (timeoutSeconds > 0) command += "timeout -s KILL " + std::to_string(timeoutSeconds) + " ";
    command.append(shellQuote(KELMO_BINARY));
    for (const std::string& a : args) command.append(" ").append(shellQuote(a));
    command += " <" + shellQuote(base + "in") + " >" + shellQuote(base + "out") + " 2>" +
               shellQuote(base + "err");
    const int raw = std::system(command.c_str());
    ProgramResult result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    // The shell reports a program killed by a signal as 128 + the signal.
    if (timeoutSeconds > 0 && result.status == 128 + 9) result.status = -1;
    result.out = readFile(base + "out");
    result.err = readFile(base + "err");
    std::system(("rm -rf " + shellQuote(base)).c_str());
    return result;
}

std::string makeTempDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp");
    pattern.append("/kelmo-test-XXXXXX");
    // mkdtemp overwrites the six X in place, so it needs a writable copy with its own terminating
    // zero.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) return std::string();
    std::string directory(buffer.data());
    directory.push_back('/');
    return directory;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

bool fileExists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

std::string testdataPath(const std::string& name) {
    const std::string path = std::string(KELMO_TESTDATA_DIR) + "/" + name;
    return fileExists(path) ? path : std::string();
}

std::FILE* fileWith(const std::string& bytes) {
    std::FILE* file = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::rewind(file);
    return file;
}

std::string contentsOf(std::FILE* file) {
    std::string bytes;
    std::rewind(file);
    // c is an int so that a 0xFF byte stays distinct from EOF.
    for (int c; (c = std::getc(file)) != EOF;) bytes.push_back(static_cast<char>(c));
    return bytes;
}

std::string randomBytes(size_t count, uint32_t seed) {
    std::string out(count, '\0');
    // Adding 1 gives seed 0 the state 1; the xorshift steps below would never leave a state of 0.
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < count; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = static_cast<char>(x >> 24);
    }
    return out;
}

Workspace::Workspace() : path_(makeTempDir()) {}

Workspace::~Workspace() {
    if (!path_.empty()) {
        const std::string quoted = shellQuote(path_);
        // The chmod comes first because rm cannot empty a folder whose permissions a test took
        // away.
        std::system(("chmod -R u+rwx " + quoted + "; rm -rf " + quoted).c_str());
    }
}

void Workspace::write(const std::string& name, const std::string& bytes) const {
    // For "a/b/f" this makes "a", then "a/b". The result of mkdir is ignored, so parents that
    // exist already do no harm.
    for (size_t slash = name.find('/'); slash != std::string::npos;
         slash = name.find('/', slash + 1)) {
        mkdir((path_ + name.substr(0, slash)).c_str(), 0777);
    }
    writeFile(path_ + name, bytes);
}

std::string Workspace::folder(const std::string& name) const {
    write(name + "/.keep", "");
    std::remove((path_ + name + "/.keep").c_str());
    return path_ + name + "/";
}

}  // namespace kelmo::test
