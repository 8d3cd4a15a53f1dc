// WakeSignal on an eventfd.
#include <qr7platform/wake_signal.h>

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

namespace qr7 {

// Non-blocking, so clear() returns at once when the counter is already zero.
WakeSignal::WakeSignal() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeSignal::~WakeSignal()
{
    if (fd_ >= 0) close(fd_);
}

void WakeSignal::notify()
{
    if (fd_ < 0) return;
    // Writes add up in the counter, so several notifies before a wait end in one wake-up.
    const uint64_t one = 1;
    ssize_t r;
    do {
        r = write(fd_, &one, sizeof one);
    } while (r < 0 && errno == EINTR);
}

void WakeSignal::clear()
{
    if (fd_ < 0) return;
    uint64_t value = 0;
    ssize_t r;
    do {
        r = read(fd_, &value, sizeof value);
    } while (r < 0 && errno == EINTR);
}

bool WakeSignal::wait(int timeoutMs)
{
    // A negative timeout would make poll wait without limit.
    if (timeoutMs < 0) timeoutMs = 0;
    if (fd_ < 0) {
        // Without a descriptor the wait still takes its time: 1500 ms becomes 1 s and 500000000
        // ns.
        const timespec ts{timeoutMs / 1000, static_cast<long>(timeoutMs % 1000) * 1000000L};
        nanosleep(&ts, nullptr);
        return false;
    }
    pollfd p{fd_, POLLIN, 0};
    const int r = poll(&p, 1, timeoutMs);
    if (r > 0) {
        clear();
        return true;
    }
    return false;
}

} // namespace qr7
