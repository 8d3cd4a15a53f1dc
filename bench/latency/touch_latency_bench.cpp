// How long a touch takes through the controller, in real time: from the board report written
// into the link to the touch leaving the controller on each road.
//
// The board is the simulator in closed loop behind the real hidraw device code: its reports go
// into a pipe the link's worker thread reads, the controller's output reports come back through
// a socket and steer it (PipeBoardBackend, as the link benchmark has it). The whole controller
// core runs on the real clock, its report timer every 10 ms as the window's timer fires. The
// touches: 120 of them, each landing, sliding and lifting.
//
// A road's event is a touch-down, a move or a lift of finger 1 as it leaves the controller:
//  * device: the 65-byte report written to the virtual touch device (here a pipe behind the
//    hidraw code), timed when a reader has it (touch mode);
//  * block: the record written into the shared block, timed when the output hub returns;
//  * pipe: the 20-byte message as a pipe client receives it (both in publishing mode).
// Its latency is counted from the moment the board wrote the report that completed the frame
// whose output it is. "timer" is the part of it that the report waited for the report timer's
// tick (tick start minus report written, 0 when the tick was under way); "share" is the sum of
// those waits over the sum of the latencies. Figures in ms, on standard output as a table and as
// counters.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <qr7platform/clock.h>
#include <qr7platform/hid.h>
#include <qr7platform/linux/hidraw.h>
#include <qr7platform/local_pipe.h>
#include <qr7platform/named_mutex.h>
#include <qr7platform/shared_memory.h>

#include "BlockedWriteSocket.h"
#include "FakeHid.h"
#include "IdentityCalibration.h"
#include "PipeBoardBackend.h"
#include "TempDir.h"
#include "global/Global_Data.h"
#include "output/ShareMouse.h"
#include "output/ShareMouseCommon.h"
#include "qr7sim/Scenario.h"
#include "qr7sim/SimBoard.h"
#include "shell/ControllerCore.h"
#include "shell/QuietFrontEnd.h"
#include "wire/TouchWire.h"

namespace {

using Steady = std::chrono::steady_clock;

int64_t nowNs() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Steady::now().time_since_epoch()).count(); }

constexpr int kTouches = 120;
constexpr double kFirstTouchMs = 2500.0;
constexpr double kTouchPeriodMs = 400.0;
constexpr std::size_t kMaxReports = 1 << 18;
constexpr std::size_t kMaxEvents = 1 << 16;

// Lands, slides for 150 ms, rests, lifts; places spread over the screen.
qr7sim::Scenario touches()
{
    qr7sim::Scenario s;
    for (int i = 0; i < kTouches; ++i) {
        const double t = kFirstTouchMs + i * kTouchPeriodMs;
        const float x = 0.15f + 0.6f * static_cast<float>((i * 37) % 100) / 100.0f;
        const float y = 0.15f + 0.6f * static_cast<float>((i * 61) % 100) / 100.0f;
        s.addDown(0, t, x, y);
        s.addDown(0, t + 150.0, x + 0.06f, y + 0.04f);
        s.addDown(0, t + 250.0, x + 0.06f, y + 0.04f);
        s.addUp(0, t + 260.0);
    }
    return s;
}

double scenarioEndMs() { return kFirstTouchMs + kTouches * kTouchPeriodMs + 500.0; }

// The board's side: every report written into the feed pipe, with the time it was written.
class PipeFedBoard {
public:
    static constexpr std::size_t kReportBytes = 64;

