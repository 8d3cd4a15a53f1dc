#include "SeatWatch.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/inotify.h>
#include <unistd.h>

namespace qr7vtouch {

std::string activeSessionOf(const std::string& seatFileText)
{
    std::istringstream in(seatFileText);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, 7, "ACTIVE=") == 0) return line.substr(7);
    }
    return {};
}

SeatWatch::~SeatWatch()
{
    if (fd_ >= 0) ::close(fd_);
}

bool SeatWatch::open(const std::string& seatFile, int* error)
{
    seatFile_ = seatFile;
    const std::size_t slash = seatFile.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : seatFile.substr(0, slash));
    fileName_ = slash == std::string::npos ? seatFile : seatFile.substr(slash + 1);
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
        if (error) *error = errno;
        return false;
    }
    if (inotify_add_watch(fd, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE) < 0) {
        if (error) *error = errno;
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

bool SeatWatch::drain()
{
    if (fd_ < 0) return false;
    bool seatFileChanged = false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* ev = reinterpret_cast<const inotify_event*>(buffer + at);
            // An overflowed queue may have lost the file's event: read it again anyway.
            if ((ev->mask & IN_Q_OVERFLOW) != 0 || (ev->len > 0 && fileName_ == ev->name)) seatFileChanged = true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        }
    }
    return seatFileChanged;
}

std::string SeatWatch::activeSession() const
{
    std::ifstream in(seatFile_);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return activeSessionOf(text.str());
}

} // namespace qr7vtouch
