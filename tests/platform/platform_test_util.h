// Small helpers for tests that cross process boundaries: a forked child with a bounded wait,
// byte channels between parent and child with bounded reads, and unique object names.
#pragma once
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "ChildProcess.h"
#include "TempDir.h"
#include "TestNamespace.h"

namespace qr7test {

// A name no other test (in this or a parallel test process) uses.
inline std::string uniqueName(const std::string& stem)
{
    static std::atomic<int> counter{0};
    return "qr7t-" + stem + "-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

using Child = ChildProcess;

using ScratchDir = TempDir;

} // namespace qr7test
