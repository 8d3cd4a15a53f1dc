/*
 * Switches a pipe connection's descriptor between blocking and non-blocking mode.
 */
#include <qr7platform/local_pipe.h>

#include <fcntl.h>

namespace qr7 {

bool PipeConnection::setBlocking(bool blocking)
{
    const int flags = fcntl(fd_, F_GETFL);
    if (flags < 0) return false;
    // F_SETFL replaces the status flags together, so the others are carried over.
    const int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    return wanted == flags || fcntl(fd_, F_SETFL, wanted) == 0;
}

} // namespace qr7
