// 100 unplug/re-plug cycles of the simulated board through the real link thread on the real
// clock (about two and a half minutes: a board is only given up after a second of failed
// reads). Counters: reconnects (must equal cycles), descriptor and thread counts before and
// after (must not grow), and the longest time from a re-plug to the first report.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <qr7platform/clock.h>

#include "ProcEntries.h"
#include "link/UsbMiscDevice3.h"
#include "qr7sim/SimBoardBackend.h"

namespace {

using qr7test::openDescriptors;
using qr7test::threadCount;

// Takes reports until one arrives or timeoutMs pass; true when one came.
bool reportWithin(UsbMiscDevice3& link, int timeoutMs)
{
    int count = 0, size = 0;
    uint8_t bytes[512];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        bool got = false;
        while (link.TakeReport(&count, &size, bytes)) got = got || count > 0;
        if (got) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Drains for ms milliseconds.
void drainFor(UsbMiscDevice3& link, int ms)
{
    int count = 0, size = 0;
    uint8_t bytes[512];
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        while (link.TakeReport(&count, &size, bytes)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void LinkReplugCycles(benchmark::State& state)
{
    const int cycles = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::string error;
        auto backend = qr7sim::SimBoardBackend::fromSelection("sim:hold", qr7::systemClock(), &error);
        if (!backend) {
            state.SkipWithError(error.c_str());
            return;
        }
        const std::size_t fdsBefore = openDescriptors();
        const std::size_t threadsBefore = threadCount();
        UsbMiscDevice3 link(*backend, qr7::systemClock());
        link.SetConnectWanted(1);
        if (!reportWithin(link, 5000)) {
            state.SkipWithError("the board was never connected");
            return;
        }
        int reconnects = 0;
        double longestMs = 0;
        std::size_t fdsDuring = 0, threadsDuring = 0;
        for (int i = 0; i < cycles; ++i) {
            backend->board()->setPlugged(false);
            drainFor(link, 1300); // the link gives the board up after a second of failed reads
            backend->board()->setPlugged(true);
            const auto start = std::chrono::steady_clock::now();
            if (reportWithin(link, 5000)) {
                ++reconnects;
                longestMs = std::max(longestMs, std::chrono::duration<double, std::milli>(
                                                    std::chrono::steady_clock::now() - start).count());
            }
            if (i == 0) {
                fdsDuring = openDescriptors();
                threadsDuring = threadCount();
            }
        }
        state.counters["cycles"] = cycles;
        state.counters["reconnects"] = reconnects;
        state.counters["longest_replug_to_report_ms"] = longestMs;
        state.counters["fds_after_first_cycle"] = static_cast<double>(fdsDuring);
        state.counters["fds_at_end"] = static_cast<double>(openDescriptors());
        state.counters["threads_after_first_cycle"] = static_cast<double>(threadsDuring);
        state.counters["threads_at_end"] = static_cast<double>(threadCount());
        state.counters["fds_before_link"] = static_cast<double>(fdsBefore);
        state.counters["threads_before_link"] = static_cast<double>(threadsBefore);
    }
}
BENCHMARK(LinkReplugCycles)->Arg(100)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
