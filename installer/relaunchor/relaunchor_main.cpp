// Relaunchor: the controller's restart program. "Restart" starts it from the controller's own
// folder, with the controller's options after "--", and then ends. It waits until that
// controller has ended (the instance lock is free again), at most 10 s, then starts the
// controller from its own folder, in the working folder it was itself started in, with those
// options. It starts nothing while a controller still runs: a second one would only end again.
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <qr7platform/command_line.h>
#include <qr7platform/process.h>
#include <qr7platform/single_instance.h>

#include "qr7_version.h"
#include "wire/InstanceWire.h"

namespace {

#ifdef _WIN32
constexpr const char* kController = "QR7-64W.exe";
#else
constexpr const char* kController = "QR7-64W";
#endif
constexpr long long kDefaultWaitMs = 10000;
constexpr int kPollMs = 50;

const char* kUsage =
    "Usage: Relaunchor [--wait-ms MS] [-- CONTROLLER-OPTION...]\n"
    "The QR7 controller's restart program: waits until the running controller of this user\n"
    "has ended, then starts QR7-64W from this program's own folder, in the current working\n"
    "folder, with the options after \"--\". The controller's Restart command starts it so.\n"
    "Prints nothing when all goes well.\n"
    "  --wait-ms MS  how long to wait for the running controller to end (default 10000); when\n"
    "                it has not ended by then, nothing is started\n"
    "  --help        this text\n"
    "  --version     the suite's version\n"
    "Exit status: 0 when the controller was started again, 1 when it was not (the running one\n"
    "did not end in time, or QR7-64W could not be started), 2 for a bad command line.\n";

bool parseMs(const std::string& text, long long* out)
{
    if (text.empty() || text.size() > 9) return false;
    long long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    *out = v;
    return true;
}

int usageError(const std::string& what)
{
    std::fprintf(stderr, "Relaunchor: %s\n%s", what.c_str(), kUsage);
    return 2;
}

// Waits until no controller holds the instance lock, at most waitMs.
bool controllerEnded(long long waitMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        // Taken and let go at once: the controller about to start takes it itself.
        if (qr7::SingleInstanceLock::acquire(qr7instance::kLockName)) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
}

} // namespace

int main(int argc, char** argv)
{
    long long waitMs = kDefaultWaitMs;
    const std::vector<std::string> args = qr7::commandLineArguments(argc, argv);
    std::vector<std::string> controllerArgs;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--") {
            controllerArgs.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            break;
        }
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a == "--version") {
            std::printf("Relaunchor %s\n", QR7_VERSION);
            return 0;
        }
        if (a == "--wait-ms") {
            if (i + 1 >= args.size() || !parseMs(args[i + 1], &waitMs))
                return usageError("--wait-ms needs milliseconds");
            ++i;
            continue;
        }
        return usageError("unknown option '" + a + "'");
    }

    if (!controllerEnded(waitMs)) {
        std::fprintf(stderr, "Relaunchor: the running controller did not end within %lld ms; it was not started again\n",
                     waitMs);
        return 1;
    }
    if (!qr7::launchDetached(kController, controllerArgs)) {
        std::fprintf(stderr, "Relaunchor: the controller was not started again\n");
        return 1;
    }
    return 0;
}
