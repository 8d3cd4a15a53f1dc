#include "UhidDevice.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace qr7vtouch {

UhidDevice::~UhidDevice() { destroy(); }

bool UhidDevice::create(const std::string& uhidPath, const UhidIdentity& identity, int* error, const char** step)
{
    destroy();
    const int fd = ::open(uhidPath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = errno;
        if (step) *step = "open";
        return false;
    }
    uhid_event ev;
    std::memset(&ev, 0, sizeof ev);
    ev.type = UHID_CREATE2;
    std::strncpy(reinterpret_cast<char*>(ev.u.create2.name), identity.name.c_str(), sizeof ev.u.create2.name - 1);
    std::strncpy(reinterpret_cast<char*>(ev.u.create2.phys), identity.phys.c_str(), sizeof ev.u.create2.phys - 1);
    std::strncpy(reinterpret_cast<char*>(ev.u.create2.uniq), identity.uniq.c_str(), sizeof ev.u.create2.uniq - 1);
    const std::size_t size = std::min<std::size_t>(identity.descriptorSize, sizeof ev.u.create2.rd_data);
    std::memcpy(ev.u.create2.rd_data, identity.descriptor, size);
    ev.u.create2.rd_size = static_cast<__u16>(size);
    ev.u.create2.bus = identity.bus;
    ev.u.create2.vendor = identity.vendor;
    ev.u.create2.product = identity.product;
    fd_ = fd;
    if (!writeEvent(ev)) {
        if (error) *error = errno;
        if (step) *step = "create";
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    return true;
}

void UhidDevice::destroy()
{
    // Makes repeated calls harmless, as when the destructor follows an explicit destroy.
    if (fd_ < 0) return;
    uhid_event ev;
    std::memset(&ev, 0, sizeof ev);
    ev.type = UHID_DESTROY;
    (void)writeEvent(ev);
    ::close(fd_);
    fd_ = -1;
}

bool UhidDevice::readEvent(uhid_event* ev)
{
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    for (;;) {
        const ssize_t n = ::read(fd_, ev, sizeof *ev);
        // A signal only restarts the read; an empty queue on the non-blocking descriptor ends it
        // with false and EAGAIN.
        if (n < 0 && errno == EINTR) continue;
        // The kernel hands over whole events; a short one is not one.
        return n >= static_cast<ssize_t>(sizeof ev->type);
    }
}

bool UhidDevice::writeEvent(const uhid_event& ev)
{
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    for (;;) {
        const ssize_t n = ::write(fd_, &ev, sizeof ev);
        if (n < 0 && errno == EINTR) continue;
        // A partial write counts as failure, since an event is only meaningful whole.
        return n == static_cast<ssize_t>(sizeof ev);
    }
}

bool UhidDevice::sendInput(const uint8_t* data, std::size_t length)
{
    uhid_event ev;
    std::memset(&ev, 0, sizeof ev);
    ev.type = UHID_INPUT2;
    // Data beyond the event's buffer is cut off, and the size sent is the shortened one.
    length = std::min<std::size_t>(length, sizeof ev.u.input2.data);
    std::memcpy(ev.u.input2.data, data, length);
    ev.u.input2.size = static_cast<__u16>(length);
    return writeEvent(ev);
}

} // namespace qr7vtouch
