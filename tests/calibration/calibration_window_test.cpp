// The calibration window's logic: target placement, the recording of the targets' screen
// positions, the area sliders and their constraint, the buttons and the timer, the settings
// keys, and the whole procedure as the headless front end runs it.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "CalibrationTestSupport.h"
#include "TempDir.h"
#include "calibration/Calibrate.h"
#include "calibration/XCalibFrameCore.h"
#include "settings/SettingsObject.h"

using namespace calibtest;

namespace {

// Drives the calibration window without a real window: a test sets sliders or presses buttons,
// calls paint, and compares the returned numbers. Window and engine work through the same shared
// records, so a request made by the window takes effect only when the engine's next step runs. The
// usual order is link, open, one step, then two paints. Closing after a capture needs a further
// timerTick once the engine is idle. The sizes W and H give round numbers, with a tenth at 192 and
// 108.
constexpr int W = 1920;
constexpr int H = 1080;

// googletest builds a new fixture for each test, so sliders, flags and captured points do not
// carry over from one test to the next.
class CalibrationWindowTest : public ::testing::Test {
protected:
    void SetUp() override { win.link(&cal); }

    // Opens the window and lets one frame take the start request; two paints so the targets
    // stand on the area rectangle (they use the rectangle of the previous paint).
    XCalibPaint openAndPaint()
    {
        // The ASSERT macros need a function returning void. This helper returns a paint, so its
        // checks are EXPECT and the test goes on after a failure.
        EXPECT_TRUE(win.open(W, H));
        cal.step(noTouch());
        EXPECT_TRUE(cal.captureState().active);
        win.paint(W, H);
        return win.paint(W, H);
    }

