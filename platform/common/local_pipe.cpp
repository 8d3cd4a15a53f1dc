// What the pipe connections of both backends do alike: a whole read is reads of some until the
// bytes are there.
#include <qr7platform/local_pipe.h>

namespace qr7 {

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
