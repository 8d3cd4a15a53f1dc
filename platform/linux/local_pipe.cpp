// Local pipes on Unix domain stream sockets in the user's object folder.
#include "posix_object.h"

#include <qr7platform/local_pipe.h>
#include <qr7platform/object_namespace.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace qr7 {
namespace {

using Deadline = std::chrono::steady_clock::time_point;

Deadline deadlineAfter(int timeoutMs)
{
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
}

int remainingMs(Deadline deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// poll() on one descriptor, restarted after signals; timeoutMs < 0 waits without end.
int pollOne(int fd, short events, int timeoutMs, short* revents)
{
    const Deadline deadline = deadlineAfter(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        pollfd p{fd, events, 0};
        const int r = poll(&p, 1, timeoutMs < 0 ? -1 : remainingMs(deadline));
        if (r >= 0) {
            if (revents != nullptr) *revents = p.revents;
            return r;
        }
        if (errno != EINTR) return -1;
    }
}

bool makeAddress(const std::string& path, sockaddr_un* addr, std::string* error)
{
    std::memset(addr, 0, sizeof(*addr));
    addr->sun_family = AF_UNIX;
    if (path.size() >= sizeof(addr->sun_path)) return posix::fail(error, "pipe path '" + path + "' is too long");
    std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
    return true;
}

int connectTo(int fd, const sockaddr_un& addr)
{
    int r;
    do {
        r = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr));
    } while (r != 0 && errno == EINTR);
    return r;
}

// Takes the lock that marks a live server on `path`: -1 with errno EWOULDBLOCK when another
// server holds it.
std::string serverLockPath(const std::string& path)
{
    return path + ".pipelock";
}

int lockServerName(const std::string& path)
{
    const int fd = open(serverLockPath(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return -1;
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        const int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

// Serialises server creation in the runtime dir, so two servers that start together cannot both
// decide that a socket file is stale and replace each other's.
class DirLock {
public:
    explicit DirLock(const std::string& dir)
    {
        fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ >= 0) {
            int r;
            do {
                r = flock(fd_, LOCK_EX);
            } while (r != 0 && errno == EINTR);
        }
    }
    ~DirLock()
    {
        if (fd_ >= 0) {
            flock(fd_, LOCK_UN);
            close(fd_);
        }
    }
    DirLock(const DirLock&) = delete;
    DirLock& operator=(const DirLock&) = delete;
    bool ok() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Identity of the socket file a server bound, so it only ever removes its own.
struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
};

bool sameFile(const std::string& path, const FileId& id)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_dev == id.dev && st.st_ino == id.ino;
}

} // namespace

std::string pipeRuntimeDir(std::string* error)
{
    return objectNamespaceDir(error);
}

std::string pipePath(const std::string& name, std::string* error)
{
    if (!posix::validObjectName(name, error)) return {};
    const std::string dir = pipeRuntimeDir(error);
    if (dir.empty()) return {};
    return dir + "/" + name;
}

// ---- PipeConnection ----

PipeConnection::~PipeConnection()
{
    if (fd_ >= 0) close(fd_);
}

ssize_t PipeConnection::writeSome(const void* data, std::size_t size)
{
    if (size == 0) return 0;
    for (;;) {
        const ssize_t n = send(fd_, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        return -1;
    }
}

bool PipeConnection::writeAll(const void* data, std::size_t size)
{
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = send(fd_, p, size, MSG_NOSIGNAL);
        if (n > 0) {
            p += n;
            size -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A descriptor the server made non-blocking: wait until the peer makes room.
            short revents = 0;
            if (pollOne(fd_, POLLOUT, -1, &revents) < 0) return false;
            continue;
        }
        return false;
    }
    return true;
}

ssize_t PipeConnection::readSome(void* data, std::size_t size)
{
    for (;;) {
        const ssize_t n = recv(fd_, data, size, 0);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            short revents = 0;
            if (pollOne(fd_, POLLIN, -1, &revents) < 0) return -1;
            continue;
        }
        return -1;
    }
}

ssize_t PipeConnection::readSomeFor(void* data, std::size_t size, int timeoutMs)
{
    const Deadline deadline = deadlineAfter(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        const ssize_t n = recv(fd_, data, size, MSG_DONTWAIT);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        short revents = 0;
        const int r = pollOne(fd_, POLLIN, remainingMs(deadline), &revents);
        if (r < 0) return -1;
        if (r == 0) {
            errno = ETIMEDOUT;
            return -1;
        }
    }
}

bool PipeConnection::peerGone() const
{
    short revents = 0;
    const int r = pollOne(fd_, POLLIN | POLLRDHUP, 0, &revents);
    if (r < 0) return true;
    return (revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL)) != 0;
}

// ---- PipeServer ----