    PipeFedBoard(int feedFd, qr7test::BlockedWriteSocket& outputs)
        : board_(qr7sim::SimOptions(), touches()), feedFd_(feedFd), outputs_(outputs), written_(kMaxReports),
          bytes_(kMaxReports * kReportBytes)
    {
    }
    void run(const std::atomic<bool>& stop)
    {
        qr7::Clock& clock = qr7::systemClock();
        board_.start(clock.tickMs());
        uint8_t report[kReportBytes];
        std::size_t length = 0;
        while (!stop.load()) {
            board_.advanceTo(clock.tickMs());
            while (board_.pollReport(report, &length)) {
                const std::size_t n = count_.load(std::memory_order_relaxed);
                if (n < kMaxReports) {
                    std::memcpy(&bytes_[n * kReportBytes], report, kReportBytes);
                    written_[n].store(nowNs(), std::memory_order_relaxed);
                    count_.store(n + 1, std::memory_order_release);
                }
                if (write(feedFd_, report, sizeof report) != static_cast<ssize_t>(sizeof report)) ++lost_;
            }
            // The controller's output reports steer the board (scan commands, pre-scales).
            for (;;) {
                const std::vector<uint8_t> out = outputs_.nextReport(0);
                if (out.empty()) break;
                board_.receiveOutputReport(out.data(), out.size());
            }
            std::this_thread::sleep_for(std::chrono::microseconds(250));
        }
    }
    // The first written report from index `from` on with these bytes: reports reach the report
    // loop in order, but the link's queue may drop some when the loop falls behind (and does,
    // before its timer first fires). kNone when there is none.
    static constexpr std::size_t kNone = ~std::size_t(0);
    static constexpr std::size_t kSearchWindow = 20000;
    std::size_t find(const uint8_t* report, std::size_t from) const
    {
        const std::size_t n = std::min(count_.load(std::memory_order_acquire), from + kSearchWindow);
        for (std::size_t i = from; i < n; ++i)
            if (std::memcmp(&bytes_[i * kReportBytes], report, kReportBytes) == 0) return i;
        return kNone;
    }
    // When report `index` was written.
    int64_t writtenAt(std::size_t index) const { return written_[index].load(std::memory_order_relaxed); }
    std::size_t reports() const { return count_.load(); }
    std::size_t lost() const { return lost_; }

private:
    qr7sim::SimBoard board_;
    int feedFd_;
    qr7test::BlockedWriteSocket& outputs_;
    std::vector<std::atomic<int64_t>> written_;
    std::vector<uint8_t> bytes_;
    std::atomic<std::size_t> count_{0};
    std::size_t lost_ = 0;
};

// The USB link, telling which of the board's reports the report loop took last (on the core's
// thread).
class CountingLink final : public ControllerLink {
public:
    CountingLink(qr7::HidBackend& backend, qr7::Clock& clock, const PipeFedBoard& board)
        : inner_(backend, clock), board_(board)
    {
    }
    bool TakeReport(int* count, int* size, unsigned char* bytes) override
    {
        if (!inner_.TakeReport(count, size, bytes)) return false;
        if (*count == static_cast<int>(PipeFedBoard::kReportBytes)) {
            const std::size_t at = board_.find(bytes, next_);
            if (at != PipeFedBoard::kNone) {
                last = at;
                next_ = at + 1;
                ++taken;
            } else {
                ++unknown;
            }
        }
        return true;
    }
    void SetBoardValues(int c, int p1, int p2, int p3, int s) override { inner_.SetBoardValues(c, p1, p2, p3, s); }
    void SetScanSetting(int i, int v) override { inner_.SetScanSetting(i, v); }
    void SetConnectWanted(uint8_t f) override { inner_.SetConnectWanted(f); }
    void Stop() override { inner_.Stop(); }
    std::size_t taken = 0;    // reports matched to the board's
    std::size_t unknown = 0;  // reports that were not (must stay 0)
    std::size_t last = PipeFedBoard::kNone;

private:
    UsbControllerLink inner_;
    const PipeFedBoard& board_;
    std::size_t next_ = 0;
};

// The virtual touch device: the real hidraw device code writing into a pipe, its sends counted
// (on the core's thread); a reader thread takes each report as it arrives.
class PipeTouchDevice final : public qr7test::OutputReportDevice {
public:
    PipeTouchDevice(std::unique_ptr<qr7::HidDevice> inner, std::atomic<std::size_t>& sends)
        : inner_(std::move(inner)), sends_(sends)
    {
    }
    bool setOutputReport(const uint8_t* report, std::size_t length) override
    {
        sends_.fetch_add(1);
        return inner_->setOutputReport(report, length);
    }

private:
    std::unique_ptr<qr7::HidDevice> inner_;
    std::atomic<std::size_t>& sends_;
};

