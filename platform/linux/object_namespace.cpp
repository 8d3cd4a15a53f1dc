// The per-user namespace folder of the named objects.
#include "namespace_tag.h"
#include "posix_object.h"

#include <qr7platform/object_namespace.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace qr7 {
namespace {

// tmpfs on every Linux system, the home of POSIX shared memory; not made private per service the
// way /tmp can be, so a service and a desktop session of one user find the same objects.
constexpr const char* kBase = "/dev/shm";

} // namespace

std::string objectNamespacePath(std::string* error)
{
    std::string tag;
    if (!common::namespaceTag(&tag, error)) return {};
    std::string dir = std::string(kBase) + "/qr7-" + std::to_string(geteuid());
    if (!tag.empty()) {
        dir += "-";
        dir += tag;
    }
    return dir;
}

std::string objectNamespaceDir(std::string* error)
{
    const std::string dir = objectNamespacePath(error);
    if (dir.empty()) return {};
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        posix::fail(error, "can't create the object folder '" + dir + "'", errno);
        return {};
    }
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0) {
        posix::fail(error, "can't inspect the object folder '" + dir + "'", errno);
        return {};
    }
    if (S_ISLNK(st.st_mode)) {
        posix::fail(error, "the object folder '" + dir + "' is a symbolic link; refusing to use it");
        return {};
    }
    if (!S_ISDIR(st.st_mode)) {
        posix::fail(error, "the object folder '" + dir + "' is not a folder; refusing to use it");
        return {};
    }
    if (st.st_uid != geteuid()) {
        posix::fail(error, "the object folder '" + dir + "' is taken by another user (uid " +
                               std::to_string(st.st_uid) + "); refusing to use it");
        return {};
    }
    // Ours but opened up to others (made by hand, or by an old umask): close it again.
    if ((st.st_mode & 077) != 0 && chmod(dir.c_str(), 0700) != 0) {
        posix::fail(error, "can't restrict the object folder '" + dir + "'", errno);
        return {};
    }
    return dir;
}

std::string objectPath(const std::string& file, std::string* error)
{
    if (!posix::validObjectName(file, error)) return {};
    const std::string dir = objectNamespaceDir(error);
    if (dir.empty()) return {};
    return dir + "/" + file;
}

} // namespace qr7
