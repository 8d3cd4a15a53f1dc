// Cost of the whole chain: report bytes through the report loop, reassembly, the edge and scan
// stages, the frame step with the calibration mapping, the output hub and the publishing into
// a block and a pipe (private names). The report stream is taken from the board simulator once,
// in closed loop, and then played round and round.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include <qr7platform/clock.h>
#include <qr7platform/named_mutex.h>
#include <qr7platform/shared_memory.h>

#include "IdentityCalibration.h"
#include "global/Global_Data.h"
#include "output/ShareMouseCommon.h"
#include "qr7sim/Scenario.h"
#include "qr7sim/SimBoard.h"
#include "shell/ControllerCore.h"
#include "shell/QuietFrontEnd.h"
#include "shell/VirtualRun.h"

namespace {

struct Entry {
    unsigned char bytes[64];
    int length;
};

// Passes the simulator's reports on and keeps a copy of each.
class CaptureLink final : public ControllerLink {
public:
    CaptureLink(std::unique_ptr<ControllerLink> inner, std::vector<Entry>& out) : inner_(std::move(inner)), out_(out) {}
    bool TakeReport(int* count, int* size, unsigned char* bytes) override
    {
        if (!inner_->TakeReport(count, size, bytes)) return false;
        if (capture && *count <= 64) {
            Entry e;
            std::memcpy(e.bytes, bytes, static_cast<std::size_t>(*count));
            e.length = *count;
            out_.push_back(e);
        }
        return true;
    }
    void SetBoardValues(int c, int p1, int p2, int p3, int s) override { inner_->SetBoardValues(c, p1, p2, p3, s); }
    void SetScanSetting(int i, int v) override { inner_->SetScanSetting(i, v); }
    void SetConnectWanted(uint8_t f) override { inner_->SetConnectWanted(f); }
    bool capture = false;

private:
    std::unique_ptr<ControllerLink> inner_;
    std::vector<Entry>& out_;
};

// Plays the captured entries round and round.
class LoopLink final : public ControllerLink {
public:
    explicit LoopLink(const std::vector<Entry>& entries) : entries_(entries) {}
    bool TakeReport(int* count, int* size, unsigned char* bytes) override
    {
        const Entry& e = entries_[next_];
        next_ = (next_ + 1) % entries_.size();
        std::memcpy(bytes, e.bytes, static_cast<std::size_t>(e.length));
        *count = e.length;
        *size = 1;
        return true;
    }
    void SetBoardValues(int, int, int, int, int) override {}
    void SetScanSetting(int, int) override {}
    void SetConnectWanted(uint8_t) override {}

private:
    const std::vector<Entry>& entries_;
    std::size_t next_ = 0;
};

class FrameCounter final : public ControllerObserver {
public:
    void OnFrameOutput(const ShareMouse&) override { ++frames; }
    long frames = 0;
};

std::string SettingsFile()
{
    static std::string path;
    if (path.empty()) {
        path = "/tmp/qr7-chain-bench-" + std::to_string(getpid()) + ".ini";
        std::FILE* f = std::fopen(path.c_str(), "w");
        std::fputs(qr7test::kIdentityOnThePipe.c_str(), f);
        std::fclose(f);
    }
    return path;
}

// A finger moving in circles (or none), 20 s of closed-loop stream after 2 s of baseline.
const std::vector<Entry>& Stream(bool touching)
{
    static std::vector<Entry> streams[2];
    std::vector<Entry>& out = streams[touching ? 1 : 0];
    if (!out.empty()) return out;
    qr7sim::Scenario s;
    if (touching) {
        for (int turn = 0; turn < 40; ++turn) {
            const double t0 = 2000.0 + turn * 500.0;
            const float dx = (turn % 4 == 0 || turn % 4 == 3) ? 0.2f : 0.8f;
            const float dy = (turn % 4 < 2) ? 0.2f : 0.8f;
            s.addDown(0, t0, dx, dy);
        }
    }
    qr7sim::SimOptions o;
    o.seed = 3;
    auto board = std::make_shared<qr7sim::SimBoard>(o, s);
    VirtualRun::Options options;
    options.name = "qr7-chain-bench";
    options.settingsPath = SettingsFile();
    options.calibrateWhenMissing = false;
    VirtualRun run(options);
    auto link = std::make_unique<CaptureLink>(run.SimulatedBoard(board), out);
    CaptureLink* capture = link.get();
    run.Build(std::move(link)).Start();
    run.RunUntil(2500);
    capture->capture = true;
    run.RunUntil(22500);
    return out;
}

// One controller on the looped stream, publishing to a private block and pipe.
struct Rig {
    explicit Rig(const std::vector<Entry>& stream)
    {
        names.block = "qr7-chain-bench-mem-" + std::to_string(getpid());
        names.mutex = "qr7-chain-bench-mtx-" + std::to_string(getpid());
        names.pipe = "qr7-chain-bench-pipe-" + std::to_string(getpid());
        common = std::make_unique<ShareMouseCommon>(names);
        common->open();
        ControllerCore::Environment env;
        env.clock = &clock;
        env.link = std::make_unique<LoopLink>(stream);
        env.common = common.get();
        env.settingsPath = SettingsFile();
        env.saveSettings = false;
        env.display = [] { return qr7::DisplayInfo(); };
        core = std::make_unique<ControllerCore>(std::move(env), fe);
        core->SetObserver(&counter);
        // Ready, settings loaded and the tuning pushed, as after the first second.
        core->RefreshOncePerSecond();
        core->global().setOutputSuspended(false);
        for (int i = 0; i < 100; ++i) core->ReportTick();
    }
    ~Rig()
    {
        core.reset();
        common.reset();
        qr7::SharedMemory::unlink(names.block);
        qr7::NamedMutex::unlink(names.mutex);
    }
    qr7::VirtualClock clock;
    QuietFrontEnd fe;
    FrameCounter counter;
    ShareMouseCommon::Names names;
    std::unique_ptr<ShareMouseCommon> common;
    std::unique_ptr<ControllerCore> core;
};

// One measured step: a report loop run and the panel's tick. Out of line so that callgrind can
// count it alone: valgrind --tool=callgrind --toggle-collect='*ChainStep*' chain_bench ...
__attribute__((noinline)) void ChainStep(ControllerCore& core)
{
    core.reportLoop().RunReportLoop();
    core.panel().Tick();
}

// Report bytes to published records, per frame that reaches the output hub.
void BM_ChainPerFrame(benchmark::State& state)
{
    Rig rig(Stream(state.range(0) != 0));
    const long before = rig.counter.frames;
    for (auto _ : state) ChainStep(*rig.core);
    const long frames = rig.counter.frames - before;
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["time_per_frame"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ChainPerFrame)->Arg(1)->Arg(0)->ArgName("touching");

// One report timer tick at its full burst of 100 reports (report loop, scan settings, tick).
void BM_ReportLoopBurst(benchmark::State& state)
{
    Rig rig(Stream(state.range(0) != 0));
    for (auto _ : state) rig.core->ReportTick();
    state.SetItemsProcessed(state.iterations() * ReportLoop::kMaxStepsPerRun);
}
BENCHMARK(BM_ReportLoopBurst)->Arg(1)->Arg(0)->ArgName("touching");

} // namespace
