// Named shared memory on files of the user's object folder (a tmpfs, /dev/shm), with the
// lifetime of a Windows mapping.
//
// A POSIX object outlives its users, so a new run would inherit the last run's contents. To keep
// "the first user after everyone closed sees zeros", every user holds a shared flock on the
// object while it has it open. An opener whose exclusive non-blocking flock succeeds is alone
// and zeroes the block. Openers of this namespace serialise that check on one guard file, so an
// exclusive lock on a block only ever exists inside that short section and two first openers
// can never both zero it.
#include "posix_object.h"

#include <cerrno>
#include <fcntl.h>
#include <qr7platform/object_namespace.h>
#include <limits>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace qr7 {
namespace posix {

std::string errorText(int err)
{
    return std::error_code(err, std::generic_category()).message();
}

bool fail(std::string* error, const std::string& what, int err)
{
    if (error != nullptr) *error = what + ": " + errorText(err);
    return false;
}

bool fail(std::string* error, const std::string& what)
{
    if (error != nullptr) *error = what;
    return false;
}

bool validObjectName(const std::string& name, std::string* error)
{
    if (name.empty() || name == "." || name == "..") return fail(error, "invalid name '" + name + "'");
    if (name.find('/') != std::string::npos) return fail(error, "name '" + name + "' contains '/'");
    if (name.find('\0') != std::string::npos) return fail(error, "name contains a NUL byte");
    return true;
}

namespace {

int flockRetry(int fd, int op)
{
    int r;
    do {
        r = flock(fd, op);
    } while (r != 0 && errno == EINTR);
    return r;
}

// Opens (creating 0600) the object's file and checks that it is a plain file of our own user, so
// nobody can hand us a block they planted.
int openOwnObject(const std::string& path, std::string* error)
{
    const int fd = ::open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        fail(error, "can't open shared memory '" + path + "'", errno);
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        fail(error, "can't inspect shared memory '" + path + "'", errno);
        close(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        fail(error, "shared memory '" + path + "' is not a plain file; refusing to use it");
        close(fd);
        return -1;
    }
    if (st.st_uid != geteuid()) {
        fail(error, "shared memory '" + path + "' is taken by another user (uid " + std::to_string(st.st_uid) +
                        "); refusing to use it");
        close(fd);
        return -1;
    }
    return fd;
}

class PosixSharedMemory final : public SharedMemory {
public:
    PosixSharedMemory(int fd, void* data, std::size_t size, bool fresh, std::string path)
        : fd_(fd), data_(data), size_(size), fresh_(fresh), path_(std::move(path))
    {
    }
    // Only close: the shared lock belongs to the open file description, which a forked child
    // may share; an explicit unlock here would drop the parent's hold as well.
    ~PosixSharedMemory() override
    {
        munmap(data_, size_);
        close(fd_);
    }
    void* data() override { return data_; }
    std::size_t size() const override { return size_; }
    bool fresh() const override { return fresh_; }
    bool intact(std::string* error) const override
    {
        struct stat st {};
        if (fstat(fd_, &st) != 0) return fail(error, "can't inspect shared memory '" + path_ + "'", errno);
        if (st.st_size < 0 || static_cast<std::size_t>(st.st_size) < size_)
            return fail(error, "shared memory '" + path_ + "' was cut to " + std::to_string(st.st_size) +
                                   " bytes (it needs " + std::to_string(size_) + "); refusing to use it");
        return true;
    }
    // Through the object's descriptor rather than the mapping: the same pages, but a block cut
    // short gives a short transfer instead of a bus error. A write into a block cut meanwhile
    // grows the object back (zero-filled below the record) rather than failing.
    bool readAt(std::size_t offset, void* out, std::size_t n) override
    {
        if (offset > size_ || n > size_ - offset) return false;
        return transfer(n, [&](std::size_t done) {
            return ::pread(fd_, static_cast<char*>(out) + done, n - done, static_cast<off_t>(offset + done));
        });
    }
    bool writeAt(std::size_t offset, const void* in, std::size_t n) override
    {
        if (offset > size_ || n > size_ - offset) return false;
        return transfer(n, [&](std::size_t done) {
            return ::pwrite(fd_, static_cast<const char*>(in) + done, n - done, static_cast<off_t>(offset + done));
        });
    }

private:
    template <typename Step>
    static bool transfer(std::size_t n, Step step)
    {
        std::size_t done = 0;
        while (done < n) {
            const ssize_t r = step(done);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return false; // an error, or the end of a block cut short
            done += static_cast<std::size_t>(r);
        }
        return true;
    }

