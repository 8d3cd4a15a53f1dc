#include "QualityRun.h"

#include <cstdio>
#include <memory>
#include <string>

#include <qr7platform/clock.h>

#include "calibration/Edge_Stretch.h"
#include "global/Global_Data.h"
#include "output/ShareMouseCommon.h"
#include "processing/CalibrationShared.h"
#include "qr7sim/SimBoard.h"
#include "qr7sim/SimOptions.h"
#include "shell/ControllerCore.h"

namespace qr7quality {

namespace {

constexpr double kTailMs = 1000.0;

class QuietFrontEnd final : public ControllerFrontEnd {
public:
    void ShowScanRate(int32_t) override {}
    void ShowPluginUsb() override {}
    void EndProgram() override {}
    void SelectLoggingItem(LoggingItem) override {}
    void ShowPlay() override {}
    void ShowRecord() override {}
};

class Collector final : public ControllerObserver {
public:
    Collector(qr7::Clock& clock, Global_Data& global, uint32_t start, std::vector<OutputSample>& out)
        : clock_(clock), global_(global), start_(start), out_(out) {}

    void OnFrameOutput(const ShareMouse& hub) override
    {
        OutputSample s;
        s.t = static_cast<double>(static_cast<uint32_t>(clock_.tickMs() - start_));
        s.suspended = global_.outputSuspended();
        for (int k = 0; k < 2; ++k) {
            const ImagePeak2D& touch = hub.finalTouch(k);
            s.present[k] = touch.present();
            s.x[k] = touch.x.position;
            s.y[k] = touch.y.position;
        }
        out_.push_back(s);
    }

private:
    qr7::Clock& clock_;
    Global_Data& global_;
    uint32_t start_;
    std::vector<OutputSample>& out_;
};

} // namespace

RunResult RunPlan(const RunOptions& options)
{
    RunResult result;
    result.plan = BuildPlan(options.display);
    result.endMs = result.plan.scenario.durationMs() + kTailMs;
    result.outputs.reserve(static_cast<std::size_t>(result.endMs / 10.0 * 2.5));

    // Never opened: the records are computed, not published.
    ShareMouseCommon::Names names;
    names.block = "qr7-quality-unused";
    names.mutex = "qr7-quality-unused-mutex";
    names.pipe = "qr7-quality-unused";
    ShareMouseCommon common(names);

    qr7::VirtualClock clock;
    qr7sim::SimOptions sim;
    sim.seed = options.seed;
    auto board = std::make_shared<qr7sim::SimBoard>(sim, result.plan.scenario);

    ControllerCore::Environment env;
    env.clock = &clock;
    env.common = &common;
    env.settingsPath.clear();
    env.saveSettings = false;
    env.calibrateWhenMissing = !options.faults.skipCalibration;
    env.display = [] { return qr7::DisplayInfo(); };
    env.link = std::make_unique<SimDirectLink>(board, clock);

    QuietFrontEnd frontEnd;
    const uint32_t start = clock.tickMs();
    ControllerCore core(std::move(env), frontEnd);  // with process-wide state of its own
    Global_Data& global = core.global();
    global.setLauncher([](const std::string&, const std::vector<std::string>&) {});
    global.setNotifier([](const std::string& text, const std::string& caption) {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    });
    if (options.faults.heavyTracker) core.panel().Tracker().SetBlendWeight(0.9f);
    Collector collector(clock, global, start, result.outputs);
    core.SetObserver(&collector);
    core.Start();

    core.RunVirtualUntil(clock, start + static_cast<uint32_t>(result.plan.measureFromMs));
    result.calibrated = core.engine().isPresent() && !core.calibrationWindow().shown();
    core.RunVirtualUntil(clock, start + static_cast<uint32_t>(result.endMs));
    core.Shutdown();
    return result;
}

} // namespace qr7quality