    // The window's and the engine's own mode word and calibration records.
    Global_Data global;
    CalibrationShared shared;
    // Members are constructed in the order they are declared, so the mode word and the records
    // must stay above the engine and the window that receive them.
    Calibrate cal{shared, global};
    XCalibFrameCore win{shared, global};
};

TEST_F(CalibrationWindowTest, FullAreaPutsTLAtATenthWithTheWarningUntilASliderMoves)
{
    const XCalibPaint p = openAndPaint();
    ASSERT_TRUE(p.targets);
    // The targets lie a tenth in from each edge of the area: 1920 / 10 = 192 and 1080 / 10 = 108.
    // The opposite corner is 1920 − 192 = 1728 and 1080 − 108 = 972.
    EXPECT_EQ(p.target[0].a, 192);
    EXPECT_EQ(p.target[0].b, 108);
    EXPECT_EQ(p.target[3].a, 1728);
    EXPECT_EQ(p.target[3].b, 972);
    EXPECT_EQ(p.R, 108);
    EXPECT_EQ(p.half, 54);
    EXPECT_EQ(p.arm, 76);
    EXPECT_TRUE(p.target[0].drawWarning);
    EXPECT_EQ(p.target[0].warningX, 19);
    EXPECT_EQ(p.target[0].warningY, 108 + 76 + 38);
    EXPECT_TRUE(p.target[0].drawPress);
    EXPECT_FALSE(p.target[1].drawPress);
    EXPECT_FALSE(p.target[1].drawWarning);

    // Left at 5 puts the area's edge at 5 · 1920 / 100 = 96. The remaining width is 1824, whose
    // tenth is cut to 182, so the target moves to 278. It takes two paints to show there.
    win.slider(XCalibFrameCore::Left).Set(5);
    win.sliderChanged();
    win.paint(W, H);
    const XCalibPaint moved = win.paint(W, H);
    EXPECT_EQ(moved.target[0].a, 96 + 182);
    EXPECT_FALSE(moved.target[0].drawWarning);
}

// Targets need both a linked engine and a running capture. The first window has no engine, so open
// refuses, yet paint still returns the area rectangle; the fixture's window is linked but was
// never opened.
TEST_F(CalibrationWindowTest, NoEngineOrNoCaptureDrawsOnlyTheArea)
{
    XCalibFrameCore alone(shared, global);
    EXPECT_FALSE(alone.open(W, H));
    EXPECT_FALSE(alone.shown());
    alone.slider(XCalibFrameCore::Top).Set(10);
    const XCalibPaint p = alone.paint(W, H);
    EXPECT_FALSE(p.targets);
    EXPECT_EQ(p.areaTop, 108);
    EXPECT_EQ(p.areaRight, W);

    EXPECT_FALSE(win.paint(W, H).targets) << "linked, but no capture running";
}

TEST_F(CalibrationWindowTest, ProgressHidesControlsAndRecordsTheTargetFrom25Samples)
{
    struct Case {
        int progress;
        bool recorded;
        int ringLines;
    };
    // The ring gets four lines per sample until it is full: 24 gives 96 and 25 gives 100. At 91
    // the product would be 364, so the count stays at 360.
    const Case cases[] = {{0, false, 0}, {1, false, 4}, {24, false, 96},
                          {25, true, 100}, {90, true, 360}, {91, true, 360}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.progress);
        // Each case gets its own records, engine and window, because a position recorded by one
        // case would otherwise still be there in the next.
        Global_Data ownGlobal;
        CalibrationShared own;
        Calibrate fresh(own, ownGlobal);
        XCalibFrameCore w(own, ownGlobal);
        w.link(&fresh);
        ASSERT_TRUE(w.open(W, H));
        fresh.step(noTouch());
        // Leaves the area rectangle for the paint below, which then puts target 0 at 192,108. That
        // is where the recorded 0.1 comes from: 192 / 1920 and 108 / 1080.
        w.paint(W, H);
        own.measure.xCount = 100;
        // Written straight into the engine after its last step, so the paint sees exactly this
        // count.
        fresh.point(0).progress = c.progress;
        const XCalibPaint p = w.paint(W, H);
        EXPECT_EQ(w.controlsHidden(), c.progress != 0);
        EXPECT_EQ(p.target[0].drawProgress, c.progress != 0);
        EXPECT_EQ(p.target[0].ringLines, c.ringLines);
        if (c.progress != 0) {
            EXPECT_EQ(p.target[0].discRadius, 54);
        }
        EXPECT_EQ(fresh.point(0).SX, c.recorded ? 0.1f : 0.0f);
        EXPECT_EQ(fresh.point(0).SY, c.recorded ? 0.1f : 0.0f);
        EXPECT_FALSE(p.target[1].drawProgress) << "only the shown target";
    }
}

