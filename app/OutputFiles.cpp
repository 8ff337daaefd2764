// OutputFiles: temporary names, the rename into place, and the removal of pending files at exit
// and on signals.

#include "app/OutputFiles.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/Platform.h"

namespace kelmo {

namespace {

// The registry is what the signal handler reads, so it is plain storage that needs no
// allocation: a fixed set of slots, each marked used only once its name is complete. A run has
// at most two outputs pending at once.
constexpr int slotCount = 4;
constexpr size_t nameCapacity = 4096;

struct Slot {
    volatile sig_atomic_t used = 0;
    int folder = AT_FDCWD;
    char name[nameCapacity] = {};
};

Slot slots[slotCount];

constexpr int cleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ};

void removePending() {
    for (Slot& slot : slots) {
        if (slot.used != 0) unlinkat(slot.folder, slot.name, 0);
        slot.used = 0;
    }
}

// Only async-signal-safe calls: unlinkat, then the signal's usual action, which ends the process
// with the status that the signal gives.
void onSignal(int signal) {
    for (Slot& slot : slots) {
        if (slot.used != 0) unlinkat(slot.folder, slot.name, 0);
    }
    struct sigaction usual = {};
    usual.sa_handler = SIG_DFL;
    sigemptyset(&usual.sa_mask);
    sigaction(signal, &usual, nullptr);
    raise(signal);
}

// Blocks the cleanup signals while a name is registered and its file created (or renamed and
// forgotten), so that a signal never removes a file that is not the run's.
class SignalBlock {
  public:
    SignalBlock() {
        sigset_t set;
        sigemptyset(&set);
        for (const int signal : cleanupSignals) sigaddset(&set, signal);
        sigprocmask(SIG_BLOCK, &set, &previous_);
    }
    ~SignalBlock() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    SignalBlock(const SignalBlock&) = delete;
    SignalBlock& operator=(const SignalBlock&) = delete;

  private:
    sigset_t previous_;
};

int takeSlot(int folder, const std::string& name) {
    if (name.size() >= nameCapacity) return -1;
    for (int i = 0; i < slotCount; ++i) {
        if (slots[i].used != 0) continue;
        slots[i].folder = folder;
        std::memcpy(slots[i].name, name.c_str(), name.size() + 1);
        slots[i].used = 1;
        return i;
    }
    return -1;
}

void releaseSlot(int slot) {
    if (slot >= 0) slots[slot].used = 0;
}

// "dir/.name.kelmo-XXXXXX" for "dir/name": the same folder, hidden, naming its target. A long
// last component is cut so that the temporary name stays within the system's limit.
std::string temporaryNameFor(const std::string& target, unsigned attempt) {
    const size_t slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string leaf = target.substr(folder.size());
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    uint64_t seed = static_cast<uint64_t>(getpid()) * 1000003u +
                    static_cast<uint64_t>(millisecondClock()) * 7919u + attempt * 104729u +
                    reinterpret_cast<uintptr_t>(&attempt);
    std::string suffix = ".kelmo-";
    for (int i = 0; i < 6; ++i) {
        suffix.push_back(digits[seed % 36]);
        seed = seed / 36 + seed * 6364136223846793005u;
    }
    return folder + "." + leaf.substr(0, 200) + suffix;
}

}  // namespace

void installOutputCleanup() {
    static const bool registered = std::atexit(removePending) == 0;
    (void)registered;
    for (const int signal : cleanupSignals) {
        struct sigaction current = {};
        sigaction(signal, nullptr, &current);
        // A signal the caller chose to ignore (nohup, a shell's trap) stays ignored.
        if (current.sa_handler == SIG_IGN) continue;
        struct sigaction handler = {};
        handler.sa_handler = onSignal;
        sigemptyset(&handler.sa_mask);
        for (const int other : cleanupSignals) sigaddset(&handler.sa_mask, other);
        sigaction(signal, &handler, nullptr);
    }
}

PendingOutput createPendingOutput(int folder, const std::string& target, unsigned mode) {
    PendingOutput output;
    output.folder = folder;
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::string name = temporaryNameFor(target, attempt);
        const SignalBlock block;
        const int slot = takeSlot(folder, name);
        if (slot < 0) {
            errno = ENAMETOOLONG;
            return output;
        }
        const int descriptor =
            openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (descriptor >= 0) {
            output.temporaryName = name;
            output.descriptor = descriptor;
            output.slot = slot;
            return output;
        }
        const int error = errno;
        releaseSlot(slot);
        errno = error;
        if (error != EEXIST) return output;
    }
    return output;
}

bool commitPendingOutput(PendingOutput& output, const std::string& target) {
    const SignalBlock block;
    int result = renameat2(output.folder, output.temporaryName.c_str(), output.folder,
                           target.c_str(), RENAME_NOREPLACE);
    if (result != 0 && (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)) {
        // A file system without the no-replace rename: a hard link cannot replace either.
        result =
            linkat(output.folder, output.temporaryName.c_str(), output.folder, target.c_str(), 0);
        if (result == 0) unlinkat(output.folder, output.temporaryName.c_str(), 0);
    }
    const int error = errno;
    if (result != 0) unlinkat(output.folder, output.temporaryName.c_str(), 0);
    releaseSlot(output.slot);
    output.slot = -1;
    errno = error;
    return result == 0;
}

void abandonPendingOutput(PendingOutput& output) {
    const SignalBlock block;
    if (output.slot >= 0) unlinkat(output.folder, output.temporaryName.c_str(), 0);
    releaseSlot(output.slot);
    output.slot = -1;
}

}  // namespace kelmo
