// Processor time of the link, measured over a few seconds of real time:
//  * LinkThreadWhileStreaming: the link's own worker thread while the simulated board streams
//    100 frames a second through it and a consumer takes the reports every 10 ms;
//  * HeadlessControllerWithoutBoard: the whole QR7-64W process (--headless --board hid) on a
//    machine without the board.
//  * LinkOnHidraw/board_takes_writes:{1,0}: the link's threads (worker and hidraw writer) over
//    the real hidraw device code on a pipe fed with 800 reports a second, the output reports
//    going to a board end that takes them (1) or takes none, so every write is stuck (0).
// Counters: cpu_percent (of one core), wakeups_per_s (link threads only), reports_per_s.
#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <qr7platform/clock.h>

#include "BlockedWriteSocket.h"
#include "TestNamespace.h"
#include "PipeBoardBackend.h"
#include <atomic>
#include <fcntl.h>

#include "link/UsbMiscDevice3.h"
#include "qr7sim/SimBoardBackend.h"

namespace {

constexpr int kSeconds = 5;

std::set<std::string> threadIds()
{
    std::set<std::string> ids;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ids.insert(e->d_name);
        closedir(d);
    }
    return ids;
}

// CPU nanoseconds and voluntary + involuntary switches of one thread.
struct ThreadUse {
    double cpuNs = 0;
    double switches = 0;
};

ThreadUse threadUse(const std::string& tid)
{
    ThreadUse u;
    std::ifstream sched("/proc/self/task/" + tid + "/schedstat");
    double waitNs = 0;
    sched >> u.cpuNs >> waitNs;
    std::ifstream status("/proc/self/task/" + tid + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
            u.switches += std::atof(line.substr(line.find(':') + 1).c_str());
    }
    return u;
}

