/*
 * Implements the real clock on the system's timers: ticks come from the monotonic clock, so
 * setting the wall time doesn't disturb them, while time of day follows local time.
 */
#include <qr7platform/clock.h>

#include <cerrno>
#include <ctime>
#include <time.h>

namespace qr7 {
namespace {
class SystemClock : public Clock {
public:
    uint32_t tickMs() override
    {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        // The narrowing cast makes the tick wrap after about 49.7 days.
        return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                                     static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
    }

    int64_t msSinceMidnight() override
    {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        time_t secs = ts.tv_sec;
        tm local{};
        localtime_r(&secs, &local);
        return (static_cast<int64_t>(local.tm_hour) * 3600 + local.tm_min * 60 + local.tm_sec) * 1000 +
               ts.tv_nsec / 1000000;
    }

    void sleepMs(uint32_t ms) override
    {
        // nanosleep rejects a nanosecond part of a full second or more, hence the split: 1500 ms
        // becomes 1 s and 500,000,000 ns.
        timespec req{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
        // Resume after signals with what is left; stop on any other error instead of spinning.
        while (nanosleep(&req, &req) != 0 && errno == EINTR) {
        }
    }
};
} // namespace

Clock& systemClock()
{
    static SystemClock clock;
    return clock;
}

} // namespace qr7
