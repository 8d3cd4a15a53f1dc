// For tests of where the per-user object folder lives: a forked child (of a test run as root)
// gets a mount namespace of its own whose /run/user is an empty tmpfs, so the test decides
// whether the user's runtime folder exists, what it is and who owns it, without touching the
// machine's /run/user; everything in it vanishes with the child. /dev/shm stays the machine's.
#pragma once
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ChildProcess.h"

namespace qr7test {

// Call in a forked child only. "" on success, else why not (not root, no mount namespace).
inline std::string privateRunUser()
{
    if (geteuid() != 0) return "needs root for a mount namespace of its own";
    if (unshare(CLONE_NEWNS) != 0) return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
    // Nothing mounted here may reach the machine's mount table.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("making / private: ") + std::strerror(errno);
    struct stat st {};
    const bool haveRunUser = stat("/run/user", &st) == 0 && S_ISDIR(st.st_mode);
    const char* target = haveRunUser ? "/run/user" : "/run";
    if (mount("qr7test", target, "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0)
        return std::string("tmpfs on ") + target + ": " + std::strerror(errno);
    if (!haveRunUser && mkdir("/run/user", 0755) != 0) return std::string("mkdir /run/user: ") + std::strerror(errno);
    return {};
}

inline std::string runtimeFolderOf(uid_t uid)
{
    return "/run/user/" + std::to_string(uid);
}

// The runtime folder as the login manager makes it (owner `owner`, mode 0700) for `uid`.
inline bool makeRuntimeFolder(uid_t uid, uid_t owner)
{
    const std::string dir = runtimeFolderOf(uid);
    return mkdir(dir.c_str(), 0700) == 0 && chown(dir.c_str(), owner, owner) == 0;
}

// Drops this (forked) process to another user for good; false when that is not possible.
inline bool becomeUser(uid_t uid)
{
    return setgroups(0, nullptr) == 0 && setgid(uid) == 0 && setuid(uid) == 0;
}

// Runs `check` in a forked child with a private /run/user and returns what it returned ("" for
// all well, else what went wrong), or "SKIP: <why>" when no private /run/user can be made, or a
// line saying that the child did not end within timeoutMs (it is then killed).
inline std::string inPrivateRunUser(const std::function<std::string()>& check, int timeoutMs = 30000)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return "pipe2 failed";
    ChildProcess child([&] {
        close(fds[0]);
        const std::string why = privateRunUser();
        const std::string said = why.empty() ? check() : "SKIP: " + why;
        const char* p = said.data();
        std::size_t left = said.size();
        while (left > 0) {
            const ssize_t n = write(fds[1], p, left);
            if (n <= 0) return 2;
            p += n;
            left -= std::size_t(n);
        }
        return 0;
    });
    close(fds[1]);
    const int status = child.wait(timeoutMs);
    std::string said;
    char buf[512];
    const int flags = fcntl(fds[0], F_GETFL);
    fcntl(fds[0], F_SETFL, flags | O_NONBLOCK);  // the child has ended: take what it left
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) said.append(buf, std::size_t(n));
    close(fds[0]);
    if (status != 0) return said + " (the child ended with status " + std::to_string(status) + ", -1: killed or timed out)";
    return said;
}

} // namespace qr7test
