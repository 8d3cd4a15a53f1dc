#include "QualityRun.h"

#include <memory>

#include <qr7platform/clock.h>

#include "global/Global_Data.h"
#include "qr7sim/SimBoard.h"
#include "qr7sim/SimOptions.h"
#include "shell/ControllerCore.h"
#include "shell/VirtualRun.h"

namespace qr7quality {

namespace {

constexpr double kTailMs = 1000.0;

class Collector final : public ControllerObserver {
public:
    Collector(qr7::Clock& clock, Global_Data& global, uint32_t start, std::vector<OutputSample>& out)
        : clock_(clock), global_(global), start_(start), out_(out) {}

    void OnFrameOutput(const ShareMouse& hub) override
    {
        OutputSample s;
        // Unsigned subtraction keeps the elapsed time right across a wrap of the tick counter: a
        // start of 4294967290 and a tick of 4 give 10 ms.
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

    VirtualRun::Options runOptions;
    runOptions.name = "qr7-quality";
    runOptions.calibrateWhenMissing = !options.faults.skipCalibration;
    VirtualRun run(runOptions);
    qr7sim::SimOptions sim;
    sim.seed = options.seed;
    auto board = std::make_shared<qr7sim::SimBoard>(sim, result.plan.scenario);

    ControllerCore& core = run.Build(run.SimulatedBoard(board));  // with process-wide state of its own
    if (options.faults.heavyTracker) core.panel().Tracker().SetBlendWeight(0.9f);
    Collector collector(run.clock(), core.global(), run.clock().tickMs(), result.outputs);
    core.SetObserver(&collector);
    core.Start();

    run.RunUntil(static_cast<uint32_t>(result.plan.measureFromMs));
    result.calibrated = core.engine().isPresent() && !core.calibrationWindow().shown();
    run.RunUntil(static_cast<uint32_t>(result.endMs));
    run.Shutdown();
    return result;
}

} // namespace qr7quality