// utime + stime of a process in seconds.
double processCpuSeconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::atof(field.c_str());
        if (i == 15) stime = std::atof(field.c_str());
    }
    return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void LinkThreadWhileStreaming(benchmark::State& state)
{
    for (auto _ : state) {
        std::string error;
        auto backend = qr7sim::SimBoardBackend::fromSelection("sim:hold,rate=100", qr7::systemClock(), &error);
        if (!backend) {
            state.SkipWithError(error.c_str());
            return;
        }
        const std::set<std::string> before = threadIds();
        UsbMiscDevice3 link(*backend, qr7::systemClock());
        std::string linkTid;
        for (const std::string& id : threadIds())
            if (before.count(id) == 0) linkTid = id;
        link.SetConnectWanted(1);
        int count = 0, size = 0;
        uint8_t bytes[512];
        // Let it connect, then measure.
        for (int i = 0; i < 50; ++i) {
            while (link.TakeReport(&count, &size, bytes)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const ThreadUse start = threadUse(linkTid);
        long reports = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kSeconds);
        int tick = 0;
        while (std::chrono::steady_clock::now() < until) {
            while (link.TakeReport(&count, &size, bytes)) ++reports;
            // The controller's report timer hands the board values on every 10 ms.
            link.SetBoardValues(0, 0, 0, 0, (++tick / 100) & 0xFF);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const ThreadUse end = threadUse(linkTid);
        state.counters["cpu_percent"] = (end.cpuNs - start.cpuNs) / (kSeconds * 1e9) * 100.0;
        state.counters["wakeups_per_s"] = (end.switches - start.switches) / kSeconds;
        state.counters["reports_per_s"] = static_cast<double>(reports) / kSeconds;
    }
}
BENCHMARK(LinkThreadWhileStreaming)->Iterations(1)->Unit(benchmark::kSecond);

void LinkOnHidraw(benchmark::State& state)
{
    const bool boardTakesWrites = state.range(0) != 0;
    for (auto _ : state) {
        qr7test::BlockedWriteSocket board;
        int feed[2];
        if (!board.ok() || pipe2(feed, O_CLOEXEC) != 0 || fcntl(feed[0], F_SETFL, O_NONBLOCK) != 0) {
            state.SkipWithError("no pipe or socket");
            return;
        }
        if (!boardTakesWrites) board.fill();
        std::atomic<bool> draining{boardTakesWrites};
        std::thread drainer([&] {
            while (draining.load()) board.nextReport(20);
        });
        qr7test::PipeBoardBackend backend(feed[0], board.deviceEnd());
        const std::set<std::string> before = threadIds();
        {
            UsbMiscDevice3 link(backend, qr7::systemClock());
            link.SetConnectWanted(1);
            int count = 0, size = 0, tick = 0;
            uint8_t bytes[512];
            uint8_t report[64] = {};
            report[0] = 1;
            long reports = 0;
            auto step = [&] {
                for (int i = 0; i < 8; ++i) (void)!write(feed[1], report, sizeof report);
                while (link.TakeReport(&count, &size, bytes)) ++reports;
                link.SetBoardValues(0, 0, 0, 0, (++tick / 100) & 0xFF);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            };
            for (int i = 0; i < 50; ++i) step(); // connect and let the writer thread start
            std::set<std::string> linkTids;
            for (const std::string& id : threadIds())
                if (before.count(id) == 0) linkTids.insert(id);
            auto use = [&] {
                ThreadUse sum;
                for (const std::string& id : linkTids) {
                    const ThreadUse u = threadUse(id);
                    sum.cpuNs += u.cpuNs;
                    sum.switches += u.switches;
                }
                return sum;
            };
            const ThreadUse start = use();
            reports = 0;
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kSeconds);
            while (std::chrono::steady_clock::now() < until) step();
            const ThreadUse end = use();
            state.counters["cpu_percent"] = (end.cpuNs - start.cpuNs) / (kSeconds * 1e9) * 100.0;
            state.counters["wakeups_per_s"] = (end.switches - start.switches) / kSeconds;
            state.counters["reports_per_s"] = static_cast<double>(reports) / kSeconds;
            state.counters["threads"] = static_cast<double>(linkTids.size());
        }
        // Let a stuck write through, so its thread ends and closes its descriptor.
        draining.store(true);
        close(board.takeDeviceEnd());
        bool closed = false;
        while (!closed && !board.nextReport(2000, &closed).empty()) {
        }
        draining.store(false);
        drainer.join();
        close(feed[0]);
        close(feed[1]);
    }
}
BENCHMARK(LinkOnHidraw)->ArgName("board_takes_writes")->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kSecond);

void HeadlessControllerWithoutBoard(benchmark::State& state)
{
    for (auto _ : state) {
        const std::string dir = (std::filesystem::temp_directory_path() /
                                 ("qr7-link-bench-" + std::to_string(getpid()))).string();
        std::filesystem::create_directories(dir + "/run");
        std::ofstream(dir + "/run/QR7-64W.INI") << "Win7Touch=0\n";
        const pid_t pid = fork();
        if (pid == 0) {
            // Its own object namespace, so it never meets a running controller.
            setenv("QR7_NAMESPACE", ("bench" + std::to_string(getppid())).c_str(), 1);
            if (chdir((dir + "/run").c_str()) != 0) _exit(126);
            if (std::freopen("/dev/null", "w", stdout) == nullptr || std::freopen("/dev/null", "w", stderr) == nullptr)
                _exit(125);
            execl(QR7_CONTROLLER_PATH, QR7_CONTROLLER_PATH, "--headless", "--board", "hid", static_cast<char*>(nullptr));
            _exit(127);
        }
        std::this_thread::sleep_for(std::chrono::seconds(2)); // start-up is not what is measured
        const double start = processCpuSeconds(pid);
        std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
        const double end = processCpuSeconds(pid);
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        qr7test::ScopedNamespace ns("bench" + std::to_string(getpid()));  // its folder goes with it
        state.counters["cpu_percent"] = (end - start) / kSeconds * 100.0;
    }
}
BENCHMARK(HeadlessControllerWithoutBoard)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