    int fd_;
    void* data_;
    std::size_t size_;
    bool fresh_;
    std::string path_;
};

// Holds the user's guard object exclusively for the duration of one open.
class OpenGuard {
public:
    explicit OpenGuard(const std::string& dir, const std::string& name, std::string* error)
    {
        fd_ = openOwnObject(dir + "/.shm-open", error);
        if (fd_ >= 0 && flockRetry(fd_, LOCK_EX) != 0) {
            fail(error, "can't lock shared memory '" + name + "'", errno);
            close(fd_);
            fd_ = -1;
        }
    }
    // Explicit unlock: a thread forking meanwhile must not keep the section closed.
    ~OpenGuard()
    {
        if (fd_ >= 0) {
            flockRetry(fd_, LOCK_UN);
            close(fd_);
        }
    }
    OpenGuard(const OpenGuard&) = delete;
    OpenGuard& operator=(const OpenGuard&) = delete;
    bool ok() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

} // namespace

std::string sharedMemoryPath(const std::string& dir, const std::string& name)
{
    return dir + "/" + name + ".shm";
}

std::unique_ptr<SharedMemory> openSharedMemory(const std::string& name, std::size_t size,
                                               std::string* error,
                                               const std::function<void(void*, std::size_t)>& initialise)
{
    if (!validObjectName(name, error)) return nullptr;
    if (size == 0) {
        fail(error, "shared memory '" + name + "' needs a size");
        return nullptr;
    }
    if (size > static_cast<std::size_t>(std::numeric_limits<off_t>::max())) {
        fail(error, "shared memory '" + name + "' is too large");
        return nullptr;
    }

    const std::string dir = objectNamespaceDir(error);
    if (dir.empty()) return nullptr;
    OpenGuard guard(dir, name, error);
    if (!guard.ok()) return nullptr;

    const std::string path = sharedMemoryPath(dir, name);
    const int fd = openOwnObject(path, error);
    if (fd < 0) return nullptr;
    auto closeFd = [fd]() { close(fd); };

    bool fresh = false;
    if (flockRetry(fd, LOCK_EX | LOCK_NB) == 0) {
        // Nobody else has it open: drop whatever an earlier run left and start from zeros.
        fresh = true;
        if (ftruncate(fd, 0) != 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
            fail(error, "can't size shared memory '" + name + "'", errno);
            closeFd();
            return nullptr;
        }
    } else if (errno != EWOULDBLOCK) {
        fail(error, "can't lock shared memory '" + name + "'", errno);
        closeFd();
        return nullptr;
    } else {
        // Exclusive holds exist only inside the guarded section, which we own now.
        if (flockRetry(fd, LOCK_SH | LOCK_NB) != 0) {
            fail(error, "can't lock shared memory '" + name + "'", errno);
            closeFd();
            return nullptr;
        }
        struct stat st {};
        if (fstat(fd, &st) != 0) {
            fail(error, "can't inspect shared memory '" + name + "'", errno);
            closeFd();
            return nullptr;
        }
        if (static_cast<std::size_t>(st.st_size) < size && ftruncate(fd, static_cast<off_t>(size)) != 0) {
            fail(error, "can't size shared memory '" + name + "'", errno);
            closeFd();
            return nullptr;
        }
    }

    void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
        fail(error, "can't map shared memory '" + name + "'", errno);
        closeFd();
        return nullptr;
    }
    if (fresh) {
        if (initialise) initialise(data, size);
        // Converting to shared lets the others in; we still hold the guard, so no other
        // opener can slip an exclusive lock in between.
        if (flockRetry(fd, LOCK_SH) != 0) {
            fail(error, "can't lock shared memory '" + name + "'", errno);
            munmap(data, size);
            closeFd();
            return nullptr;
        }
    }
    return std::make_unique<PosixSharedMemory>(fd, data, size, fresh, path);
}

} // namespace posix

std::unique_ptr<SharedMemory> SharedMemory::open(const std::string& name, std::size_t size, std::string* error)
{
    return posix::openSharedMemory(name, size, error, {});
}

bool SharedMemory::unlink(const std::string& name)
{
    if (!posix::validObjectName(name, nullptr)) return false;
    const std::string dir = objectNamespaceDir();
    if (dir.empty()) return false;
    return ::unlink(posix::sharedMemoryPath(dir, name).c_str()) == 0;
}

} // namespace qr7
