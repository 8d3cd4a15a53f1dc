/*
 * Passes reports through a ring of fixed slots: Push copies bytes in at the write index, Pop
 * copies them out at the read index. The used and free counts move in opposite directions under
 * the mutex, so they add up to the slot count, and they, not the indices, tell a full ring from an
 * empty one.
 */
#include "link/InputQueue.h"

#include <cstring>

InputQueueInner::InputQueueInner()
{
    std::memset(ring_, 0, sizeof(ring_));
}

bool InputQueueInner::Push(int unitCount, int unitSize, const uint8_t* bytes)
{
    if (bytes == nullptr || unitCount < 0) unitCount = 0;
    if (unitCount > InputQueueEntry::kMaxUnits) unitCount = InputQueueEntry::kMaxUnits;
    if (unitSize < 1) unitSize = 1;
    if (unitSize > 2) unitSize = 2;

    std::lock_guard<std::mutex> guard(mutex_);
    // The reset and the storing of the empty entry share one lock, so a Pop cannot get in between.
    // With free_ back at 100, a count of 0 is not refused.
    if (unitCount == 0) {
        writeIndex_ = 0;
        readIndex_ = 0;
        used_ = 0;
        free_ = kEntries;
    }
    if (free_ <= 0) return false;
    InputQueueEntry& entry = ring_[writeIndex_];
    if (unitCount > 0) std::memcpy(entry.data, bytes, static_cast<std::size_t>(unitCount * unitSize));
    entry.unitCount = unitCount;
    entry.unitSize = unitSize;
    // Slot 99 is followed by slot 0.
    writeIndex_ = (writeIndex_ + 1) % kEntries;
    ++used_;
    --free_;
    return true;
}

bool InputQueueInner::Pop(int* unitCount, int* unitSize, uint8_t* bytes)
{
    std::lock_guard<std::mutex> guard(mutex_);
    if (used_ <= 0) return false;
    const InputQueueEntry& entry = ring_[readIndex_];
    if (unitCount != nullptr) *unitCount = entry.unitCount;
    if (unitSize != nullptr) *unitSize = entry.unitSize;
    if (bytes != nullptr && entry.unitCount > 0)
        std::memcpy(bytes, entry.data, static_cast<std::size_t>(entry.unitCount * entry.unitSize));
    readIndex_ = (readIndex_ + 1) % kEntries;
    --used_;
    ++free_;
    return true;
}

void InputQueueInner::Clear()
{
    Push(0, 1, nullptr);
}

int InputQueueInner::Used()
{
    std::lock_guard<std::mutex> guard(mutex_);
    return used_;
}

int InputQueueInner::Free()
{
    std::lock_guard<std::mutex> guard(mutex_);
    return free_;
}

InputQueue::InputQueue() : inner_(new InputQueueInner) {}

InputQueue::~InputQueue() = default;
