// The whole controller on the board simulator in virtual time: the first start calibrates and
// then publishes touches into the block and onto the pipe at the simulator's true screen
// positions; unplugging and re-plugging the board; the once-a-second refresh's rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "IntegrationHarness.h"
#include "MonitorFixtures.h"
#include "shell/ControllerOptions.h"

#include <qr7platform/log.h>

namespace {

using integ::Harness;

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The simulated boards every whole-chain test of the first start runs on: foil sizes from the
// smallest to the largest, and foils mounted turned or mirrored against the screen (on top of
// the calibration scenario's shifted, slanted mounting). `held` bounds a still finger's distance
// from its true screen position, `path` a moving finger's distance from its path.
struct Board {
    const char* name;
    int linesX, linesY;
    int quarterTurns;
    bool mirrorX, mirrorY;
    float held, path;
};

const Board kBoards[] = {
    {"b40x30", 40, 30, 0, false, false, 0.005f, 0.01f},
    {"b14x14", 14, 14, 0, false, false, 0.008f, 0.02f},
    {"b64x64", 64, 64, 0, false, false, 0.005f, 0.01f},
    {"b40x30_turned90", 40, 30, 1, false, false, 0.005f, 0.01f},
    {"b40x30_mirroredX", 40, 30, 0, true, false, 0.005f, 0.01f},
    {"b64x64_turned180", 64, 64, 2, false, false, 0.005f, 0.01f},
    {"b14x14_turned270_mirroredY", 14, 14, 3, false, true, 0.008f, 0.02f},
};

void PrintTo(const Board& b, std::ostream* os) { *os << b.name; }

// First start without a settings file, the calibration scenario, then fingers held still and a
// drag, on each board of the table. Calibrates once per test.
class FirstStartTest : public ::testing::TestWithParam<Board> {
protected:
    static constexpr float kHeld[][2] = {{0.3f, 0.4f}, {0.7f, 0.62f}, {0.5f, 0.5f}, {0.22f, 0.78f}};

    void SetUp() override
    {
        const Board& b = GetParam();
        qr7sim::Scenario s;
        double t = integ::AppendAfterCalibration(s);
        qr7sim::Mounting m = s.mounting();
        m.quarterTurns = b.quarterTurns;
        m.mirrorX = b.mirrorX;
        m.mirrorY = b.mirrorY;
        s.setMounting(m);
        heldStart_ = t;
        for (const auto& c : kHeld) {
            s.addDown(0, t, c[0], c[1]);
            s.addUp(0, t + 2000.0);
            t += 3000.0;
        }
        dragStart_ = t;
        s.addDown(0, t, 0.2f, 0.3f);
        s.addDown(0, t + 500.0, 0.2f, 0.3f);
        s.addDown(0, t + 2500.0, 0.8f, 0.7f);
        s.addUp(0, t + 3000.0);
        qr7sim::SimOptions o = integ::SimOptions();
        o.linesX = b.linesX;
        o.linesY = b.linesY;
        h_.Build(s, o);
    }

