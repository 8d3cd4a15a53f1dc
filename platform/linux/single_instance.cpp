// One holder per user namespace and name: an flock on "<object folder>/<name>.instance". The
// kernel drops the lock when the holder dies, so a crashed instance never blocks the next start.
#include "posix_object.h"

#include <qr7platform/object_namespace.h>
#include <qr7platform/log.h>
#include <qr7platform/single_instance.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace qr7 {

std::unique_ptr<SingleInstanceLock> SingleInstanceLock::acquire(const std::string& name)
{
    std::string error;
    if (!posix::validObjectName(name, &error)) {
        logError("single instance check: " + error);
        return nullptr;
    }
    const std::string dir = objectNamespaceDir(&error);
    if (dir.empty()) {
        logError("single instance check: " + error);
        return nullptr;
    }
    // The file stays: removing it on release would let a late opener lock a removed file while a
    // new one is locked by somebody else. One small file per name.
    const std::string path = dir + "/" + name + ".instance";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        logError("single instance check: can't open '" + path + "': " + posix::errorText(errno));
        return nullptr;
    }
    int r;
    do {
        r = flock(fd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        // EWOULDBLOCK: another instance holds it; anything else we cannot decide either way
        // and treat as held, so two instances never run together.
        if (errno != EWOULDBLOCK) logError("single instance check: can't lock '" + path + "': " + posix::errorText(errno));
        close(fd);
        return nullptr;
    }
    return std::unique_ptr<SingleInstanceLock>(new SingleInstanceLock(fd));
}

// Only close: a forked child shares the lock with us, and its copy going must not free it.
SingleInstanceLock::~SingleInstanceLock()
{
    if (fd_ >= 0) close(fd_);
}

} // namespace qr7
