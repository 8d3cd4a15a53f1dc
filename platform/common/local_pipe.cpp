// What the pipe connections of both backends do alike: giving the descriptor away, and a whole
// read made of reads of some until the bytes are there.
#include <qr7platform/local_pipe.h>

namespace qr7 {

int PipeConnection::release()
{
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

bool PipeConnection::readAll(void* data, std::size_t size)
{
    auto* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = readSome(p, size);
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace qr7
