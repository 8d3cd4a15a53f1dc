// A board end that stops taking output reports: a blocking packet socket whose send queue is
// full, so a write on the device end waits in the kernel the way a hidraw write to a USB board
// does. The test holds the other end: it drains it to let writes through again and sees the
// device end's close as end of file. Writes after the test's end is gone raise no SIGPIPE.
#pragma once
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace qr7test {

class BlockedWriteSocket {
public:
    // A filler packet is one byte long, so it cannot be taken for a report.
    static constexpr uint8_t kFiller = 0xEE;

    BlockedWriteSocket()
    {
        std::signal(SIGPIPE, SIG_IGN);
        int ends[2] = {-1, -1};
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return;
        deviceEnd_ = ends[0];
        boardEnd_ = ends[1];
        const int small = 4096;
        setsockopt(deviceEnd_, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        setsockopt(boardEnd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    }
    ~BlockedWriteSocket()
    {
        if (deviceEnd_ >= 0) close(deviceEnd_);
        if (boardEnd_ >= 0) close(boardEnd_);
    }
    BlockedWriteSocket(const BlockedWriteSocket&) = delete;
    BlockedWriteSocket& operator=(const BlockedWriteSocket&) = delete;

    bool ok() const { return deviceEnd_ >= 0 && boardEnd_ >= 0; }

    // Hands the device end over (the caller closes it); dup() keeps the test's own copy.
    int takeDeviceEnd()
    {
        const int fd = deviceEnd_;
        deviceEnd_ = -1;
        return fd;
    }
    int deviceEnd() const { return deviceEnd_; }

    // Fills the queue through `fd` (an end on the device side) until a further write would wait.
    static int fill(int fd)
    {
        const uint8_t filler = kFiller;
        int sent = 0;
        while (send(fd, &filler, 1, MSG_DONTWAIT) == 1) ++sent;
        return sent;
    }
    int fill() { return fill(deviceEnd_); }

    // The next packet that is not filler, waiting at most timeoutMs for it; empty on timeout.
    // *closed is set when the device side has closed every copy of its end.
    std::vector<uint8_t> nextReport(int timeoutMs, bool* closed = nullptr)
    {
        if (closed != nullptr) *closed = false;
        for (;;) {
            pollfd p = {boardEnd_, POLLIN, 0};
            if (poll(&p, 1, timeoutMs) <= 0) return {};
            uint8_t buf[512];
            const ssize_t n = recv(boardEnd_, buf, sizeof buf, MSG_DONTWAIT);
            if (n == 0) {
                if (closed != nullptr) *closed = true;
                return {};
            }
            if (n < 0) {
                if (errno == EAGAIN || errno == EINTR) continue;
                return {};
            }
            if (n == 1 && buf[0] == kFiller) continue;
            return std::vector<uint8_t>(buf, buf + n);
        }
    }

    // Takes everything queued now without waiting: writes go through again.
    void drain()
    {
        uint8_t buf[512];
        while (recv(boardEnd_, buf, sizeof buf, MSG_DONTWAIT) > 0) {
        }
    }

private:
    int deviceEnd_ = -1;
    int boardEnd_ = -1;
};

} // namespace qr7test
