// ResourceMonitor: the process-wide memory account and the run clock.
// Every large table charges its size here; the exit line reports the peak.
#pragma once

#include <atomic>
#include <cstdint>

namespace kelmo {

class ResourceMonitor {
  public:
    static ResourceMonitor& instance();

    // Charges bytes to the account (before the allocation is made) and raises the peak. A
    // compression's model tables may be created on the thread that runs ahead of the coder, so
    // the account is kept in atomic counters.
    void charge(int64_t bytes);
    void release(int64_t bytes);

    int64_t current() const { return current_.load(std::memory_order_relaxed); }
    int64_t peak() const { return peak_.load(std::memory_order_relaxed); }
    int64_t startTime() const { return startTime_; }

    // The number of bytes the run is about to code (0 until it is known): how densely the run
    // will touch its large tables, which decides how their memory is mapped.
    void expectInput(int64_t bytes) { expectedInput_ = bytes; }
    int64_t expectedInput() const { return expectedInput_; }

    // Starts the clock and registers the exit line; called once at the start of the program.
    void start();

    // Prints "Time ... sec, memory ... bytes" followed by an empty line.
    void printExitLine() const;
    // For the runs that only print a text (help, version, a listing): no exit line.
    void skipExitLine() { exitLine_ = false; }

    constexpr ResourceMonitor() = default;

  private:
    // The peak becomes the current figure when that is higher.
    void raisePeak(int64_t now);

    // 64 bits: at level 9 the tables together pass 2^31 bytes.
    std::atomic<int64_t> current_{0};
    std::atomic<int64_t> peak_{0};
    int64_t startTime_ = 0;
    int64_t expectedInput_ = 0;
    bool exitLine_ = true;
};

// Prints the formatted message on standard error and exits with status 1.
[[noreturn]] void exitWithError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Prints name, a colon, a blank and the system's text for the last error (as perror does),
// after what the run printed on standard output so far.
void reportSystemError(const char* name);

// reportSystemError, then exits with status 1.
[[noreturn]] void exitWithSystemError(const char* name);

}  // namespace kelmo
