// OutputFiles: temporary names, the rename into place, and the removal of pending files at exit
// and on signals.

#include "app/OutputFiles.h"

#include <cerrno>
#include <csignal>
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
    volatile std::sig_atomic_t used = 0;
    int folder = currentFolder;
    char name[nameCapacity] = {};
};

Slot slots[slotCount];

void removePending() {
    for (Slot& slot : slots) {
        if (slot.used != 0) removeFileAt(slot.folder, slot.name);
        slot.used = 0;
    }
}

// Called when a signal (on Windows a console event) ends the run: removes the files only, with
// calls that are safe in a signal handler.
void removePendingOnSignal() {
    for (Slot& slot : slots) {
        if (slot.used != 0) removeFileAt(slot.folder, slot.name);
    }
}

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
    const size_t slash = target.find_last_of(pathSeparators);
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string leaf = target.substr(folder.size());
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    uint64_t seed = processIdentifier() * 1000003u +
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
    installTerminationCleanup(removePendingOnSignal);
}

PendingOutput createPendingOutput(int folder, const std::string& target, unsigned mode) {
    PendingOutput output;
    output.folder = folder;
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::string name = temporaryNameFor(target, attempt);
        const TerminationBlock block;
        const int slot = takeSlot(folder, name);
        if (slot < 0) {
            errno = ENAMETOOLONG;
            return output;
        }
        const int descriptor = createNewFileAt(folder, name, mode);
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
    const TerminationBlock block;
    const bool renamed = renameWithoutReplace(output.folder, output.temporaryName, target);
    const int error = errno;
    if (!renamed) removeFileAt(output.folder, output.temporaryName.c_str());
    releaseSlot(output.slot);
    output.slot = -1;
    errno = error;
    return renamed;
}

void abandonPendingOutput(PendingOutput& output) {
    const TerminationBlock block;
    if (output.slot >= 0) removeFileAt(output.folder, output.temporaryName.c_str());
    releaseSlot(output.slot);
    output.slot = -1;
}

}  // namespace kelmo