    Harness h_{"first"};
    double heldStart_ = 0.0;
    double dragStart_ = 0.0;
};

TEST_P(FirstStartTest, CalibratesThenPublishesHeldFingersAtTheirScreenPositions)
{
    const float tolerance = GetParam().held;
    // The first refresh creates the settings file (touch-device road), then the calibration
    // starts because none is stored; it needs the board connected.
    h_.RunUntil(1500);
    ASSERT_TRUE(h_.core->calibrationWindow().shown());
    EXPECT_TRUE(h_.global().outputSuspended());
    EXPECT_NE(ReadFile(h_.settingsPath()).find("Win7Touch=1"), std::string::npos);
    EXPECT_EQ(h_.core->threshold().Get(), 10);
    EXPECT_EQ(std::count(h_.shown.begin(), h_.shown.end(), "message window"), 1);
    // Publish on the pipe road from here on (as the run command's settings file does).
    h_.global().clearModeBits(Global_Data::Win7Touch);

    h_.RunUntil(static_cast<uint32_t>(heldStart_) - 500);
    ASSERT_FALSE(h_.core->calibrationWindow().shown());
    ASSERT_TRUE(h_.core->engine().isPresent());
    EXPECT_FALSE(h_.global().outputSuspended());
    // The completed calibration was saved.
    EXPECT_NE(ReadFile(h_.settingsPath()).find("Calib_Ref_BL_SY=0.9"), std::string::npos);

    auto client = qr7::pipeConnect(h_.names.pipe);
    ASSERT_TRUE(client) << "the pipe is served once touches are published";

    std::vector<qr7out::PipeMessage> piped;
    double at = heldStart_;
    int32_t lastCounter = h_.outputs.back().counter[0];
    for (const auto& c : kHeld) {
        SCOPED_TRACE(::testing::Message() << c[0] << "," << c[1]);
        h_.RunReading(static_cast<uint32_t>(at + 1900.0), *client, piped);
        const integ::OutputSample& o = h_.outputs.back();
        ASSERT_TRUE(o.truth[0].valid);
        ASSERT_TRUE(o.touch[0].present());
        EXPECT_NEAR(o.touch[0].x.position, o.truth[0].screenX, tolerance);
        EXPECT_NEAR(o.touch[0].y.position, o.truth[0].screenY, tolerance);
        EXPECT_GT(o.counter[0], lastCounter + 150) << "frame counters advance every frame";
        lastCounter = o.counter[0];
        qr7out::FingerRecord block[2];
        h_.ReadBlock(block);
        EXPECT_EQ(block[0].counter, o.counter[0]);
        EXPECT_EQ(block[0].status, qr7out::kStatusDown);
        EXPECT_NEAR(block[0].x, o.truth[0].screenX * 1000.0f, tolerance * 1000.0f);
        EXPECT_NEAR(block[0].y, o.truth[0].screenY * 1000.0f, tolerance * 1000.0f);
        EXPECT_EQ(block[1].status, qr7out::kStatusUp);
        // The pipe's last message of finger 1 is the block's record.
        ASSERT_GE(piped.size(), 2u);
        const qr7out::PipeMessage& m = piped[piped.size() - 2];
        EXPECT_EQ(m.finger, 1);
        EXPECT_EQ(m.count, block[0].counter);
        EXPECT_EQ(m.status, qr7out::kStatusDown);
        EXPECT_NEAR(m.x / 65535.0f, block[0].x / 1000.0f, 0.002f);
        EXPECT_NEAR(m.y / 65535.0f, block[0].y / 1000.0f, 0.002f);
        at += 3000.0;
    }
    // One message per finger and frame, none lost.
    int32_t expected = piped.front().count;
    for (std::size_t i = 0; i + 1 < piped.size(); i += 2) {
        ASSERT_EQ(piped[i].count, expected) << "message " << i;
        ASSERT_EQ(piped[i + 1].count, expected);
        ++expected;
    }
}

// The lag of a moving finger: for each frame of the steady part of a drag, the time back to
// the truth sample nearest the published position.
TEST_P(FirstStartTest, AMovingFingerLagsByWhatTheSmoothingImplies)
{
    h_.RunUntil(1500);
    h_.global().clearModeBits(Global_Data::Win7Touch);
    h_.RunUntil(static_cast<uint32_t>(dragStart_ + 3000.0));
    ASSERT_TRUE(h_.core->engine().isPresent());

    double lagSum = 0.0, worstSide = 0.0;
    int n = 0;
    for (const integ::OutputSample& o : h_.outputs) {
        // The steady middle of the 2 s move.
        if (o.t < dragStart_ + 1000.0 || o.t > dragStart_ + 2300.0) continue;
        ASSERT_TRUE(o.touch[0].present()) << "lost at " << o.t;
        double best = 1e9;
        uint32_t bestT = 0;
        for (const integ::TruthSample& s : h_.truths) {
            if (s.t > o.t || s.t + 300 < o.t || !s.finger[0].valid) continue;
            const double d = std::hypot(o.touch[0].x.position - s.finger[0].screenX,
                                        o.touch[0].y.position - s.finger[0].screenY);
            if (d < best) {
                best = d;
                bestT = s.t;
            }
        }
        lagSum += o.t - bestT;
        worstSide = std::max(worstSide, best);
        ++n;
    }
    ASSERT_GT(n, 100);
    const double lag = lagSum / n;
    std::printf("%s: mean lag of a moving finger: %.1f ms (off the path by at most %.4f)\n",
                GetParam().name, lag, worstSide);
    // Tracker blend, three-frame damper mean and the jitter filter: tens of milliseconds.
    EXPECT_LT(lag, 40.0);
    EXPECT_LT(worstSide, GetParam().path);
}

INSTANTIATE_TEST_SUITE_P(Boards, FirstStartTest, ::testing::ValuesIn(kBoards),
                         [](const ::testing::TestParamInfo<Board>& info) { return std::string(info.param.name); });

// Unplugging and re-plugging the simulated board with a stored calibration: "Plugin USB", then
// the reconnect check finds the calibration, and touches resume.
TEST(IntegrationReplugTest, PluginUsbThenReconnectCheckThenTouchesResume)
{
    Harness first("cal");
    qr7sim::Scenario cal;
    integ::AppendAfterCalibration(cal);
    first.Build(cal, integ::SimOptions());
    first.RunUntil(static_cast<uint32_t>(cal.durationMs()) + 500);
    ASSERT_TRUE(first.core->engine().isPresent());
    first.core->Exit();
    EXPECT_TRUE(first.ended);
    std::string settings = ReadFile(first.settingsPath());
    first.core.reset();

    Harness h("replug");
    const std::size_t at = settings.find("Win7Touch=1");
    ASSERT_NE(at, std::string::npos);
    settings.replace(at, 11, "Win7Touch=0");
    h.WriteSettings(settings);
    qr7sim::Scenario s;
    s.setMounting(cal.mounting());  // the same foil as calibrated
    s.addDown(0, 2000.0, 0.4f, 0.6f);
    s.addDown(0, 12000.0, 0.4f, 0.6f);
    qr7sim::SimOptions o = integ::SimOptions();
    o.faults.unplugAtMs = 4000.0;
    o.faults.replugAtMs = 6500.0;
    h.Build(s, o, false);

    h.RunUntil(3900);
    ASSERT_TRUE(h.outputs.back().touch[0].present());
    EXPECT_TRUE(h.global().boardConnected());
    const std::size_t framesBefore = h.outputs.size();
    h.RunUntil(6100);
    EXPECT_EQ(h.shown.back(), "Plugin USB");
    EXPECT_FALSE(h.global().boardConnected());
    EXPECT_TRUE(h.core->reconnectCheckPending());
    EXPECT_LT(h.outputs.size(), framesBefore + 150u) << "no frames while unplugged";

    h.RunUntil(9000);
    EXPECT_TRUE(h.global().boardConnected());
    EXPECT_FALSE(h.core->reconnectCheckPending());
    EXPECT_TRUE(h.global().calibrated());
    EXPECT_FALSE(h.core->calibrationWindow().shown());
    // Neither the mouse mode nor an older system: the options program is not started
    // (integration_lift_test has the launch rule in full).
    EXPECT_EQ(std::count(h.launched.begin(), h.launched.end(), "Tunexa_Core.exe"), 0);
    const integ::OutputSample& last = h.outputs.back();
    ASSERT_TRUE(last.touch[0].present());
    EXPECT_NEAR(last.touch[0].x.position, last.truth[0].screenX, 0.005f);
    EXPECT_NEAR(last.touch[0].y.position, last.truth[0].screenY, 0.005f);
}

// Without a stored calibration, the reconnect check starts the calibration.
TEST(IntegrationReplugTest, ReconnectWithoutCalibrationStartsIt)
{
    Harness h("nocal");
    h.WriteSettings("Win7Touch=0\n");
    qr7sim::Scenario s;
    qr7sim::SimOptions o = integ::SimOptions();
    o.faults.unplugAtMs = 1500.0;
    o.faults.replugAtMs = 3500.0;
    h.Build(s, o, false);
    h.RunUntil(3200);
    EXPECT_FALSE(h.core->calibrationWindow().shown());
    EXPECT_TRUE(h.core->reconnectCheckPending());
    h.RunUntil(5100);
    EXPECT_TRUE(h.core->calibrationWindow().shown());
    EXPECT_FALSE(h.global().calibrated());
    EXPECT_TRUE(h.global().outputSuspended());
    EXPECT_EQ(h.core->sensitivity().Get(), 25);
}

TEST(IntegrationRefreshTest, SensitivityCorrection)
{
    struct Case {
        int threshold, sensitivity, step, wantThreshold, wantSensitivity;
    };
    const Case cases[] = {
        // A button's correction takes the stepped value: 41 makes the sensitivity 43, though
        // the slider keeps 40.
        {40, 30, +1, 40, 43},
        {20, 45, 0, 20, 40},   // at most threshold + 20
        {10, 20, -1, 9, 20},
        {1, 2, -1, 1, 2},      // 0 asks for at least 2
        {30, 50, +1, 31, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.threshold << "/" << c.sensitivity << " step " << c.step);
        SliderValue t(1, 40, c.threshold), s(2, 50, c.sensitivity);
        ControllerCore::SensitivityCorrection(t.Get() + c.step, t, s);
        EXPECT_EQ(t.Get(), c.wantThreshold);
        EXPECT_EQ(s.Get(), c.wantSensitivity);
    }
}

// Restart saves twice around the launch of the restart program and ends; Exit saves and ends.
TEST(IntegrationRefreshTest, RestartAndExitSaveAndEnd)
{
    struct Case {
        bool restart;
    };
    for (const Case c : {Case{true}, Case{false}}) {
        Harness h(c.restart ? "restart" : "exit");
        h.restartArguments = {"--board", "sim:hold", "--quiet"};
        qr7sim::Scenario idle;
        h.Build(idle, integ::SimOptions(), false);
        h.RunUntil(1500);
        std::remove(h.settingsPath().c_str());
        h.core->threshold().Set(17);
        if (c.restart)
            h.core->Restart();
        else
            h.core->Exit();
        EXPECT_TRUE(h.ended);
        EXPECT_NE(ReadFile(h.settingsPath()).find("EdgeThreshold=17"), std::string::npos);
        EXPECT_EQ(h.launched.size(), c.restart ? 1u : 0u);
        if (c.restart) {
            EXPECT_EQ(h.launched[0], ControllerCore::kRestartProgram);
            // The options to hand on, after the restart program's own.
            EXPECT_EQ(h.launchedArgs[0], (std::vector<std::string>{"--", "--board", "sim:hold", "--quiet"}));
        }
    }
}

// What "Restart" hands on of the command line: the board, the settings file, no automatic
// calibration and quiet, as given; never the recording, the playback, the time limit or
// --headless.
TEST(IntegrationRefreshTest, RestartHandsOnTheOptionsThatMatter)
{
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> handedOn;
    };
    const Case cases[] = {
        {{}, {}},
        {{"--board", "hid", "--settings", "QR7-64W.INI"}, {}},
        {{"--board=sim:calibrate-draw"}, {"--board", "sim:calibrate-draw"}},
        {{"--settings", "/srv/kiosk/my settings.ini", "--board", "sim"},
         {"--board", "sim", "--settings", "/srv/kiosk/my settings.ini"}},
        {{"--no-auto-calibrate", "--quiet"}, {"--no-auto-calibrate", "--quiet"}},
        {{"--monitor", "HDMI-1", "--board", "sim"}, {"--board", "sim", "--monitor", "HDMI-1"}},
        {{"--record", "../Log/run.log", "--exit-after", "5000", "--headless"}, {}},
        {{"--play", "r.log", "--board", "sim"}, {"--board", "sim"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        ControllerOptions options;
        std::string error;
        ASSERT_TRUE(ControllerOptions::parse(c.args, options, &error)) << error;
        EXPECT_EQ(options.restartArguments(), c.handedOn);
    }
}

// A display turned between two refreshes: the settings are saved and loaded again and the
// rotation reaches the output.
TEST(IntegrationRefreshTest, OrientationChangeSavesAndReaches)
{
    Harness h("orient");
    qr7sim::Scenario idle;
    h.Build(idle, integ::SimOptions(), false);
    h.RunUntil(1500);
    EXPECT_NE(ReadFile(h.settingsPath()).find("Orientation=0"), std::string::npos);
    // Replace the display source through a fresh core on the same file.
    h.core.reset();
    ControllerCore::Environment env = h.SameBoardEnvironment();
    int orientation = 0;
    env.display = [&orientation] {
        qr7::DisplayInfo d;
        d.orientation = orientation;
        return d;
    };
    h.core = std::make_unique<ControllerCore>(std::move(env), h);
    h.Attach();
    h.core->Start();
    h.RunUntil(3500);
    EXPECT_EQ(h.global().orientation(), 0);
    orientation = 3;
    h.RunUntil(4500);
    EXPECT_EQ(h.global().orientation(), 3);
    EXPECT_EQ(h.core->orientationInUse(), 3);
    EXPECT_NE(ReadFile(h.settingsPath()).find("Orientation=3"), std::string::npos);
}

// The foil's monitor: the settings file's "Monitor" (the command line's --monitor before it),
// else the primary one; followed at every refresh (its orientation is the one that reaches the
// output), handed to the touch screen's mapping, and a name the desktop lacks told once.
TEST(IntegrationRefreshTest, FoilMonitorByNameFollowedAndMapped)
{
    Harness h("monitor");
    qr7sim::Scenario idle;
    h.Build(idle, integ::SimOptions(), false);
    h.core.reset();

    struct Recording final : qr7::TouchScreenMapping {
        std::vector<qr7::DisplayInfo>* seen;
        explicit Recording(std::vector<qr7::DisplayInfo>* s) : seen(s) {}
        Result update(const qr7::DisplayInfo& monitor) override
        {
            seen->push_back(monitor);
            return Result();
        }
    };
    qr7::DisplayLayout layout;
    layout.present = true;
    layout.width = 3200;
    layout.height = 1080;
    layout.monitors = {qr7test::monitor("LEFT", 0, 0, 1920, 1080, true), qr7test::monitor("RIGHT", 1920, 0, 1280, 1024, false, 1)};
    std::vector<std::string> logged;
    auto previousSink = qr7::setLogSink([&](const std::string& m) { logged.push_back(m); });

    auto build = [&](const std::string& option, std::vector<qr7::DisplayInfo>* seen) {
        h.core.reset();
        ControllerCore::Environment env = h.SameBoardEnvironment();
        env.layout = [&layout] { return layout; };
        env.monitor = option;
        env.touchMapping = std::make_unique<Recording>(seen);
        h.core = std::make_unique<ControllerCore>(std::move(env), h);
        h.Attach();
        h.core->Start();
    };
    auto runSeconds = [&](int s) { h.core->RunVirtualUntil(h.clock, h.clock.tickMs() + 1000u * s + 10); };

    h.WriteSettings("Monitor=RIGHT\n");
    std::vector<qr7::DisplayInfo> seen;
    build("", &seen);
    runSeconds(1);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().name, "RIGHT");
    EXPECT_EQ(h.core->display().x, 1920);
    EXPECT_EQ(h.core->display().width, 1280);
    EXPECT_EQ(h.core->display().desktopWidth, 3200);
    EXPECT_EQ(h.global().orientation(), 1);
    EXPECT_EQ(std::count(logged.begin(), logged.end(), "touch screen monitor: RIGHT (1280 x 1024 at 1920, 0)"), 1);

    // The layout changes: the monitor moves to the left of the other; the next refresh has it.
    layout.monitors[1].x = 0;
    layout.monitors[1].orientation = 0;
    layout.monitors[0].x = 1280;
    runSeconds(1);
    EXPECT_EQ(seen.back().x, 0);
    EXPECT_EQ(h.core->display().x, 0);
    EXPECT_EQ(h.global().orientation(), 0);

    // The monitor goes away: the primary one stands in, said once, until it comes back.
    const qr7::MonitorInfo right = layout.monitors[1];
    layout.monitors.pop_back();
    logged.clear();
    runSeconds(3);
    EXPECT_EQ(h.core->display().name, "LEFT");
    EXPECT_TRUE(h.core->display().nameMissing);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("monitor 'RIGHT' not found"), std::string::npos) << logged[0];
    EXPECT_NE(logged[0].find("(the desktop's monitors: LEFT; name one with --monitor"), std::string::npos) << logged[0];
    layout.monitors.push_back(right);
    runSeconds(1);
    EXPECT_EQ(seen.back().name, "RIGHT");

