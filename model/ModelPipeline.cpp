// ModelPipeline: the front thread's loop and the hand-over of batches between the two threads.

#include "model/ModelPipeline.h"

#include <emmintrin.h>

#include <cassert>
#include <limits>

namespace kelmo {

ModelPipeline::ModelPipeline(ModelSet& models, CodingState& back)
    : models_(models), maxRecordBytes_(ModelSet::maxRecordBytesAt(back.memoryUnit)) {
    for (Batch& b : batches_) {
        b.bytes.create(batchBytes);
        b.kinds.create(batchBytes);
        b.records.create(8 * batchBytes * maxRecordBytes_);
    }
    // The thread waits for the first batch before it reads anything set up below.
    thread_ = std::thread([this] { runFront(); });
    // The back stage reads the last bytes from recentBytes; its state keeps one byte of ring
    // to write into.
    front_.compressionLevel = back.compressionLevel;
    front_.memoryUnit = back.memoryUnit;
    front_.historyBuffer = std::move(back.historyBuffer);
    front_.historyMask = back.historyMask;
    back.historyBuffer.create(64);
    back.historyMask = 0;
    models_.attachFront(front_);
}

ModelPipeline::~ModelPipeline() {
    // A count no batch reaches wakes the front thread wherever it waits; it then sees the stop.
    stopping_.store(true, std::memory_order_relaxed);
    raise(submitted_, std::numeric_limits<uint64_t>::max());
    thread_.join();
}

void ModelPipeline::queue(int byte, int fileKind) {
    Batch& b = batch(submitted_.load(std::memory_order_relaxed));
    b.bytes[queued_] = static_cast<uint8_t>(byte);
    b.kinds[queued_] = static_cast<uint8_t>(fileKind);
    if (++queued_ == batchBytes) submit();
}

void ModelPipeline::submit() {
    const uint64_t n = submitted_.load(std::memory_order_relaxed);
    batch(n).count = queued_;
    queued_ = 0;
    raise(submitted_, n + 1);
}

int ModelPipeline::takeByte(bool all) {
    if (all && queued_ > 0) submit();
    const uint64_t submitted = submitted_.load(std::memory_order_relaxed);
    const uint64_t codable = all ? submitted : submitted > lookahead ? submitted - lookahead : 0;
    if (taken_ >= codable) return -1;
    const Batch& b = batch(taken_);
    const int byte = b.bytes[takenBytes_];
    if (++takenBytes_ == b.count) {
        takenBytes_ = 0;
        ++taken_;
    }
    return byte;
}

void ModelPipeline::startReading() {
    const uint64_t n = reading_++;
    waitBeyond(produced_, n);
    const Batch& b = batch(n);
    reader_ = RecordReader(b.records.data());
    recordsLeft_ = 8 * static_cast<int64_t>(b.count);
}

void ModelPipeline::runFront() {
    for (uint64_t n = 0;; ++n) {
        waitBeyond(submitted_, n);
        if (stopping_.load(std::memory_order_relaxed)) return;
        Batch& b = batch(n);
        RecordWriter out(b.records.data());
        for (int32_t i = 0; i < b.count; ++i) {
            front_.fileKind = b.kinds[i];
            const int byte = b.bytes[i];
            models_.prefetchFollowing(byte, i + 1 < b.count ? b.bytes[i + 1] : -1);
            for (int k = 7; k >= 0; --k) {
                front_.advance((byte >> k) & 1);
                [[maybe_unused]] const uint8_t* const start = out.position();
                models_.predictFront(out);
                assert(out.position() - start <= maxRecordBytes_);
            }
        }
        raise(produced_, n + 1);
    }
}

// Sets a counter and wakes the other thread. The store is made under the lock that a sleeper
// holds from its last look at the counter until it sleeps, so no wake-up is lost. (std::atomic's
// own wait is not used: the MinGW build's libstdc++ lost wake-ups there, and a compression
// under Wine hung.)
void ModelPipeline::raise(std::atomic<uint64_t>& counter, uint64_t value) {
    {
        const std::lock_guard<std::mutex> lock(wakeLock_);
        counter.store(value, std::memory_order_release);
    }
    wake_.notify_all();
}

// Waits until counter is beyond value: a short spin, since the other thread is usually close
// behind, then asleep until the counter moves.
void ModelPipeline::waitBeyond(const std::atomic<uint64_t>& counter, uint64_t value) {
    for (int spin = 0; spin < 2000; ++spin) {
        if (counter.load(std::memory_order_acquire) > value) return;
        _mm_pause();
    }
    std::unique_lock<std::mutex> lock(wakeLock_);
    wake_.wait(lock, [&] { return counter.load(std::memory_order_acquire) > value; });
}

}  // namespace kelmo
