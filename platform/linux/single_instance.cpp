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

namespace {
std::nullptr_t refuse(const std::string& reason, std::string* error)
{
    logOrStore(reason, error);
    return nullptr;
}
} // namespace

std::unique_ptr<SingleInstanceLock> SingleInstanceLock::acquire(const std::string& name, std::string* error)
{
    if (error != nullptr) error->clear();
    std::string why;
    if (!posix::validObjectName(name, &why)) return refuse("single instance check: " + why, error);
    const std::string dir = objectNamespaceDir(&why);
    if (dir.empty()) return refuse("single instance check: " + why, error);
    // The file stays: removing it on release would let a late opener lock a removed file while a
    // new one is locked by somebody else. One small file per name.
    const std::string path = dir + "/" + name + ".instance";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return refuse("single instance check: can't open '" + path + "': " + posix::errorText(errno), error);
    int r;
    do {
        r = flock(fd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        // EWOULDBLOCK: another instance holds it; anything else we cannot decide either way
        // and treat as held, so two instances never run together.
        const int err = errno;
        close(fd);
        if (err != EWOULDBLOCK) return refuse("single instance check: can't lock '" + path + "': " + posix::errorText(err), error);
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