class PipeTouchBackend final : public qr7::HidBackend {
public:
    explicit PipeTouchBackend(int writeFd) : writeFd_(writeFd) {}
    std::vector<qr7::HidDeviceInfo> enumerate() override { return {qr7test::FakeHidBackend::virtualTouch("pipe-touch")}; }
    std::unique_ptr<qr7::HidDevice> open(const std::string&, qr7::HidAccess access) override
    {
        const int fd = fcntl(writeFd_, F_DUPFD_CLOEXEC, 0);
        if (fd < 0 || access != qr7::HidAccess::Write) {
            if (fd >= 0) close(fd);
            return nullptr;
        }
        return std::make_unique<PipeTouchDevice>(qr7::makeHidrawDevice(fd, access, true), sends);
    }
    std::atomic<std::size_t> sends{0};

private:
    int writeFd_;
};

// Finger 1 as one road shows it.
struct Finger {
    bool down = false;
    int32_t x = 0, y = 0;  // in the road's own units
};

enum class Kind { Down, Move, Lift, None };

Kind kindOf(const Finger& before, const Finger& now)
{
    if (now.down && !before.down) return Kind::Down;
    if (!now.down && before.down) return Kind::Lift;
    if (now.down && (now.x != before.x || now.y != before.y)) return Kind::Move;
    return Kind::None;
}

// One output hub call: the times behind it and what it put out.
struct HubCall {
    int64_t reportWritten = -1;  // the board's write of the report that completed the frame
    int64_t tickStart = 0;       // the report timer's tick that took it
    int64_t hubDone = 0;         // the output hub returned
    int32_t counter = 0;         // the frame counter of finger 1
    std::size_t sendsAfter = 0;  // device reports sent so far
    Finger published;            // finger 1 in the block (publishing mode)
};

class Recorder final : public ControllerObserver {
public:
    Recorder(CountingLink& link, const PipeFedBoard& board, PipeTouchBackend& device)
        : link_(link), board_(board), device_(device)
    {
        calls.reserve(kMaxEvents);
    }
    void OnFrameOutput(const ShareMouse& hub) override
    {
        if (calls.size() >= kMaxEvents || link_.last == PipeFedBoard::kNone) return;
        HubCall c;
        c.hubDone = nowNs();
        c.reportWritten = board_.writtenAt(link_.last);
        c.tickStart = tickStart;
        c.counter = hub.frameRecord().finger[0].counter;
        c.sendsAfter = device_.sends.load();
        const qr7out::FingerRecord& r = hub.publishedRecord(0);
        c.published = {r.status == qr7out::kStatusDown, r.x, r.y};
        calls.push_back(c);
    }
    int64_t tickStart = 0;
    std::vector<HubCall> calls;

private:
    CountingLink& link_;
    const PipeFedBoard& board_;
    PipeTouchBackend& device_;
};

struct Arrival {
    int64_t at = 0;
    int32_t counter = 0;  // pipe: the message's frame counter
    Finger finger;
};

struct Sample {
    Kind kind;
    double ms;
    double timerMs;
};

struct Figures {
    std::size_t n = 0;
    double p50 = 0, p95 = 0, max = 0, timerP50 = 0, share = 0;
};

Figures figuresOf(const std::vector<Sample>& samples, Kind only = Kind::None)
{
    std::vector<double> ms, timer;
    double sum = 0, timerSum = 0;
    for (const Sample& s : samples) {
        if (only != Kind::None && s.kind != only) continue;
        ms.push_back(s.ms);
        timer.push_back(s.timerMs);
        sum += s.ms;
        timerSum += s.timerMs;
    }
    Figures f;
    f.n = ms.size();
    if (ms.empty()) return f;
    std::sort(ms.begin(), ms.end());
    std::sort(timer.begin(), timer.end());
    const auto at = [](const std::vector<double>& v, double q) {
        return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
    };
    f.p50 = at(ms, 0.5);
    f.p95 = at(ms, 0.95);
    f.max = ms.back();
    f.timerP50 = at(timer, 0.5);
    f.share = sum > 0 ? timerSum / sum : 0;
    return f;
}

double toMs(int64_t ns) { return static_cast<double>(ns) / 1e6; }

Sample sampleOf(Kind kind, const HubCall& call, int64_t leftAt)
{
    return {kind, toMs(leftAt - call.reportWritten), toMs(std::max<int64_t>(0, call.tickStart - call.reportWritten))};
}

