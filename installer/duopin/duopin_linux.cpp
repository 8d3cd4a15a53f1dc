// duopin on Linux: registers the virtual touch device the controller writes to by starting
// qr7-vtouch (from duopin's own folder, detached from duopin) and waiting, at most
// kWaitMs, until its hidraw node (vendor 0x25C8, product 0x0001) is listed. While such a node
// is listed already it says so and starts nothing (status 0).
//
// No arguments (--help and --version only print); nothing printed on success. A failing step
// prints its line "\n<step>: Error Code: <errno>\n", then one line with the likely cause and
// the fix, and ends with a non-zero status: 2 when duopin cannot resolve its own folder, 1 for
// every other step. Only when standard input is a terminal and the code is non-zero does it
// wait for a key first, so the console stays readable.
//
// QR7_VTOUCH_UHID names another uhid node than /dev/uhid (tests use a missing one).
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "DuopinArgs.h"

namespace {

constexpr int kWaitMs = 10000;
constexpr const char* kDeviceIds = ":000025C8:00000001";  // ":vendor:product" ending HID_ID

// The names of the hidraw nodes whose device is the virtual touch device.
std::set<std::string> touchNodes()
{
    std::set<std::string> nodes;
    DIR* dir = opendir("/sys/class/hidraw");
    if (dir == nullptr) return nodes;
    while (dirent* e = readdir(dir)) {
        if (std::strncmp(e->d_name, "hidraw", 6) != 0) continue;
        std::ifstream in(std::string("/sys/class/hidraw/") + e->d_name + "/device/uevent");
        std::string line;
        while (std::getline(in, line)) {
            // HID_ID=bus:vendor:product, hex digits in upper case, vendor and product eight each.
            const std::size_t idLength = std::strlen(kDeviceIds);
            if (line.compare(0, 7, "HID_ID=") == 0 && line.size() > 7 + idLength &&
                line.compare(line.size() - idLength, idLength, kDeviceIds) == 0) {
                nodes.insert(e->d_name);
            }
        }
    }
    closedir(dir);
    return nodes;
}

const char* kUsage =
    "Usage: duopin [--help | --version]\n"
    "Starts the virtual touch device qr7-vtouch (from duopin's own folder) and waits until its\n"
    "device node is there, so the controller's touch mode has a device to write to. Needs\n"
    "root and the uhid and uinput modules. Prints nothing on success; a failing step prints\n"
    "its error line and a line with the likely cause and the fix, and ends with status 1\n"
    "(2 when duopin cannot find its own folder).\n"
    "\n"
    "  --help     this text\n"
    "  --version  the suite's version\n";

// The likely cause of a node that cannot be opened, and what to do.
std::string nodeHint(const std::string& node, const char* module, int code)
{
    if (code == ENOENT || code == ENODEV || code == ENXIO)
        return std::string("the ") + module + " module is not loaded: sudo modprobe " + module;
    if (code == EACCES || code == EPERM) return node + " is root's: run duopin as root (sudo duopin)";
    return node + " cannot be opened: check that the kernel has " + module;
}

int failStep(const std::string& step, int code, int exitStatus, const std::string& hint)
{
    std::printf("\n%s: Error Code: %d\n%s\n", step.c_str(), code, hint.c_str());
    std::fflush(stdout);
    if (code != 0 && isatty(STDIN_FILENO)) (void)std::getchar();
    return exitStatus;
}

std::string ownFolder(int* error)
{
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof buffer) {
        *error = n < 0 ? errno : ENAMETOOLONG;
        return {};
    }
    std::string path(buffer, static_cast<std::size_t>(n));
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        *error = ENOENT;
        return {};
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

bool canOpen(const std::string& path, int* error)
{
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        *error = errno;
        return false;
    }
    close(fd);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (duopinAnswered(argc, argv, kUsage)) return 0;
    int error = 0;
    const std::string folder = ownFolder(&error);
    if (folder.empty())
        return failStep("readlink /proc/self/exe", error, 2, "/proc is not mounted: duopin finds qr7-vtouch through it");

    // One device is all the controller uses; a second would only confuse udev rules and
    // desktop settings.
    const std::set<std::string> before = touchNodes();
    if (!before.empty()) {
        std::printf("the virtual touch device runs already (/dev/%s): no second one started\n", before.begin()->c_str());
        return 0;
    }

    const char* uhidOverride = std::getenv("QR7_VTOUCH_UHID");
    const std::string uhid = uhidOverride != nullptr && *uhidOverride != '\0' ? uhidOverride : "/dev/uhid";
    if (!canOpen(uhid, &error)) return failStep("open " + uhid, error, 1, nodeHint(uhid, "uhid", error));
    if (!canOpen("/dev/uinput", &error))
        return failStep("open /dev/uinput", error, 1, nodeHint("/dev/uinput", "uinput", error));

    const std::string program = folder + "/qr7-vtouch";

    // The child reports a failed exec through this pipe; a clean exec closes it.
    int report[2];
    const char* busy = "the system is out of processes or descriptors: end some programs and try again";
    if (pipe2(report, O_CLOEXEC) != 0) return failStep("pipe", errno, 1, busy);
    const pid_t pid = fork();
    if (pid < 0) return failStep("fork", errno, 1, busy);
    if (pid == 0) {
        close(report[0]);
        setsid();
        if (chdir(folder.c_str()) != 0) {
            // Not needed for running; the program finds nothing relative to its folder.
        }
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, STDIN_FILENO);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            if (null > STDERR_FILENO) close(null);
        }
        const char* argv[] = {"qr7-vtouch", "--quiet", "--uhid", uhid.c_str(), nullptr};
        execv(program.c_str(), const_cast<char* const*>(argv));
        const int err = errno;
        ssize_t ignored = write(report[1], &err, sizeof err);
        (void)ignored;
        _exit(127);
    }
    close(report[1]);
    int execError = 0;
    ssize_t got;
    do {
        got = read(report[0], &execError, sizeof execError);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    if (got == static_cast<ssize_t>(sizeof execError)) {
        waitpid(pid, nullptr, 0);
        return failStep("execv " + program, execError, 1,
                        execError == ENOENT ? "qr7-vtouch not found: it belongs beside duopin in " + folder +
                                                  " (reinstall the package, or build the qr7-vtouch target)"
                                            : program + " cannot be run: check its mode and owner");
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    for (;;) {
        for (const std::string& node : touchNodes())
            if (before.count(node) == 0) return 0;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            // qr7-vtouch ended before its device appeared: its exit status stands for the code.
            const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return failStep("qr7-vtouch", code == 0 ? ECHILD : code, 1,
                            "qr7-vtouch ended at once: run " + program + " as root in the foreground to see why");
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return failStep("wait for hidraw 25c8:0001", ETIMEDOUT, 1,
                            "no hidraw node appeared for the device within 10 s: the kernel needs hidraw "
                            "(CONFIG_HIDRAW); qr7-vtouch, started by duopin, still runs");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}
