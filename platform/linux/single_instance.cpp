// One holder per user namespace and name: an flock on "<object folder>/<name>.instance". The
// kernel drops the lock when the holder dies, so a crashed instance never blocks the next start.
#include "instance_lock.h"
#include "posix_object.h"

#include <qr7platform/object_namespace.h>
#include <qr7platform/single_instance.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace qr7 {

common::InstanceLock common::takeInstanceLock(const std::string& name, int* handle, std::string* why)
{
    if (!posix::validObjectName(name, why)) return InstanceLock::Failed;
    const std::string dir = objectNamespaceDir(why);
    if (dir.empty()) return InstanceLock::Failed;
    // The file stays: removing it on release would let a late opener lock a removed file while a
    // new one is locked by somebody else. One small file per name.
    const std::string path = dir + "/" + name + ".instance";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        posix::fail(why, "can't open '" + path + "'", errno);
        return InstanceLock::Failed;
    }
    int r;
    do {
        r = flock(fd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        // EWOULDBLOCK: another instance holds it; anything else we cannot decide either way.
        const int err = errno;
        close(fd);
        if (err == EWOULDBLOCK) return InstanceLock::Held;
        posix::fail(why, "can't lock '" + path + "'", err);
        return InstanceLock::Failed;
    }
    *handle = fd;
    return InstanceLock::Taken;
}

// Only close: a forked child shares the lock with us, and its copy going must not free it.
SingleInstanceLock::~SingleInstanceLock()
{
    if (fd_ >= 0) close(fd_);
}

} // namespace qr7
