// Runs stopped by a signal: SIGINT and SIGTERM in the middle of compressing and of extracting,
// and SIGPIPE when the reader of the output goes away. The process ends by that signal, no file
// of the run is left (no archive, no temporary file, no part of an extracted file), and a rerun
// then succeeds.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/ArchiveTestSupport.h"

namespace kelmo::test {
namespace {

// About a second of coding at level 2, so that a signal finds the run in its middle.
std::string input() {
    std::string bytes = randomBytes(96 << 10, 7);
    bytes[0] = 'R';  // not taken for an executable
    return bytes;
}

// Starts kelmo in directory with the signals at their usual action, its standard output going
// to outFd (or nowhere when it is -1).
pid_t startKelmo(const std::vector<std::string>& args, const std::string& directory,
                 int outFd = -1) {
    std::vector<std::string> words = {KELMO_BINARY};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid != 0) return pid;
    const int nowhere = open("/dev/null", O_RDWR | O_CLOEXEC);
    dup2(nowhere, STDIN_FILENO);
    dup2(outFd >= 0 ? outFd : nowhere, STDOUT_FILENO);
    dup2(nowhere, STDERR_FILENO);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (const int number : {SIGINT, SIGTERM, SIGPIPE}) ::signal(number, SIG_DFL);
    if (chdir(directory.c_str()) != 0) _exit(127);
    execv(argv[0], argv.data());
    _exit(127);
}

bool isTemporary(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    return name[0] == '.' && name.find(".kelmo-") != std::string::npos;
}

// Waits until the run has made its temporary file in folder; false when it ended first.
bool temporaryAppears(pid_t pid, const std::string& folder) {
    for (int tries = 0; tries < 30000; ++tries) {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (isTemporary(entry.path())) return true;
        }
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// The signal that ended the process, or 0 when it exited.
int endingSignal(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

// Signals the run once it is under way, and tells how it ended.
int interrupted(pid_t pid, const std::string& folder, int signal) {
    if (!temporaryAppears(pid, folder)) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kill(pid, signal);
    return endingSignal(pid);
}

std::vector<std::string> filesBelow(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_directory()) {
            found.push_back(std::filesystem::relative(entry.path(), folder).string());
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

TEST(Signal, InterruptedRunsLeaveNothingAndARerunSucceedsSlow) {
    Workspace work;
    work.write("src/big.bin", input());
    const std::string source = work.folder("src");
    for (const int signal : {SIGINT, SIGTERM}) {
        EXPECT_EQ(
            interrupted(startKelmo({"-2", "../a.kelmo", "big.bin"}, source), work.path(), signal),
            signal)
            << strsignal(signal) << " while compressing";
        EXPECT_EQ(filesBelow(work.path()), std::vector<std::string>{"src/big.bin"})
            << strsignal(signal) << " while compressing";
    }
    ASSERT_EQ(endingSignal(startKelmo({"-2", "../a.kelmo", "big.bin"}, source)), 0);
    const std::string archive = work.read("a.kelmo");
    ASSERT_TRUE(hasTrailer(archive));

    const std::string target = work.folder("x");
    for (const int signal : {SIGINT, SIGTERM}) {
        EXPECT_EQ(interrupted(startKelmo({"../a.kelmo"}, target), target, signal), signal)
            << strsignal(signal) << " while extracting";
        EXPECT_EQ(filesBelow(target), std::vector<std::string>{})
            << strsignal(signal) << " while extracting";
        EXPECT_TRUE(work.read("a.kelmo") == archive);
    }
    ASSERT_EQ(endingSignal(startKelmo({"../a.kelmo"}, target)), 0);
    EXPECT_EQ(filesBelow(target), std::vector<std::string>{"big.bin"});
    EXPECT_TRUE(work.read("x/big.bin") == work.read("src/big.bin"));
}

TEST(Signal, ReaderOfTheOutputGoneSlow) {
    // As in "kelmo a.kelmo big.bin | head -c1": the output is read up to its first byte and the
    // pipe closed; the next write raises SIGPIPE.
    Workspace work;
    work.write("big.bin", input());
    int pipeEnds[2];
    // Neither end stays open in the program but its standard output.
    ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
    const pid_t pid = startKelmo({"-2", "a.kelmo", "big.bin"}, work.path(), pipeEnds[1]);
    close(pipeEnds[1]);
    char first = 0;
    EXPECT_EQ(read(pipeEnds[0], &first, 1), 1);
    close(pipeEnds[0]);
    EXPECT_EQ(endingSignal(pid), SIGPIPE);
    EXPECT_EQ(filesBelow(work.path()), std::vector<std::string>{"big.bin"});

    EXPECT_EQ(work.run({"-2", "a.kelmo", "big.bin"}).status, 0);
    EXPECT_TRUE(hasTrailer(work.read("a.kelmo")));
}

}  // namespace
}  // namespace kelmo::test