TEST_F(CalibrationWindowTest, AreaConstraintKeepsTheLimitsApart)
{
    struct Case {
        const char* name;
        XCalibFrameCore::Side side;  // the slider the user drags
        int value;
        int top, bottom, left, right;  // after the paint
    };
    using S = XCalibFrameCore;
    // The limits start at 20. Top at 90 leaves only 10 below it, so it goes back to 100 − 20 = 80.
    // With Bottom at 10 the same sum would be negative, so the pair ends at 0 and 20. Left and
    // Right follow the same pattern.
    const Case cases[] = {
        {"wide area untouched", S::Top, 30, 30, 100, 0, 100},
        {"top dragged into the limit is pushed back", S::Top, 90, 80, 100, 0, 100},
        {"bottom dragged above the limit jumps to 0 and the limit", S::Bottom, 10, 0, 20, 0,
         100},
        {"left dragged past right", S::Left, 100, 0, 100, 80, 100},
        {"right dragged below the width limit", S::Right, 15, 0, 100, 0, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XCalibFrameCore w(shared, global);
        w.slider(c.side).Set(c.value);
        w.sliderChanged();
        // The constraint is applied inside paint, so the sliders are read only after it.
        const XCalibPaint p = w.paint(W, H);
        EXPECT_EQ(w.slider(S::Top).Get(), c.top);
        EXPECT_EQ(w.slider(S::Bottom).Get(), c.bottom);
        EXPECT_EQ(w.slider(S::Left).Get(), c.left);
        EXPECT_EQ(w.slider(S::Right).Get(), c.right);
        // The rectangle of this paint shows the sliders as they were before the constraint.
        if (c.side == S::Top) {
            // For the value 90 the painted edge is 90 · 1080 / 100 = 972, although the slider
            // itself already reads 80.
            EXPECT_EQ(p.areaTop, c.value * H / 100);
        }
    }
}

TEST_F(CalibrationWindowTest, StepButtonsMoveOneUnitAndSetTheDirection)
{
    using S = XCalibFrameCore;
    win.stepButton(S::TopPlus);
    EXPECT_EQ(win.slider(S::Top).Get(), 1);
    EXPECT_FALSE(win.movedUp(S::Top));
    win.stepButton(S::TopMinus);
    // The second press finds the slider at 0 and must leave it there. RightPlus below does the
    // same at the upper end, 100.
    win.stepButton(S::TopMinus);
    EXPECT_EQ(win.slider(S::Top).Get(), 0);
    EXPECT_TRUE(win.movedUp(S::Top));
    win.stepButton(S::RightPlus);
    EXPECT_EQ(win.slider(S::Right).Get(), 100);
    win.stepButton(S::BottomMinus);
    EXPECT_EQ(win.slider(S::Bottom).Get(), 99);
    EXPECT_TRUE(win.movedUp(S::Bottom));
    // The area edges are the slider values as fractions of 100, so 99 reads as 0.99.
    EXPECT_FLOAT_EQ(win.AreaBottom(), 0.99f);
    EXPECT_FLOAT_EQ(win.AreaRight(), 1.0f);
}

// The grid's side is the shorter client side, here 1080, and the spare (1920 − 1080) / 2 = 420
// shifts it along the longer one. It is added to x in the landscape cases and to y in the portrait
// case.
TEST(CalibrationWindowLayoutTest, ControlsSitOnASquareGridCentredOnTheLongerSide)
{
    struct Case {
        int id, cw, ch;
        XCalibRect want;
    };
    const Case cases[] = {
        {XCalibFrameCore::ResetButton, 1920, 1080, {420 + 432, 442, 216, 54}},
        {XCalibFrameCore::RightPlus, 1920, 1080, {420 + 1047, 496, 32, 32}},
        {XCalibFrameCore::BottomSlider, 1080, 1920, {529, 420 + 615, 43, 324}},
    };
    for (const Case& c : cases) {
        const XCalibRect r = XCalibFrameCore::layout(c.id, c.cw, c.ch);
        EXPECT_EQ(r.x, c.want.x) << c.id;
        EXPECT_EQ(r.y, c.want.y) << c.id;
        EXPECT_EQ(r.w, c.want.w) << c.id;
        EXPECT_EQ(r.h, c.want.h) << c.id;
    }
}

TEST_F(CalibrationWindowTest, CancelResumesOutputDoubleClickDoesNot)
{
    struct Case {
        bool cancel;
        bool suspendedAfter;
    };
    for (const Case c : {Case{true, false}, Case{false, true}}) {
        SCOPED_TRACE(c.cancel ? "cancel" : "double click");
        // Assigned in place, so the window and the engine keep working on the same object.
        shared = {};  // the fixture's window and engine serve both cases
        global.resetForTest();
        global.setOutputSuspended(true);
        openAndPaint();
        // Cleared after opening, so that the flag found set below can only come from closing the
        // window.
        shared.flags.CalibrationRestart = false;
        if (c.cancel) win.cancelPressed(); else win.doubleClick();
        EXPECT_FALSE(win.shown());
        EXPECT_TRUE(shared.flags.CalibrationRestart);
        EXPECT_FALSE(shared.flags.CalibrationRunning);
        EXPECT_EQ(global.outputSuspended(), c.suspendedAfter);
        // The stop is a request that the engine takes on its next frame. A touch is fed on
        // purpose: it must not keep the capture going.
        cal.step(touchAt(0.5f, 0.5f));
        EXPECT_TRUE(cal.isIdle());
        EXPECT_TRUE(cal.isFinished());
    }
}

TEST_F(CalibrationWindowTest, TimerHidesTheWindowOnceTheEngineIsIdle)
{
    openAndPaint();
    EXPECT_EQ(win.timerTick(), 100);  // shown: every 100 ms
    EXPECT_TRUE(win.shown());
    cal.stop();
    cal.step(noTouch());
    shared.flags.CalibrationRestart = false;
    EXPECT_EQ(win.timerTick(), 1000);  // hidden: every second
    EXPECT_FALSE(win.shown());
    EXPECT_TRUE(shared.flags.CalibrationRestart);
}

TEST_F(CalibrationWindowTest, ResetRestoresTheFullAreaAndClosesLeavingOutputSuspended)
{
    global.setOutputSuspended(true);
    openAndPaint();
    win.slider(XCalibFrameCore::Top).Set(30);
    win.slider(XCalibFrameCore::Right).Set(70);
    // A nonzero progress makes the next paint hide the controls, so finding them visible after the
    // reset proves that the reset brought them back.
    cal.point(0).progress = 3;
    win.paint(W, H);
    ASSERT_TRUE(win.controlsHidden());

    // Reset asks for a new capture and for its end. The engine takes these on two separate frames,
    // so the window stays shown until both have run and the timer has ticked. Unlike cancel, this
    // path does not resume output.
    win.resetPressed();
    EXPECT_EQ(win.slider(XCalibFrameCore::Top).Get(), 0);
    EXPECT_EQ(win.slider(XCalibFrameCore::Right).Get(), 100);
    EXPECT_FALSE(win.controlsHidden());
    EXPECT_TRUE(win.shown());
    cal.step(touchAt(0.5f, 0.5f));  // the new capture begins …
    EXPECT_EQ(cal.state(), 2);
    cal.step(touchAt(0.5f, 0.5f));  // … and the pending stop ends it
    EXPECT_TRUE(cal.isIdle());
    win.timerTick();
    EXPECT_FALSE(win.shown());
    EXPECT_TRUE(global.outputSuspended());
}

TEST_F(CalibrationWindowTest, SettingsKeysAndTheDefaultsOfANewFile)
{
    qr7test::TempDir dir;
    const std::string path = dir.file("QR7-64W.INI");
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before the settings are read.
    std::ofstream(path) << "TopSlider=12\nBottomSlider=140\nRightSlider=77\nWidthLimit=5\n";
    {
        SettingsObject s(path);
        win.load(s);
    }
    EXPECT_EQ(win.slider(XCalibFrameCore::Top).Get(), 12);
    EXPECT_EQ(win.slider(XCalibFrameCore::Bottom).Get(), 100) << "kept in the slider's range";
    EXPECT_EQ(win.slider(XCalibFrameCore::Left).Get(), 0) << "missing key";
    EXPECT_EQ(win.slider(XCalibFrameCore::Right).Get(), 77);
    EXPECT_EQ(win.widthLimit(), 5);
    EXPECT_EQ(win.heightLimit(), 20);

    struct Case {
        bool existed;
        long want[6];
    };
    const char* keys[6] = {"TopSlider", "BottomSlider", "LeftSlider", "RightSlider", "WidthLimit",
                           "HeightLimit"};
    // Saving to an existing file writes the values in memory. For a new file the defaults are
    // written instead, with both limits at 10, while a key absent at loading gives the height
    // limit 20.
    for (const Case& c : {Case{true, {12, 100, 0, 77, 5, 20}}, Case{false, {0, 100, 0, 100, 10, 10}}}) {
        SCOPED_TRACE(c.existed);
        const std::string out = dir.file(c.existed ? "a.ini" : "b.ini");
        {
            SettingsObject s(out);
            win.save(s, c.existed);
            // Flushed before the second object opens the same file, so the values below come from
            // disk.
            ASSERT_TRUE(s.flush());
        }
        SettingsObject r(out);
        for (int k = 0; k < 6; ++k) {
            // A value not expected for a key, so a read that leaves v untouched also fails the
            // comparison.
            long v = -1;
            EXPECT_TRUE(r.readLong(keys[k], &v));
            EXPECT_EQ(v, c.want[k]) << keys[k];
        }
    }
    EXPECT_EQ(win.widthLimit(), 5) << "a new file does not change the limits in memory";
}

// The procedure as the headless front end runs it: the window repaints every 100 ms (ten
// frames), the user touches each target where it is drawn, on a foil mounted slanted and
// shifted. Afterwards touches map to their true screen positions.
TEST_F(CalibrationWindowTest, WholeProcedureOnASlantedFoil)
{
    global.setOutputSuspended(true);
    ASSERT_TRUE(win.open(W, H));
    // Gives the later paints a rectangle to place the targets on. The finger stays lifted until a
    // paint has returned targets.
    XCalibPaint last = win.paint(W, H);
    int liftFrames = 0;
    int shownTarget = -1;
    int frame = 0;
    // The frame limit ends the loop if the capture never completes; the check after the loop then
    // fails instead of the test hanging.
    for (; frame < 5000 && win.shown(); ++frame) {
        // States from 2 upward stand for the target being captured, so state 2 is index 0. Lower
        // states give a negative index, and no touch is fed.
        const int t = cal.state() - 2;
        if (t != shownTarget) {
            shownTarget = t;
            liftFrames = 5;  // the finger travels to the next target
        }
        if (liftFrames > 0 || t < 0 || !last.targets) {
            --liftFrames;
            cal.step(noTouch());
        } else {
            // The finger goes where the last paint drew the target. toFoil turns that screen place
            // into foil coordinates, and the tremble keeps the samples from being identical.
            const float sx = static_cast<float>(last.target[t].a) / W;
            const float sy = static_cast<float>(last.target[t].b) / H;
            float fx = 0, fy = 0;
            kSlanted.toFoil(sx, sy, fx, fy);
            cal.step(touchAt(fx + tremble(frame), fy - tremble(frame / 2)));
        }
        edgeStagesAnswer(shared.flags);
        if (frame % 10 == 9) {
            // Target positions are recorded during paint, once enough samples are in, so painting
            // must go on throughout the capture. The tick follows and closes the window when the
            // engine is done.
            last = win.paint(W, H);
            win.timerTick();
        }
    }
    ASSERT_FALSE(win.shown()) << "the window closes when the capture is complete";
    EXPECT_EQ(cal.state(), 1);
    EXPECT_FALSE(global.outputSuspended());
    // The recorded places are those of the full area: 1728 / 1920 = 0.9 across and 972 / 1080 =
    // 0.9 down.
    EXPECT_FLOAT_EQ(cal.point(1).SX, 0.9f);
    EXPECT_FLOAT_EQ(cal.point(2).SY, 0.9f);
    // Twelve steps each way, 0.12 to about 0.89, stay within the square spanned by the targets.
    // The tolerance of 0.005 is 9.6 pixels across and 5.4 down.
    for (float sy = 0.12f; sy < 0.9f; sy += 0.07f)
        for (float sx = 0.12f; sx < 0.9f; sx += 0.07f) {
            float fx = 0, fy = 0;
            kSlanted.toFoil(sx, sy, fx, fy);
            ImagePeak2D out;
            cal.mapPoint(touchAt(fx, fy), out);
            EXPECT_NEAR(out.x.position, sx, 0.005);
            EXPECT_NEAR(out.y.position, sy, 0.005);
        }
}

} // namespace
