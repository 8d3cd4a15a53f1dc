/*
 * Folds tick plus offset into one day; a remainder of -1 becomes 86,399,999.
 */
#include <qr7platform/clock.h>

namespace qr7 {

int64_t VirtualClock::msSinceMidnight()
{
    constexpr int64_t day = 24LL * 3600 * 1000;
    int64_t t = (now_.load() + midnightOffset_.load()) % day;
    return t < 0 ? t + day : t;
}

} // namespace qr7
