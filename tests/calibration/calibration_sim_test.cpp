// The whole calibration on the board simulator, on virtual time: the simulator's calibration
// scenario touches the four targets on a slanted, shifted foil; the report stream runs through
// the processing chain, whose frame step drives the engine; the window logic repaints every
// 100 ms as the real window does. Afterwards touches come out at the simulator's true screen
// positions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "calibration/Calibrate.h"
#include "calibration/CalibrationSinks.h"
#include "calibration/XCalibFrameCore.h"
#include "global/Global_Data.h"
#include "processing/CalibrationShared.h"
#include "processing/DualPageCore.h"
#include "qr7sim/SimBoard.h"
#include "stream/FrameAssembler.h"

namespace {

constexpr int W = 1920;
constexpr int H = 1080;

// The last frame the output hub would get, with the simulator's truth of that moment.
class LastFrame : public TouchOutput {
public:
    void output(const ImagePeak2D& t1, const ImagePeak2D&, float, float, float, float, bool) override
    {
        touch = t1;
        truthAtOutput = truth;
        ++frames;
    }
    ImagePeak2D touch;
    qr7sim::FingerTruth truth;
    qr7sim::FingerTruth truthAtOutput;
    int frames = 0;
};

class CalibrationOnSimulatorTest : public ::testing::Test {
protected:
    // The run's own mode word and calibration records.
    Global_Data global;
    CalibrationShared shared;

    static qr7sim::SimOptions Options()
    {
        qr7sim::SimOptions o;
        o.seed = 11;
        return o;
    }
};

TEST_F(CalibrationOnSimulatorTest, FourTargetsThenTouchesLandOnTheirScreenPositions)
{
    qr7sim::Scenario scenario;
    ASSERT_TRUE(qr7sim::Scenario::builtIn("calibrate", scenario));
    ASSERT_TRUE(scenario.hasMounting());
    // After the calibration: fingers held at places away from the edges.
    const float checks[][2] = {{0.3f, 0.4f}, {0.7f, 0.62f}, {0.5f, 0.5f}, {0.22f, 0.78f},
                               {0.81f, 0.25f}};
    double t = scenario.durationMs() + 1000.0;
    for (const auto& c : checks) {
        scenario.addDown(0, t, c[0], c[1]);
        scenario.addUp(0, t + 2000.0);
        t += 3000.0;
    }

    qr7sim::SimBoard board(Options(), scenario);
    DualPageCore core(shared);
    FrameAssembler assembler;
    Calibrate engine(shared, global);
    XCalibFrameCore window(shared, global);
    window.link(&engine);
    CalibrateFrameLink calibrationLink(engine);
    XCalibAreaLink areaLink(window);
    LastFrame out;

    const float gain = 32768.0f * (20.0f * 0.01f);
    for (ProcEdge* edge : {&core.XEdge(), &core.YEdge()}) {
        edge->SetThreshold(10.0f);
        edge->SetGain(gain);
    }
    core.PairSmoother().SetCentreDamping(80);
    core.PairSmoother().SetRadiusDamping(75);
    core.PairSmoother().SetAngleDamping(75);
    FrameSinks sinks;
    sinks.calibration = &calibrationLink;
    sinks.activeArea = &areaLink;
    sinks.output = &out;
    core.SetSinks(sinks);
    core.SetPanelReady(true);
    board.setTruthCallback([&out](const qr7sim::SimTruth& truth) {
        if (truth.type == 1 || truth.type == 2) out.truth = truth.finger[0];
    });
    board.start(0);

    auto runUntil = [&](uint32_t& now, uint32_t endMs) {
        for (; now <= endMs; now += 10) {
            board.advanceTo(now);
            uint8_t report[64];
            std::size_t length = 0;
            for (int taken = 0; taken < 100 && board.pollReport(report, &length); ++taken) {
                if (!assembler.Feed(report, static_cast<int>(length), core)) continue;
                int v[5];
                core.GetCommand(&v[0], &v[1], &v[2], &v[3], &v[4]);
                uint8_t o[9] = {0, 1, static_cast<uint8_t>(core.EdgePreScale()),
                                static_cast<uint8_t>(core.CentrePreScale())};
                for (int i = 0; i < 5; ++i) o[4 + i] = static_cast<uint8_t>(v[i] & 0xFF);
                board.receiveOutputReport(o, sizeof(o));
            }
            core.Tick();
            if (now % 100 == 0) {
                window.paint(W, H);
                window.timerTick();
            }
        }
    };

    uint32_t now = 0;
    runUntil(now, 1000);
    // The "Calibrate" action.
    global.setOutputSuspended(true);
    ASSERT_TRUE(window.open(W, H));
    const uint32_t calibrationEnd = static_cast<uint32_t>(scenario.durationMs()) - 15000;
    runUntil(now, calibrationEnd);
    ASSERT_FALSE(window.shown()) << "engine state " << engine.state();
    ASSERT_EQ(engine.state(), 1);
    EXPECT_FALSE(global.outputSuspended());
    EXPECT_TRUE(global.calibrated());
    EXPECT_TRUE(engine.isPresent());

    // Each check point: the last frame before the finger lifts.
    double at = scenario.durationMs() - 15000.0 + 1000.0;
    for (const auto& c : checks) {
        SCOPED_TRACE(::testing::Message() << c[0] << "," << c[1]);
        runUntil(now, static_cast<uint32_t>(at + 1900.0));
        ASSERT_TRUE(out.truthAtOutput.valid);
        ASSERT_TRUE(out.touch.present());
        EXPECT_NEAR(out.touch.x.position, out.truthAtOutput.screenX, 0.005f);
        EXPECT_NEAR(out.touch.y.position, out.truthAtOutput.screenY, 0.005f);
        at += 3000.0;
    }
}

} // namespace
