#include <qr7platform/clock.h>

#include <windows.h>

namespace qr7 {
namespace {
class SystemClock : public Clock {
public:
    // The system tick count in milliseconds; it wraps after 49.7 days as the interface says.
    uint32_t tickMs() override { return static_cast<uint32_t>(GetTickCount64()); }

    int64_t msSinceMidnight() override
    {
        SYSTEMTIME t{};
        GetLocalTime(&t);
        return (static_cast<int64_t>(t.wHour) * 3600 + t.wMinute * 60 + t.wSecond) * 1000 + t.wMilliseconds;
    }

    void sleepMs(uint32_t ms) override { Sleep(ms); }
};
} // namespace

Clock& systemClock()
{
    static SystemClock clock;
    return clock;
}

} // namespace qr7
