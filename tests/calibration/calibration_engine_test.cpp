// The calibration engine: capture of the four targets, the mapping, start/stop/reset and the
// settings keys.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "CalibrationTestSupport.h"
#include "TempDir.h"
#include "calibration/Calibrate.h"
#include "settings/SettingsObject.h"

using namespace calibtest;

namespace {

// Drives the calibration engine one frame at a time and checks its state, flags, points and
// mapping. The fixture's helpers form the path of a capture: beginCapture moves the state to 2,
// hold feeds a finger until a target is done, lift puts frames without a finger between targets,
// and captureAll runs all four. States 0 and 1 are idle, while 2 to 5 each wait for one target.
// The engine and the helpers share the flags record: a handshake of 1 waits for the edge stages, 2
// is their answer and 4 marks a finished capture.
struct Pt {
    float x, y;
};

class CalibrationEngineTest : public ::testing::Test {
protected:
    void setPoints(const Pt measured[3], const Pt targets[3])
    {
        // Only fills in the points; the tests that need the mapping call buildMapping afterwards.
        for (int i = 0; i < 3; ++i) {
            cal.point(i).SA = measured[i].x;
            cal.point(i).SB = measured[i].y;
            cal.point(i).SX = targets[i].x;
            cal.point(i).SY = targets[i].y;
        }
    }

    // Starts a capture: the request is taken by the next step.
    void beginCapture()
    {
        cal.start();
        cal.step(noTouch());
        // A fatal assertion in a helper returns from the helper only; the calling test carries on.
        ASSERT_EQ(cal.state(), 2);
    }

    // Holds a trembling finger at foil (x, y) for `frames` frames, the edge stages answering or
    // not. Returns the frames it took until the state moved on (or `frames`).
    int hold(float x, float y, int frames, bool answer = true)
    {
        const int s = cal.state();
        for (int i = 0; i < frames; ++i) {
            // x and y move in opposite directions, so consecutive frames lie about 0.0042 apart:
            // enough to count as a live finger, small enough to count as still.
            cal.step(touchAt(x + tremble(i), y - tremble(i)));
            // Answered after the step, so the engine sees the 2 on the next frame at the earliest.
            if (answer) edgeStagesAnswer(shared.flags);
            // The fourth target has no state after 5 to move to; the handshake of 4 is the sign
            // that it is done.
            if (cal.state() != s || shared.flags.CalibrationHandshake == 4) return i + 1;
        }
        return frames;
    }

    void lift(int frames = 3)
    {
        for (int i = 0; i < frames; ++i) cal.step(noTouch());
    }

    // The whole capture with the targets' screen positions given and the finger on the foil
    // where `mount` puts each target.
    void captureAll(const Pt screen[4], const Mounting& mount)
    {
        beginCapture();
        for (int t = 0; t < 4; ++t) {
            // The screen position has to be in the point before its target completes, since the
            // mapping pairs it with the measured foil position.
            cal.point(t).SX = screen[t].x;
            cal.point(t).SY = screen[t].y;
            float fx = 0, fy = 0;
            // For kSlanted the target at (0.1, 0.1) lands at foil x = 0.082 + 0.007 + 0.06 = 0.149
            // and y = −0.005 + 0.088 + 0.08 = 0.163.
            mount.toFoil(screen[t].x, screen[t].y, fx, fy);
            hold(fx, fy, 400);
            // Leaves the capture with its stop still pending, so that callers can look at this
            // moment and make the last step themselves.
            if (t == 3) break;
            ASSERT_EQ(cal.state(), 3 + t) << "target " << t << " did not complete";
            lift();
        }
    }