    // The command line's name comes before the file's, and a save keeps the file's.
    std::vector<qr7::DisplayInfo> seen2;
    build("LEFT", &seen2);
    runSeconds(1);
    ASSERT_FALSE(seen2.empty());
    EXPECT_EQ(seen2.back().name, "LEFT");
    EXPECT_EQ(h.core->monitorName(), "LEFT");
    h.core->SaveSettings();
    EXPECT_NE(ReadFile(h.settingsPath()).find("Monitor=RIGHT"), std::string::npos);
    h.core.reset();
    qr7::setLogSink(previousSink);
}

// The timers: the report timer first after 1000 ms then every 10 ms, the status timer every
// second, ties in the order the timers were added, late ticks not caught up.
TEST(IntegrationTimersTest, ReportAndStatusTicksOnTheVirtualClock)
{
    struct Case {
        uint32_t startTick;  // also across the wrap of the tick count
    };
    for (const Case c : {Case{1000}, Case{0xFFFFFC00u}}) {
        SCOPED_TRACE(c.startTick);
        qr7::VirtualClock clock(c.startTick);
        ControllerTimers timers(clock);
        std::vector<std::pair<int, uint32_t>> ticks;
        timers.Add(1, [&] {
            ticks.push_back({1, clock.tickMs() - c.startTick});
            timers.Start(1, 10);
        });
        timers.Add(2, [&] { ticks.push_back({2, clock.tickMs() - c.startTick}); });
        timers.Start(1, 1000);
        timers.Start(2, 1000);
        for (int i = 0; i < 300; ++i) {
            const int32_t wait = timers.MsUntilNext();
            ASSERT_GE(wait, 0);
            clock.advance(static_cast<uint32_t>(wait));
            timers.RunDue();
        }
        ASSERT_GE(ticks.size(), 4u);
        EXPECT_EQ(ticks[0], std::make_pair(1, 1000u));
        EXPECT_EQ(ticks[1], std::make_pair(2, 1000u));
        EXPECT_EQ(ticks[2], std::make_pair(1, 1010u));
        int status = 0;
        for (auto& t : ticks)
            if (t.first == 2) {
                EXPECT_EQ(t.second, 1000u * ++status);
            }
        EXPECT_GE(status, 3);
        // Late: a jump of 55 ms runs the report timer once, then it is due 10 ms later.
        clock.advance(55);
        const std::size_t before = ticks.size();
        timers.RunDue();
        EXPECT_LE(ticks.size(), before + 2);
        EXPECT_EQ(timers.MsUntilNext() <= 10, true);
        // A zero period cannot hold time still: a driver advancing to the next due tick moves on.
        timers.Add(3, [] {});
        timers.Start(3, 0);
        EXPECT_EQ(timers.Period(3), 1u);
        const uint32_t t0 = clock.tickMs();
        for (int i = 0; i < 5; ++i) {
            clock.advance(static_cast<uint32_t>(timers.MsUntilNext()));
            timers.RunDue();
        }
        EXPECT_GT(clock.tickMs() - t0, 0u);
    }
}

} // namespace
