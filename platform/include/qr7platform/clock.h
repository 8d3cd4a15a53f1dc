// Time for everything that waits, ticks or stamps: one interface, a real and a virtual clock.
#pragma once
#include <atomic>
#include <cstdint>

namespace qr7 {

class Clock {
public:
    virtual ~Clock() = default;
    // Monotonic milliseconds; wraps at 2^32 like a Windows tick count.
    virtual uint32_t tickMs() = 0;
    // Wall-clock milliseconds since local midnight, 0 .. 86,399,999.
    virtual int64_t msSinceMidnight() = 0;
    virtual void sleepMs(uint32_t ms) = 0;
};

// The process's real clock.
Clock& systemClock();

// A clock that only moves when told to. sleepMs advances it, so single-threaded code that
// sleeps runs on virtual time; other threads see the new time at once. Thread-safe.
class VirtualClock : public Clock {
public:
    explicit VirtualClock(uint32_t startTick = 1000, int64_t startOfDayMs = 12 * 3600 * 1000)
        : now_(startTick), midnightOffset_(startOfDayMs - startTick) {}
    uint32_t tickMs() override { return static_cast<uint32_t>(now_.load()); }
    int64_t msSinceMidnight() override;
    void sleepMs(uint32_t ms) override { advance(ms); }
    void advance(uint32_t ms) { now_.fetch_add(ms); }
    // Places "now" at the given time of day without moving the tick.
    void setTimeOfDay(int64_t ms) { midnightOffset_.store(ms - now_.load()); }

private:
    std::atomic<int64_t> now_;
    std::atomic<int64_t> midnightOffset_;
};

} // namespace qr7