    // The engine's own mode word and calibration records.
    Global_Data global;
    // Declared before cal, because members are built in this order and cal is constructed from
    // both records.
    CalibrationShared shared;
    Calibrate cal{shared, global};
};

TEST_F(CalibrationEngineTest, MappingFromThreePoints)
{
    struct Case {
        const char* name;
        Pt measured[3];
        Pt targets[3];
        Pt foil;
        Pt screen;
    };
    // The upside-down rows pair 0.9 with 0.1 on both axes, so screen = 1 − foil: 0.5 stays and 0.9
    // becomes 0.1. In the last row the three measured points coincide, which fixes no mapping, and
    // the expected result is the origin instead of a division by zero.
    const Case cases[] = {
        {"identity", {{0.1f, 0.1f}, {0.9f, 0.1f}, {0.1f, 0.9f}},
         {{0.1f, 0.1f}, {0.9f, 0.1f}, {0.1f, 0.9f}}, {0.37f, 0.81f}, {0.37f, 0.81f}},
        {"upside down centre", {{0.9f, 0.9f}, {0.1f, 0.9f}, {0.9f, 0.1f}},
         {{0.1f, 0.1f}, {0.9f, 0.1f}, {0.1f, 0.9f}}, {0.5f, 0.5f}, {0.5f, 0.5f}},
        {"upside down corner", {{0.9f, 0.9f}, {0.1f, 0.9f}, {0.9f, 0.1f}},
         {{0.1f, 0.1f}, {0.9f, 0.1f}, {0.1f, 0.9f}}, {0.9f, 0.9f}, {0.1f, 0.1f}},
        {"nothing loaded sends everything to the origin", {{0, 0}, {0, 0}, {0, 0}},
         {{0, 0}, {0, 0}, {0, 0}}, {0.6f, 0.3f}, {0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setPoints(c.measured, c.targets);
        cal.inner().buildMapping();
        ImagePeak2D out;
        cal.mapPoint(touchAt(c.foil.x, c.foil.y), out);
        EXPECT_NEAR(out.x.position, c.screen.x, 1e-6);
        EXPECT_NEAR(out.y.position, c.screen.y, 1e-6);
        // The three measured points land exactly on their targets.
        for (int i = 0; i < 3; ++i) {
            cal.mapPoint(touchAt(c.measured[i].x, c.measured[i].y), out);
            EXPECT_NEAR(out.x.position, c.targets[i].x, 1e-6);
            EXPECT_NEAR(out.y.position, c.targets[i].y, 1e-6);
        }
    }
}

TEST_F(CalibrationEngineTest, MapPointCopiesTheRecordAndMayWorkInPlace)
{
    const Pt measured[3] = {{0.9f, 0.9f}, {0.1f, 0.9f}, {0.9f, 0.1f}};
    const Pt targets[3] = {{0.1f, 0.1f}, {0.9f, 0.1f}, {0.1f, 0.9f}};
    setPoints(measured, targets);
    cal.inner().buildMapping();
    ImagePeak2D t = touchAt(0.9f, 0.9f);
    t.pointerId = 7;
    // An axis marked invalid is still mapped: the flag is copied as it is, and x below moves from
    // 0.9 to 0.1 all the same.
    t.x.valid = false;
    t.x.height = 3.5f;
    ImagePeak2D out;
    cal.mapPoint(t, out);
    EXPECT_EQ(out.pointerId, 7);
    EXPECT_FALSE(out.x.valid);
    EXPECT_TRUE(out.y.valid);
    EXPECT_FLOAT_EQ(out.x.height, 3.5f);
    // Input and output are the same record here, so a mapping that mixes x and y must read both
    // before writing either.
    cal.mapPoint(t, t);
    EXPECT_NEAR(t.x.position, 0.1f, 1e-6);
    EXPECT_NEAR(t.y.position, 0.1f, 1e-6);
}

// The whole capture on a slanted, shifted foil: afterwards touches map to where the screen
// showed them.
TEST_F(CalibrationEngineTest, CaptureOfFourTargetsMapsASlantedMounting)
{
    const Pt screen[4] = {{0.1f, 0.1f}, {0.9f, 0.1f}, {0.1f, 0.9f}, {0.9f, 0.9f}};
    // Suspended beforehand, so the false expected below shows that completion lifts it.
    global.setOutputSuspended(true);
    captureAll(screen, kSlanted);
    EXPECT_EQ(shared.flags.CalibrationHandshake, 4);
    EXPECT_EQ(cal.state(), 5);  // the pending stop ends the capture on the next frame
    EXPECT_FALSE(global.outputSuspended());
    EXPECT_TRUE(global.calibrated());
    cal.step(noTouch());
    EXPECT_EQ(cal.state(), 1);
    EXPECT_TRUE(cal.isFinished());
    EXPECT_FALSE(cal.captureState().active);
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(cal.point(i).shown);
    EXPECT_TRUE(cal.isPresent());

    // Eight by eight screen positions between the targets, sent through the mounting and back. The
    // tolerance of 0.005 leaves room for the tremble in the measured points.
    for (float sy = 0.15f; sy < 0.9f; sy += 0.1f)
        for (float sx = 0.15f; sx < 0.9f; sx += 0.1f) {
            float fx = 0, fy = 0;
            kSlanted.toFoil(sx, sy, fx, fy);
            ImagePeak2D out;
            cal.mapPoint(touchAt(fx, fy), out);
            EXPECT_NEAR(out.x.position, sx, 0.005) << sx << "," << sy;
            EXPECT_NEAR(out.y.position, sy, 0.005) << sx << "," << sy;
        }
}

TEST_F(CalibrationEngineTest, CaptureOnTheIdentityEndsUncalibrated)
{
    // TL just off the exclusion corner so that it can complete; the result is the identity
    // within rounding, and the engine says so with state 0.
    const Pt screen[4] = {{0.1002f, 0.1002f}, {0.9f, 0.1f}, {0.1f, 0.9f}, {0.9f, 0.9f}};
    captureAll(screen, Mounting{1, 0, 0, 1, 0, 0});
    ASSERT_EQ(shared.flags.CalibrationHandshake, 4);
    cal.step(noTouch());
    EXPECT_TRUE(cal.mapping().isIdentity());
    // A capture that comes out as the identity ends in state 0, whereas loading such points from a
    // file gives state 1.
    EXPECT_EQ(cal.state(), 0);
    EXPECT_TRUE(cal.isFinished());
}

TEST_F(CalibrationEngineTest, CompletionRunsTheStartupCheckOnlyOnOlderSystemsWithoutTheLink)
{
    struct Case {
        bool modern;
        bool linkActive;
        bool checkRuns;
    };
    const Case cases[] = {{false, false, true}, {true, false, false}, {false, true, false}};
    const Pt screen[4] = {{0.1f, 0.1f}, {0.9f, 0.1f}, {0.1f, 0.9f}, {0.9f, 0.9f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.modern) + std::to_string(c.linkActive));
        global.resetForTest();  // the fixture's engine captures once per case
        // Assigned in place, so the record cal was built on stays the same object and only its
        // contents return to their defaults.
        shared = {};
        Global_Data& g = global;
        g.setModernWindows(c.modern);
        g.setOptionsLinkActive(c.linkActive);
        g.setBoardConnected(false);  // the check then only speaks and changes nothing else
        int messages = 0;
        // The lambda refers to the local counter, so it is removed at the end of each round,
        // before the counter goes out of scope.
        g.setNotifier([&](const std::string&, const std::string&) { ++messages; });
        captureAll(screen, kSlanted);
        cal.step(noTouch());  // ends this capture; the next case captures again
        EXPECT_EQ(messages, c.checkRuns ? 1 : 0);
        g.setNotifier(nullptr);
    }
}

TEST_F(CalibrationEngineTest, TargetCompletesAt91StillSamplesOnlyAfterTheHandshake)
{
    beginCapture();
    EXPECT_EQ(shared.flags.CalibrationHandshake, 1);
    // Without an answer the handshake stays at 1 for all 200 frames, more than twice what the
    // samples need.
    hold(0.3f, 0.3f, 200, false);
    EXPECT_EQ(cal.state(), 2) << "must wait for the edge stages";
    EXPECT_GT(cal.point(0).progress, 90);
    EXPECT_TRUE(cal.point(0).shown);
    EXPECT_EQ(shared.flags.CalibrationPointIndex, 0);
    shared.flags.CalibrationHandshake = 2;
    // One more still frame is enough once the answer is in: the samples gathered while waiting
    // were kept.
    cal.step(touchAt(0.3f, 0.3f + tremble(1)));
    EXPECT_EQ(cal.state(), 3);
    EXPECT_EQ(shared.flags.CalibrationHandshake, 1);
    // The tremble reaches 0.0015 either way, so the measured point has to lie within 0.002 of
    // where the finger was held.
    EXPECT_NEAR(cal.point(0).SA, 0.3f, 0.002);
    EXPECT_NEAR(cal.point(0).SB, 0.3f, 0.002);
    EXPECT_FALSE(cal.point(0).shown);
    EXPECT_TRUE(cal.point(1).shown);
    EXPECT_TRUE(cal.point(1).press);
}

TEST_F(CalibrationEngineTest, ProgressCountsStillFramesAndCompletionNeedsMoreThan90)
{
    beginCapture();
    // The first frame locks the reference on, the second sees a distance from the previous
    // frame's; samples start with the third.
    int frames = hold(0.4f, 0.6f, 400);
    EXPECT_EQ(cal.state(), 3);
    // Two frames without a sample and then 91 with one make 93.
    EXPECT_EQ(frames, 93);
    EXPECT_EQ(cal.point(0).progress, 0);
}

TEST_F(CalibrationEngineTest, TargetAtTheOriginCornerNeverCompletes)
{
    beginCapture();
    int maxProgress = 0;
    for (int i = 0; i < 500; ++i) {
        cal.step(touchAt(0.05f + tremble(i), 0.08f));
        edgeStagesAnswer(shared.flags);
        maxProgress = std::max(maxProgress, cal.point(0).progress);
    }
    // Five hundred frames are over five times what a target elsewhere needs, and the capture still
    // waits for the first one.
    EXPECT_EQ(cal.state(), 2);
    EXPECT_EQ(maxProgress, 0);
    EXPECT_LT(cal.inner().area.count, 10) << "samples are discarded every ten frames";
}

TEST_F(CalibrationEngineTest, StatisticsFollowATargetOnceItHasMoreThanFiveSamples)
{
    beginCapture();
    hold(0.3f, 0.3f, 400);
    ASSERT_EQ(cal.state(), 3);
    lift();
    ASSERT_EQ(shared.flags.CalibrationPointIndex, 0);
    for (int i = 0; i < 40; ++i) {
        cal.step(touchAt(0.7f + tremble(i), 0.3f));
        // Until the second target's progress reaches 6 the statistics still belong to the first,
        // so index 0 is expected here even though the state is already 3.
        EXPECT_EQ(shared.flags.CalibrationPointIndex, cal.point(1).progress > 5 ? 1 : 0)
            << "frame " << i;
        if (cal.point(1).progress > 5) break;
    }
    EXPECT_EQ(shared.flags.CalibrationPointIndex, 1);
}

TEST_F(CalibrationEngineTest, TouchStillOnThePreviousTargetGathersNothing)
{
    beginCapture();
    hold(0.3f, 0.3f, 400);
    ASSERT_EQ(cal.state(), 3);
    lift();
    // x = 0.6 is 0.3 away from the first target, far enough to be taken for the second.
    hold(0.6f, 0.32f, 20);  // some progress on TR
    const int progress = cal.point(1).progress;
    ASSERT_GT(progress, 0);
    const int count = cal.inner().area.count;
    // These touches lie about 0.07 from the first target's point. They are ignored, not counted as
    // unsteady: fifty of them neither add a sample nor discard one, where ten unsteady frames
    // would clear the area.
    for (int i = 0; i < 50; ++i) cal.step(touchAt(0.35f + tremble(i), 0.25f));
    EXPECT_EQ(cal.point(1).progress, progress);
    EXPECT_EQ(cal.inner().area.count, count);
    EXPECT_EQ(cal.state(), 3);
}

TEST_F(CalibrationEngineTest, LiftingRestartsTheTarget)
{
    beginCapture();
    hold(0.5f, 0.5f, 60);
    ASSERT_GT(cal.point(0).progress, 40);
    // Cleared by hand so that the true expected below must come from the lift.
    shared.flags.CalibrationPointReset = false;
    cal.step(noTouch());
    EXPECT_EQ(cal.point(0).progress, 0);
    EXPECT_TRUE(cal.point(0).shown);
    EXPECT_TRUE(cal.point(0).press);
    EXPECT_TRUE(shared.flags.CalibrationPointReset);
    EXPECT_EQ(cal.inner().area.count, 0);
    EXPECT_EQ(cal.state(), 2);
}

TEST_F(CalibrationEngineTest, MovingFingerDiscardsSamplesAfterTenUnsteadyFrames)
{
    beginCapture();
    hold(0.5f, 0.5f, 40);
    ASSERT_GT(cal.inner().area.count, 30);
    // Jumps of 0.2 every frame: never steady, never followed.
    for (int i = 0; i < 9; ++i) cal.step(touchAt(i % 2 ? 0.3f : 0.7f, 0.5f));
    EXPECT_GT(cal.inner().area.count, 30) << "nine unsteady frames keep the samples";
    // The tenth frame repeats the ninth's position and still counts as unsteady, so one repeated
    // position does not rescue the samples.
    cal.step(touchAt(0.7f, 0.5f));
    EXPECT_EQ(cal.inner().area.count, 0);
    EXPECT_EQ(cal.point(0).progress, 0);
}

TEST_F(CalibrationEngineTest, StartAndStopOnlyInTheirStates)
{
    struct Case {
        int state;
        bool startTaken;
        bool stopTaken;
    };
    const Case cases[] = {{0, true, false}, {1, true, false}, {2, false, true},
                          {3, false, true}, {4, false, true}, {5, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        CalibrationShared own;
        Calibrate e(own, global);
        e.setState(c.state);
        e.start();
        EXPECT_EQ(e.inner().startRequest, c.startTaken);
        EXPECT_EQ(own.flags.CalibrationRunning, c.startTaken);
        // In the capturing states the refused start left this false; it is set here so that a stop
        // that clears it can be told from one that is refused.
        own.flags.CalibrationRunning = true;
        e.stop();
        EXPECT_EQ(e.inner().stopRequest, c.stopTaken);
        EXPECT_EQ(own.flags.CalibrationRunning, !c.stopTaken);
        EXPECT_EQ(e.isIdle(), c.state < 2);
    }
}

TEST_F(CalibrationEngineTest, StopDuringCaptureRestoresTheMappingInForce)
{
    const Pt measured[3] = {{0.9f, 0.9f}, {0.1f, 0.9f}, {0.9f, 0.1f}};
    const Pt targets[3] = {{0.1f, 0.1f}, {0.9f, 0.1f}, {0.1f, 0.9f}};
    setPoints(measured, targets);
    cal.inner().buildMapping();
    cal.setState(1);
    // A copy, to compare with after the engine has worked on its own matrix.
    const Matrix3x3 before = cal.mapping();
    beginCapture();
    hold(0.3f, 0.3f, 400);
    ASSERT_EQ(cal.state(), 3);
    cal.stop();
    cal.step(touchAt(0.8f, 0.2f));
    EXPECT_EQ(cal.state(), 1);
    EXPECT_TRUE(cal.isFinished());
    EXPECT_FALSE(cal.captureState().active);
    // Exact comparison: the old mapping must come back as it was, and the first target's new point
    // must leave no trace in it.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(cal.mapping().m[r][c], before.m[r][c]);
    cal.clearFinished();
    EXPECT_FALSE(cal.isFinished());
}

TEST_F(CalibrationEngineTest, ResetLeavesAStopPendingSoTheNextCaptureEndsAtOnce)
{
    cal.setState(0);
    cal.reset();
    // A stop in an idle state is refused, so the one that ends the capture below was left by
    // reset. The first step takes the start and the second takes the stop.
    cal.stop();
    cal.start();
    cal.step(touchAt(0.5f, 0.5f));
    EXPECT_EQ(cal.state(), 2);
    EXPECT_TRUE(cal.captureState().active);
    cal.step(touchAt(0.5f, 0.5f));
    EXPECT_TRUE(cal.isIdle());
    EXPECT_TRUE(cal.isFinished());
}

TEST_F(CalibrationEngineTest, StateOutsideTheKnownRangeFallsBackToIdle)
{
    for (int s : {6, 42, -1, -7}) {
        cal.setState(s);
        cal.step(touchAt(0.5f, 0.5f));
        EXPECT_EQ(cal.state(), 0) << s;
    }
}

// ---- settings ----

class CalibrationSettingsTest : public CalibrationEngineTest {
protected:
    std::string writeFile(const std::string& text)
    {
        const std::string path = dir.file("QR7-64W.INI");
        std::ofstream(path) << text;
        return path;
    }
    qr7test::TempDir dir;
};

TEST_F(CalibrationSettingsTest, LoadTakesAPointOnlyWhenAllFourKeysArePresent)
{
    const Pt measured[3] = {{0.11f, 0.12f}, {0.13f, 0.14f}, {0.15f, 0.16f}};
    const Pt targets[3] = {{0.21f, 0.22f}, {0.23f, 0.24f}, {0.25f, 0.26f}};
    // Twelve different values, so a key that lands in the wrong point or field shows.
    setPoints(measured, targets);
    const std::string path = writeFile(
        "Calib_Ref_TL_SA=0.2\nCalib_Ref_TL_SB=0.3\nCalib_Ref_TL_SX=0.1\nCalib_Ref_TL_SY=0.1\n"
        "Calib_Ref_TR_SA=0.8\nCalib_Ref_TR_SX=0.9\nCalib_Ref_TR_SY=0.1\n"
        "Calib_Ref_BL_SA=1.7\nCalib_Ref_BL_SB=-0.5\nCalib_Ref_BL_SX=nan\nCalib_Ref_BL_SY=0.9\n");
    SettingsObject s(path);
    cal.load(s);
    struct Want {
        float SA, SB, SX, SY;
    };
    const Want want[3] = {{0.2f, 0.3f, 0.1f, 0.1f},
                          {0.13f, 0.14f, 0.23f, 0.24f},  // SB missing: TR keeps everything
                          {1.0f, 0.0f, 0.0f, 0.9f}};     // clamped; not a number reads as 0
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(cal.point(i).SA, want[i].SA);
        EXPECT_FLOAT_EQ(cal.point(i).SB, want[i].SB);
        EXPECT_FLOAT_EQ(cal.point(i).SX, want[i].SX);
        EXPECT_FLOAT_EQ(cal.point(i).SY, want[i].SY);
    }
    EXPECT_EQ(cal.state(), 1);
}

TEST_F(CalibrationSettingsTest, LoadOfTheIdentitySetsStateOne)
{
    const std::string path = writeFile(
        "Calib_Ref_TL_SA=0.1\nCalib_Ref_TL_SB=0.1\nCalib_Ref_TL_SX=0.1\nCalib_Ref_TL_SY=0.1\n"
        "Calib_Ref_TR_SA=0.9\nCalib_Ref_TR_SB=0.1\nCalib_Ref_TR_SX=0.9\nCalib_Ref_TR_SY=0.1\n"
        "Calib_Ref_BL_SA=0.1\nCalib_Ref_BL_SB=0.9\nCalib_Ref_BL_SX=0.1\nCalib_Ref_BL_SY=0.9\n");
    SettingsObject s(path);
    cal.load(s);
    EXPECT_TRUE(cal.mapping().isIdentity());
    EXPECT_EQ(cal.state(), 1);
}

// A recalibration that ends before BR completes (Cancel, double click, "Reset", a settings
// load) leaves the points of the calibration in force: saved and loaded again, the mapping is
// the one from before the capture. A completed capture keeps its new points.
TEST_F(CalibrationSettingsTest, AnUnfinishedRecalibrationLeavesTheStoredPointsAlone)
{
    const std::string stored = writeFile(
        "Calib_Ref_TL_SA=0.2\nCalib_Ref_TL_SB=0.15\nCalib_Ref_TL_SX=0.1\nCalib_Ref_TL_SY=0.1\n"
        "Calib_Ref_TR_SA=0.85\nCalib_Ref_TR_SB=0.12\nCalib_Ref_TR_SX=0.9\nCalib_Ref_TR_SY=0.1\n"
        "Calib_Ref_BL_SA=0.18\nCalib_Ref_BL_SB=0.83\nCalib_Ref_BL_SX=0.1\nCalib_Ref_BL_SY=0.9\n");
    enum class End { Stop, Reset, Load };
    for (End end : {End::Stop, End::Reset, End::Load}) {
        SCOPED_TRACE(static_cast<int>(end));
        Global_Data engineGlobal;
        CalibrationShared engineShared;
        Calibrate engine(engineShared, engineGlobal);
        {
            SettingsObject s(stored);
            engine.load(s);
        }
        const Matrix3x3 before = engine.mapping();
        // TL captured at a new place, the window having recorded a new screen position.
        engine.start();
        engine.step(noTouch());
        ASSERT_EQ(engine.state(), 2);
        engine.point(0).SX = 0.12f;
        engine.point(0).SY = 0.11f;
        for (int i = 0; i < 400 && engine.state() == 2; ++i) {
            engine.step(touchAt(0.3f + tremble(i), 0.25f - tremble(i)));
            edgeStagesAnswer(engineShared.flags);
        }
        ASSERT_EQ(engine.state(), 3);
        // Makes sure the point was really replaced, as otherwise the restored value below would
        // prove nothing.
        ASSERT_NE(engine.point(0).SA, 0.2f);
        if (end == End::Load) {
            SettingsObject s(stored);
            engine.load(s);
        } else {
            if (end == End::Reset) engine.reset();
            engine.stop();
            // The stop, like the start, is only a request until this frame.
            engine.step(noTouch());
        }
        EXPECT_TRUE(engine.isIdle());
        const std::string saved = dir.file("saved.INI");
        {
            SettingsObject s(saved);
            engine.save(s);
            ASSERT_TRUE(s.flush());
        }
        Calibrate reloaded(engineShared, engineGlobal);
        SettingsObject r(saved);
        reloaded.load(r);
        // Exact again, so the points have to survive the way through the file's text without
        // changing as floats.
        for (int row = 0; row < 3; ++row)
            for (int c = 0; c < 3; ++c) EXPECT_EQ(reloaded.mapping().m[row][c], before.m[row][c]);
        EXPECT_FLOAT_EQ(engine.point(0).SA, 0.2f);
        EXPECT_FLOAT_EQ(engine.point(0).SX, 0.1f);
    }
}

TEST_F(CalibrationEngineTest, ACompletedCaptureKeepsItsNewPoints)
{
    const Pt screen[4] = {{0.1f, 0.1f}, {0.9f, 0.1f}, {0.1f, 0.9f}, {0.9f, 0.9f}};
    captureAll(screen, kSlanted);
    // One step would do for the pending stop; the limit of five keeps a stuck engine from looping
    // forever.
    for (int i = 0; i < 5 && !cal.isIdle(); ++i) cal.step(noTouch());
    ASSERT_TRUE(cal.isIdle());
    float fx = 0, fy = 0;
    kSlanted.toFoil(0.1f, 0.1f, fx, fy);
    EXPECT_NEAR(cal.point(0).SA, fx, 0.002f);
    EXPECT_NEAR(cal.point(0).SB, fy, 0.002f);
    EXPECT_FLOAT_EQ(cal.point(3).SX, 0.9f);
}

TEST_F(CalibrationSettingsTest, SaveClampsAndStoresThreePointsOnly)
{
    const Pt measured[3] = {{0.25f, 1.5f}, {0.75f, 0.25f}, {0.25f, 0.75f}};
    const Pt targets[3] = {{-0.2f, 0.1f}, {0.9f, 0.1f}, {0.1f, 0.9f}};
    setPoints(measured, targets);
    // Gives the fourth point a value, so its missing key below shows that saving skips it.
    cal.point(3).SA = 0.5f;
    const std::string path = dir.file("QR7-64W.INI");
    {
        SettingsObject s(path);
        cal.save(s);
        ASSERT_TRUE(s.flush());
    }
    SettingsObject r(path);
    double v = -1;
    ASSERT_TRUE(r.readDouble("Calib_Ref_TL_SB", &v));
    EXPECT_EQ(v, 1.0);
    ASSERT_TRUE(r.readDouble("Calib_Ref_TL_SX", &v));
    EXPECT_EQ(v, 0.0);
    ASSERT_TRUE(r.readDouble("Calib_Ref_TR_SA", &v));
    EXPECT_EQ(v, 0.75);
    EXPECT_TRUE(r.has("Calib_Ref_BL_SY"));
    EXPECT_FALSE(r.has("Calib_Ref_BR_SA"));

    // What was saved loads back into the same mapping.
    Calibrate other(shared, global);
    other.load(r);
    // SA lies within 0 to 1 in all three points, so clamping leaves it alone; TL's SB, set to 1.5,
    // comes back as 1.
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(other.point(i).SA, cal.point(i).SA);
}

} // namespace
