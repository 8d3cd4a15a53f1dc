// Files by UTF-8 name on Linux, where names are bytes and UTF-8 is used as it is; the whole-file
// replacement through a flushed temporary file, a rename and a synced folder.
#include "posix_object.h"
#include "temporary_name.h"

#include <qr7platform/file.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qr7 {
namespace {

// "<path>.XXXXXX", created exclusively (never an existing file or a link someone placed), with
// the mode the process's umask gives a new file; -1 with errno when none can be made.
int createTemporaryBeside(const std::string& path, std::string* made)
{
    common::TemporaryNames names;
    for (int attempt = 0; attempt < common::TemporaryNames::kAttempts; ++attempt) {
        std::string name = names.next(path);
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0) {
            *made = name;
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

bool writeAll(int fd, const std::string& bytes)
{
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        left -= std::size_t(n);
    }
    return true;
}

std::string folderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

} // namespace

std::FILE* openFile(const std::string& path, const char* mode)
{
    return std::fopen(path.c_str(), mode);
}

bool replaceFile(const std::string& path, const std::string& bytes, std::string* error)
{
    std::string temporary;
    const int fd = createTemporaryBeside(path, &temporary);
    if (fd < 0) return posix::fail(error, "can't create a temporary file beside it", errno);
    const auto abandon = [&](const std::string& what, int err) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return posix::fail(error, what, err);
    };
    struct stat old {};
    if (::stat(path.c_str(), &old) == 0 && ::fchmod(fd, old.st_mode & 07777) != 0)
        return abandon("can't give the temporary file the file's permissions", errno);
    if (!writeAll(fd, bytes)) return abandon("can't write the temporary file '" + temporary + "'", errno);
    if (::fsync(fd) != 0) return abandon("can't flush the temporary file '" + temporary + "'", errno);
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(temporary.c_str());
        return posix::fail(error, "can't write the temporary file '" + temporary + "'", err);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(temporary.c_str());
        return posix::fail(error, "can't rename the temporary file over it", err);
    }
    // The rename is in the folder: until the folder is on the disk, a power cut may bring back
    // the old name (whole, so nothing is lost either way). A folder that cannot be synced (some
    // file systems refuse) changes nothing of that.
    const int dir = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    return true;
}

} // namespace qr7
