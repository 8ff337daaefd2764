// ResourceMonitor: the process-wide memory account, the exit line and the error exits.

#include "core/ResourceMonitor.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "core/Platform.h"

namespace kelmo {

namespace {
ResourceMonitor theMonitor;

void printExitLineAtExit() {
    ResourceMonitor::instance().printExitLine();
}
}  // namespace

ResourceMonitor& ResourceMonitor::instance() {
    return theMonitor;
}

void ResourceMonitor::charge(int64_t bytes) {
    raisePeak(current_.fetch_add(bytes, std::memory_order_relaxed) + bytes);
}

void ResourceMonitor::release(int64_t bytes) {
    raisePeak(current_.fetch_sub(bytes, std::memory_order_relaxed) - bytes);
}

void ResourceMonitor::raisePeak(int64_t now) {
    int64_t peak = peak_.load(std::memory_order_relaxed);
    while (now > peak && !peak_.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

void ResourceMonitor::start() {
    startTime_ = millisecondClock();
    std::atexit(printExitLineAtExit);
}

void ResourceMonitor::printExitLine() const {
    if (!exitLine_) return;
    std::printf("Time %1.2f sec, memory %lld bytes\n\n", (millisecondClock() - startTime_) / 1000.0,
                static_cast<long long>(peak()));
    std::fflush(stdout);
}

void exitWithError(const char* format, ...) {
    // What the run printed so far comes before the message.
    std::fflush(stdout);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::exit(1);
}

void reportSystemError(const char* name) {
    // Flushing may set errno itself; the message is about the error before it.
    const int error = errno;
    std::fflush(stdout);
    errno = error;
    std::perror(name);
}

void exitWithSystemError(const char* name) {
    reportSystemError(name);
    std::exit(1);
}

}  // namespace kelmo