void report(benchmark::State& state, const char* road, const std::vector<Sample>& samples)
{
    static const char* kNames[] = {"down", "move", "lift"};
    const Figures all = figuresOf(samples);
    std::printf("%-6s %-5s %6zu %8.2f %8.2f %8.2f %9.2f %6.0f %%\n", road, "all", all.n, all.p50, all.p95, all.max,
                all.timerP50, all.share * 100.0);
    for (int k = 0; k < 3; ++k) {
        const Figures f = figuresOf(samples, static_cast<Kind>(k));
        std::printf("%-6s %-5s %6zu %8.2f %8.2f %8.2f %9.2f %6.0f %%\n", "", kNames[k], f.n, f.p50, f.p95, f.max,
                    f.timerP50, f.share * 100.0);
    }
    const std::string r = road;
    state.counters[r + "_events"] = static_cast<double>(all.n);
    state.counters[r + "_p50_ms"] = all.p50;
    state.counters[r + "_p95_ms"] = all.p95;
    state.counters[r + "_max_ms"] = all.max;
    state.counters[r + "_timer_share"] = all.share;
}

// road 0: touch mode (the device); 1: publishing (the block and the pipe).
void TouchLatency(benchmark::State& state)
{
    const bool touchMode = state.range(0) == 0;
    for (auto _ : state) {
        qr7test::TempDir dir;
        const std::string settings = dir.file("QR7-64W.INI");
        std::ofstream(settings) << qr7test::kIdentityCalibration << "Win7Touch=" << (touchMode ? 1 : 0) << "\n";

        qr7test::BlockedWriteSocket outputs;
        int feed[2], touchPipe[2];
        if (!outputs.ok() || pipe2(feed, O_CLOEXEC) != 0 || fcntl(feed[0], F_SETFL, O_NONBLOCK) != 0 ||
            pipe2(touchPipe, O_CLOEXEC) != 0) {
            state.SkipWithError("no pipe or socket");
            return;
        }
        qr7test::PipeBoardBackend boardBackend(feed[0], outputs.deviceEnd());
        PipeTouchBackend touchBackend(touchPipe[1]);
        PipeFedBoard board(feed[1], outputs);

        ShareMouseCommon::Names names;
        names.block = "latency-bench-mem";
        names.mutex = "latency-bench-mtx";
        names.pipe = "latency-bench-pipe";
        ShareMouseCommon common(names);
        if (!common.open()) {
            state.SkipWithError("cannot open the block and the pipe");
            return;
        }

        QuietFrontEnd frontEnd;
        ControllerCore::Environment env;
        env.clock = &qr7::systemClock();
        auto link = std::make_unique<CountingLink>(boardBackend, qr7::systemClock(), board);
        CountingLink& counting = *link;
        env.link = std::move(link);
        env.virtualDeviceHid = &touchBackend;
        env.common = &common;
        env.settingsPath = settings;
        env.saveSettings = false;
        env.display = [] { return qr7::DisplayInfo(); };
        auto core = std::make_unique<ControllerCore>(std::move(env), frontEnd);
        Recorder recorder(counting, board, touchBackend);
        core->SetObserver(&recorder);

        // The readers of the two roads that leave through the kernel.
        std::vector<Arrival> deviceArrivals, pipeArrivals;
        deviceArrivals.reserve(kMaxEvents);
        pipeArrivals.reserve(kMaxEvents);
        std::thread deviceReader([&] {
            uint8_t r[WinVirtualDriver::kReportLength];
            while (read(touchPipe[0], r, sizeof r) == static_cast<ssize_t>(sizeof r)) {
                if (deviceArrivals.size() >= kMaxEvents) continue;
                Arrival a;
                a.at = nowNs();
                a.finger = {r[3] == 7, r[5] | r[6] << 8, r[7] | r[8] << 8};
                deviceArrivals.push_back(a);
            }
        });
        // The pipe appears with the first message the hub publishes; the client connects then.
        std::unique_ptr<qr7::PipeConnection> client;
        std::thread pipeReader;
        const auto readPipe = [&] {
            uint8_t m[qr7out::kPipeMessageSize];
            while (client->readAll(m, sizeof m)) {
                const qr7out::PipeMessage msg = qr7out::decodePipeMessage(m);
                if (msg.status == qr7out::kStatusClosed) break;  // the controller's end
                if (msg.finger != 1 || pipeArrivals.size() >= kMaxEvents) continue;
                Arrival a;
                a.at = nowNs();
                a.counter = msg.count;
                a.finger = {msg.status == qr7out::kStatusDown, static_cast<int32_t>(msg.x), static_cast<int32_t>(msg.y)};
                pipeArrivals.push_back(a);
            }
        };

        std::atomic<bool> stopBoard{false};
        std::thread boardThread([&] { board.run(stopBoard); });

        // The window's two timers: the report timer first after 1 s, then every 10 ms; the
        // status timer every second.
        const auto start = Steady::now();
        auto nextReport = start + std::chrono::milliseconds(ControllerCore::kFirstReportTickMs);
        auto nextStatus = start + std::chrono::milliseconds(ControllerCore::kStatusPeriodMs);
        const auto end = start + std::chrono::milliseconds(static_cast<int64_t>(scenarioEndMs()));
        while (Steady::now() < end) {
            const auto next = std::min(nextReport, nextStatus);
            std::this_thread::sleep_until(next);
            if (Steady::now() >= nextStatus) {
                core->StatusTick();
                nextStatus += std::chrono::milliseconds(ControllerCore::kStatusPeriodMs);
            }
            if (Steady::now() >= nextReport) {
                recorder.tickStart = nowNs();
                core->ReportTick();
                if (!touchMode && !client && !recorder.calls.empty()) {
                    client = qr7::pipeConnect(names.pipe);
                    if (client) pipeReader = std::thread(readPipe);
                }
                nextReport += std::chrono::milliseconds(ControllerCore::kReportPeriodMs);
                if (nextReport < Steady::now()) nextReport = Steady::now();
            }
        }
        stopBoard.store(true);
        boardThread.join();
        // The closing marker ends the pipe client; the device's last descriptor goes with the core.
        core->Shutdown();
        const std::size_t taken = counting.taken, unknown = counting.unknown;
        core.reset();
        close(touchPipe[1]);
        deviceReader.join();
        if (pipeReader.joinable()) pipeReader.join();
        client.reset();
        close(touchPipe[0]);
        close(feed[0]);
        close(feed[1]);
        qr7::SharedMemory::unlink(names.block);
        qr7::NamedMutex::unlink(names.mutex);

        std::printf("%-6s %-5s %6s %8s %8s %8s %9s %8s\n", "road", "event", "count", "p50 ms", "p95 ms", "max ms",
                    "timer p50", "share");
        const std::vector<HubCall>& calls = recorder.calls;
        if (touchMode) {
            // The hub call that sent each device report.
            std::vector<Sample> samples;
            Finger before;
            std::size_t call = 0;
            for (std::size_t s = 0; s < deviceArrivals.size(); ++s) {
                while (call < calls.size() && calls[call].sendsAfter < s + 1) ++call;
                if (call >= calls.size()) break;
                const Kind k = kindOf(before, deviceArrivals[s].finger);
                before = deviceArrivals[s].finger;
                if (k != Kind::None && calls[call].reportWritten >= 0)
                    samples.push_back(sampleOf(k, calls[call], deviceArrivals[s].at));
            }
            report(state, "device", samples);
        } else {
            std::vector<Sample> block, pipe;
            Finger before;
            for (const HubCall& c : calls) {
                const Kind k = kindOf(before, c.published);
                before = c.published;
                if (k != Kind::None && c.reportWritten >= 0) block.push_back(sampleOf(k, c, c.hubDone));
            }
            before = Finger();
            std::size_t call = 0;
            for (const Arrival& a : pipeArrivals) {
                while (call < calls.size() && calls[call].counter < a.counter) ++call;
                if (call >= calls.size() || calls[call].counter != a.counter) continue;
                const Kind k = kindOf(before, a.finger);
                before = a.finger;
                if (k != Kind::None && calls[call].reportWritten >= 0) pipe.push_back(sampleOf(k, calls[call], a.at));
            }
            report(state, "block", block);
            report(state, "pipe", pipe);
        }
        state.counters["board_reports"] = static_cast<double>(board.reports());
        state.counters["reports_taken"] = static_cast<double>(taken);
        if (unknown != 0) state.SkipWithError("the report loop took reports the board never wrote");
        if (board.lost() != 0) state.SkipWithError("the feed pipe refused reports");
    }
}
BENCHMARK(TouchLatency)->ArgName("road")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