std::unique_ptr<PipeServer> PipeServer::create(const std::string& name, std::string* error)
{
    if (!posix::validObjectName(name, error)) return nullptr;
    const std::string dir = pipeRuntimeDir(error);
    if (dir.empty()) return nullptr;
    const std::string path = dir + "/" + name;
    sockaddr_un addr{};
    if (!makeAddress(path, &addr, error)) return nullptr;

    DirLock lock(dir);
    if (!lock.ok()) {
        posix::fail(error, "can't lock runtime dir '" + dir + "'", errno);
        return nullptr;
    }
    const int lockFd = lockServerName(path);
    if (lockFd < 0) {
        posix::fail(error, errno == EWOULDBLOCK ? "a server already listens on pipe '" + path + "'"
                                                : "can't lock pipe '" + path + "'", errno);
        return nullptr;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        posix::fail(error, "can't create pipe socket", errno);
        close(lockFd);
        return nullptr;
    }
    auto bindIt = [&] { return bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)); };
    bool bound = bindIt() == 0;
    if (!bound && errno == EADDRINUSE) {
        // No live server holds the name's lock, so a socket file there was left by one that
        // died: replace it. Anything else in its place is left alone.
        struct stat st {};
        if (lstat(path.c_str(), &st) == 0 && !S_ISSOCK(st.st_mode)) {
            errno = EEXIST;
        } else if (::unlink(path.c_str()) == 0 || errno == ENOENT) {
            bound = bindIt() == 0;
        }
    }
    if (!bound) {
        posix::fail(error, "can't bind pipe '" + path + "'", errno);
        close(fd);
        close(lockFd);
        return nullptr;
    }
    if (listen(fd, 16) != 0) {
        posix::fail(error, "can't listen on pipe '" + path + "'", errno);
        ::unlink(path.c_str());
        close(fd);
        close(lockFd);
        return nullptr;
    }
    std::unique_ptr<PipeServer> server(new PipeServer(fd, path));
    server->lockFd_ = lockFd;
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) {
        server->fileDev_ = st.st_dev;
        server->fileIno_ = st.st_ino;
        server->ownerPid_ = getpid();
    }
    return server;
}

PipeServer::~PipeServer()
{
    // The name goes with the server, as a Windows pipe's does; but only if the file is still
    // the one this server bound (never a successor's), and never from a forked child.
    if (ownerPid_ == getpid() && sameFile(path_, FileId{static_cast<dev_t>(fileDev_), static_cast<ino_t>(fileIno_)}))
        ::unlink(path_.c_str());
    close(fd_);
    if (lockFd_ >= 0) {
        // The lock file goes too. Under the folder lock, which every creator holds from opening
        // the lock file to locking it, so no creator can be left holding a lock on a removed file.
        if (ownerPid_ == getpid()) {
            const std::string dir = path_.substr(0, path_.rfind('/'));
            DirLock lock(dir);
            if (lock.ok()) ::unlink(serverLockPath(path_).c_str());
            close(lockFd_);
        } else {
            close(lockFd_);
        }
    }
}

std::unique_ptr<PipeConnection> PipeServer::tryAccept()
{
    for (;;) {
        const int fd = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) return std::make_unique<PipeConnection>(fd);
        // A client that gave up before being taken: look for the next one.
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return nullptr;
    }
}

std::unique_ptr<PipeConnection> PipeServer::accept(int timeoutMs)
{
    const Deadline deadline = deadlineAfter(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        if (auto connection = tryAccept()) return connection;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return nullptr;
        short revents = 0;
        const int r = pollOne(fd_, POLLIN, timeoutMs < 0 ? -1 : remainingMs(deadline), &revents);
        if (r <= 0) return nullptr;
    }
}

// ---- client ----

std::unique_ptr<PipeConnection> pipeConnect(const std::string& name, std::string* error)
{
    const std::string path = pipePath(name, error);
    if (path.empty()) return nullptr;
    sockaddr_un addr{};
    if (!makeAddress(path, &addr, error)) return nullptr;
    // Connect without blocking: a server whose queue is full answers "busy" at once instead of
    // stalling the caller (a Windows pipe with no free instance fails the same way).
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        posix::fail(error, "can't create pipe socket", errno);
        return nullptr;
    }
    if (connectTo(fd, addr) != 0) {
        const int err = errno;
        if (err == EAGAIN)
            posix::fail(error, "pipe '" + path + "' is busy");
        else if (err == ENOENT || err == ECONNREFUSED)
            posix::fail(error, "no server listens on pipe '" + path + "'");
        else
            posix::fail(error, "can't connect to pipe '" + path + "'", err);
        close(fd);
        return nullptr;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        posix::fail(error, "can't set up pipe '" + path + "'", errno);
        close(fd);
        return nullptr;
    }
    return std::make_unique<PipeConnection>(fd);
}

} // namespace qr7
