// The per-user namespace folder of the named objects.
#include "namespace_tag.h"
#include "posix_object.h"

#include <qr7platform/object_namespace.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace qr7 {
namespace {

// The login manager makes /run/user/<uid> for every user with a session (or lingering), owned by
// the user, mode 0700; only root may write /run/user itself, so nobody else can make or take it.
constexpr const char* kRuntimeBase = "/run/user";
// Where a user has no runtime folder: tmpfs on every Linux system, the home of POSIX shared
// memory, and not made private per service the way /tmp can be. World-writable, so a folder
// there may have been made by someone else first: it is checked like every other.
constexpr const char* kFallbackBase = "/dev/shm";

// A folder we may keep objects in: a real folder (not a link to one), owned by us.
bool ownFolder(const std::string& dir, const char* what, struct stat& st, std::string* error)
{
    if (lstat(dir.c_str(), &st) != 0) return posix::fail(error, std::string("can't inspect the ") + what + " '" + dir + "'", errno);
    if (S_ISLNK(st.st_mode))
        return posix::fail(error, std::string("the ") + what + " '" + dir + "' is a symbolic link; refusing to use it");
    if (!S_ISDIR(st.st_mode))
        return posix::fail(error, std::string("the ") + what + " '" + dir + "' is not a folder; refusing to use it");
    if (st.st_uid != geteuid())
        return posix::fail(error, std::string("the ") + what + " '" + dir + "' is taken by another user (uid " +
                                      std::to_string(st.st_uid) + "); refusing to use it");
    return true;
}

// The runtime folder when the system made one for us (whatever it turns out to be: it is checked
// before use, and never passed over for the fallback); empty when there is none.
bool runtimeFolderPresent(std::string* runtime, std::string* error)
{
    *runtime = std::string(kRuntimeBase) + "/" + std::to_string(geteuid());
    struct stat st {};
    if (lstat(runtime->c_str(), &st) == 0) return true;
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR) {
        runtime->clear();
        return true;
    }
    return posix::fail(error, "can't inspect the runtime folder '" + *runtime + "'", err);
}

// The namespace folder, and the runtime folder it lies in (empty when it lies in the fallback).
bool namespaceFolder(std::string* dir, std::string* runtime, std::string* error)
{
    std::string tag;
    if (!common::namespaceTag(&tag, error)) return false;
    const std::string suffix = tag.empty() ? std::string() : "-" + tag;
    if (!runtimeFolderPresent(runtime, error)) return false;
    if (!runtime->empty())
        *dir = *runtime + "/qr7" + suffix;
    else
        *dir = std::string(kFallbackBase) + "/qr7-" + std::to_string(geteuid()) + suffix;
    return true;
}

} // namespace

std::string objectNamespacePath(std::string* error)
{
    std::string dir, runtime;
    return namespaceFolder(&dir, &runtime, error) ? dir : std::string();
}

std::string objectNamespaceDir(std::string* error)
{
    std::string dir, runtime;
    if (!namespaceFolder(&dir, &runtime, error)) return {};
    struct stat st {};
    if (!runtime.empty() && !ownFolder(runtime, "runtime folder", st, error)) return {};
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        posix::fail(error, "can't create the object folder '" + dir + "'", errno);
        return {};
    }
    if (!ownFolder(dir, "object folder", st, error)) return {};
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
