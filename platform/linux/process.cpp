// Starting helper programs from our own folder, and the process's scheduling.
#include "posix_object.h"

#include <qr7platform/log.h>
#include <qr7platform/process.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace qr7 {
namespace {

// How long a launch waits at most to learn whether the program could be started.
constexpr int kExecReportMs = 5000;

bool launchFailed(const std::string& what, const std::string& why)
{
    logError("can't launch '" + what + "': " + why);
    return false;
}

// Runs in the forked grandchild: only async-signal-safe calls from here on.
[[noreturn]] void execProgram(const char* path, char* const argv[], int reportFd)
{
    // Start the program with ordinary signal handling, whatever the caller had set.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &dfl, nullptr);
    execv(path, argv);
    const int err = errno;
    ssize_t ignored = write(reportFd, &err, sizeof err);
    (void)ignored;
    _exit(127);
}

// Applies fn to every thread of the process: priority and affinity are per thread on Linux,
// while the caller means the whole process.
template <typename Fn>
void forEachThread(Fn fn)
{
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr) {
        fn(static_cast<pid_t>(syscall(SYS_gettid)));
        return;
    }
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        fn(static_cast<pid_t>(std::atoi(entry->d_name)));
    }
    closedir(dir);
}

} // namespace

std::string ownExecutableDir()
{
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return {};
        if (static_cast<std::size_t>(n) < buffer.size()) {
            std::string path(buffer.data(), static_cast<std::size_t>(n));
            const std::size_t slash = path.rfind('/');
            if (slash == std::string::npos) return {};
            return slash == 0 ? std::string("/") : path.substr(0, slash);
        }
        buffer.resize(buffer.size() * 2);
    }
}

bool launchDetached(const std::string& bareName, const std::vector<std::string>& args)
{
    if (bareName.empty() || bareName.find('/') != std::string::npos || bareName == "." || bareName == "..")
        return launchFailed(bareName, "not a bare program name");
    const std::string dir = ownExecutableDir();
    if (dir.empty()) return launchFailed(bareName, "the program's own folder is unknown");
    const std::string path = (dir == "/" ? "" : dir) + "/" + bareName;

    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return launchFailed(path, posix::errorText(errno));
    if (!S_ISREG(st.st_mode)) return launchFailed(path, "not a program file");
    if (access(path.c_str(), X_OK) != 0) return launchFailed(path, posix::errorText(errno));

    // Everything the children need is prepared before fork: after it, in a threaded process,
    // only async-signal-safe calls are allowed.
    std::vector<std::string> strings;
    strings.reserve(args.size() + 1);
    strings.push_back(path);
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return launchFailed(path, posix::errorText(errno));

    // Double fork: the intermediate child ends at once and is reaped here, so the program is
    // adopted by init and never becomes our zombie; setsid detaches it from our terminal.
    const pid_t child = fork();
    if (child < 0) {
        const int err = errno;
        close(report[0]);
        close(report[1]);
        return launchFailed(path, posix::errorText(err));
    }
    if (child == 0) {
        close(report[0]);
        setsid();
        const pid_t grandchild = fork();
        if (grandchild == 0) execProgram(argv[0], argv.data(), report[1]);
        if (grandchild < 0) {
            const int err = errno;
            ssize_t ignored = write(report[1], &err, sizeof err);
            (void)ignored;
        }
        _exit(0);
    }
    close(report[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }

    // The report pipe closes without a word when exec succeeds (close-on-exec); an errno comes
    // through when it fails.
    int execError = 0;
    bool failed = false;
    pollfd p{report[0], POLLIN, 0};
    int r;
    do {
        r = poll(&p, 1, kExecReportMs);
    } while (r < 0 && errno == EINTR);
    if (r > 0) {
        ssize_t n;
        do {
            n = read(report[0], &execError, sizeof execError);
        } while (n < 0 && errno == EINTR);
        failed = n == static_cast<ssize_t>(sizeof execError);
    }
    close(report[0]);
    if (failed) return launchFailed(path, posix::errorText(execError));
    return true;
}

void allowOthersToTakeForeground() {}

void raisePriorityAndPinToFirstCpu()
{
    cpu_set_t first;
    CPU_ZERO(&first);
    CPU_SET(0, &first);
    forEachThread([&](pid_t tid) {
        setpriority(PRIO_PROCESS, static_cast<id_t>(tid), -10);
        sched_setaffinity(tid, sizeof first, &first);
    });
}

void loadLibrariesFromSystemFolderOnly() {}

} // namespace qr7
