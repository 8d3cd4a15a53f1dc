// The hand-over of input reports from the link worker to the GUI thread: a fixed ring of 100
// entries under one mutex. Nothing is allocated per report.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>

// One queued report: up to 256 units of 1 or 2 bytes.
struct InputQueueEntry {
    static constexpr int kMaxUnits = 256;
    static constexpr int kDataBytes = 512;
    uint8_t data[kDataBytes];
    int32_t unitCount;
    int32_t unitSize;
};

// The store. Each operation holds the mutex for its whole duration.
class InputQueueInner {
public:
    static constexpr int kEntries = 100;

    InputQueueInner();
    virtual ~InputQueueInner() = default;
    InputQueueInner(const InputQueueInner&) = delete;
    InputQueueInner& operator=(const InputQueueInner&) = delete;

    // Stores one entry; false when the queue is full (the entry is dropped). The count is
    // taken as 0 when bytes is null or the count is negative, as 256 above 256; the size is
    // brought into 1..2. A count of 0 first empties the queue.
    bool Push(int unitCount, int unitSize, const uint8_t* bytes);
    // Takes the oldest entry; false when empty. bytes needs room for 512 bytes. Any output
    // may be null when the caller does not want it.
    bool Pop(int* unitCount, int* unitSize, uint8_t* bytes);
    // Empties the queue and leaves one empty entry (count 0, size 1) as a marker.
    void Clear();

    int Used();
    int Free();

private:
    std::mutex mutex_;
    InputQueueEntry ring_[kEntries];
    int32_t writeIndex_ = 0;
    int32_t readIndex_ = 0;
    int32_t used_ = 0;
    int32_t free_ = kEntries;
};

class InputQueue {
public:
    InputQueue();
    virtual ~InputQueue();
    InputQueue(const InputQueue&) = delete;
    InputQueue& operator=(const InputQueue&) = delete;

    bool Push(int unitCount, int unitSize, const uint8_t* bytes) { return inner_->Push(unitCount, unitSize, bytes); }
    bool Pop(int* unitCount, int* unitSize, uint8_t* bytes) { return inner_->Pop(unitCount, unitSize, bytes); }
    void Clear() { inner_->Clear(); }
    int Used() { return inner_->Used(); }
    int Free() { return inner_->Free(); }

private:
    std::unique_ptr<InputQueueInner> inner_;
};
