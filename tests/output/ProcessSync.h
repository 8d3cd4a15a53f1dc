// Small helpers for tests with a second process: bounded reads of whole pipe messages (the
// signals between the test and its child are qr7test::Channel of ChildProcess.h).
#pragma once
#include <chrono>
#include <memory>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>

#include <qr7platform/local_pipe.h>

#include "ChildProcess.h"
#include "ProcEntries.h"
#include "wire/TouchWire.h"

namespace outtest {

using qr7test::openDescriptors;
using qr7test::threadCount;

// Connects to the pipe, retrying until it exists or timeoutMs passes.
inline std::unique_ptr<qr7::PipeConnection> connectWithin(const std::string& name, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (auto c = qr7::pipeConnect(name)) return c;
        if (std::chrono::steady_clock::now() >= deadline) return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Reads exactly one 20-byte message, giving up after timeoutMs in all.
inline bool readMessage(qr7::PipeConnection& c, qr7out::PipeMessage* out, int timeoutMs)
{
    uint8_t bytes[qr7out::kPipeMessageSize];
    std::size_t got = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (got < sizeof bytes) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) return false;
        const ssize_t n = c.readSomeFor(bytes + got, sizeof bytes - got, int(left));
        if (n <= 0) return false;
        got += std::size_t(n);
    }
    *out = qr7out::decodePipeMessage(bytes);
    return true;
}

// True when a message is waiting to be read right now.
inline bool messageWaiting(qr7::PipeConnection& c)
{
    pollfd p{c.fd(), POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
}

} // namespace outtest
