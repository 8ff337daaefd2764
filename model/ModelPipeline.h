// ModelPipeline: runs the model set's front stage on a second thread during a compression, up
// to a few batches of bytes ahead of the coder, which runs the back stage. The coder queues the
// bytes it is given, codes them once the front has had them a while, and reads one record per
// coded bit; the archive is the same as with both stages on one thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "core/AlignedArray.h"
#include "model/CodingState.h"
#include "model/ModelRecord.h"
#include "model/ModelSet.h"

namespace kelmo {

class ModelPipeline {
  public:
    static constexpr int32_t batchBytes = 1024;
    static constexpr int32_t batchCount = 4;
    // Batches queued beyond the one being coded before the coder takes the next one.
    static constexpr int32_t lookahead = 2;
    // What the batches charge to the memory account at a memory unit: each holds its bytes,
    // their file kinds and room for the records of all its bits (smaller without sub-models).
    static constexpr int64_t bufferBytes(int32_t memoryUnit) {
        return batchCount *
               (2 * (batchBytes + 64) +
                (int64_t{8} * batchBytes * ModelSet::maxRecordBytesAt(memoryUnit) + 64));
    }

    // Starts the front thread and attaches a front coding state to models, which takes over the
    // back state's history ring (only the models read it); before the first bit is coded.
    // Throws std::system_error, with nothing changed, when no thread can be started.
    ModelPipeline(ModelSet& models, CodingState& back);
    // Stops the front thread, wherever it is.
    ~ModelPipeline();
    ModelPipeline(const ModelPipeline&) = delete;
    ModelPipeline& operator=(const ModelPipeline&) = delete;

    // Queues the next byte to code and the file kind it is coded under.
    void queue(int byte, int fileKind);
    // The next queued byte that the coder should code now, or -1. Without all, only bytes that
    // the front has had for lookahead batches; with all, every queued byte.
    int takeByte(bool all);
    // The record for the bit just coded; waits for the front if it is behind.
    RecordReader& nextRecord() {
        if (recordsLeft_ == 0) startReading();
        --recordsLeft_;
        return reader_;
    }

  private:
    struct Batch {
        AlignedArray<uint8_t> bytes;
        AlignedArray<uint8_t> kinds;
        AlignedArray<uint8_t> records;
        int32_t count = 0;
    };

    Batch& batch(uint64_t n) { return batches_[n % batchCount]; }
    void submit();
    void startReading();
    void runFront();
    void raise(std::atomic<uint64_t>& counter, uint64_t value);
    void waitBeyond(const std::atomic<uint64_t>& counter, uint64_t value);

    // What one thread writes often sits on cache lines apart from what the other reads.
    ModelSet& models_;
    int32_t maxRecordBytes_;
    Batch batches_[batchCount];
    alignas(64) CodingState front_;
    // Batches given to the front, and filled by it; each counter is written by one thread.
    alignas(64) std::atomic<uint64_t> submitted_{0};
    std::atomic<bool> stopping_{false};
    alignas(64) std::atomic<uint64_t> produced_{0};
    // The coder's side: the bytes queued in the batch not yet submitted, the batch and byte to
    // code next, the next batch whose records are read.
    alignas(64) int32_t queued_ = 0;
    uint64_t taken_ = 0;
    int32_t takenBytes_ = 0;
    uint64_t reading_ = 0;
    int64_t recordsLeft_ = 0;
    RecordReader reader_;
    // Where a waiting thread sleeps.
    alignas(64) std::mutex wakeLock_;
    std::condition_variable wake_;
    std::thread thread_;
};

}  // namespace kelmo
