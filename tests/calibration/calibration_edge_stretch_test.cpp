// The edge stretch and the logic of its settings page.
#include <gtest/gtest.h>

#include <qr7platform/clock.h>

#include <fstream>
#include <limits>
#include <memory>

#include "CalibrationTestSupport.h"
#include "FakeHid.h"
#include "HubFixtures.h"
#include "TempDir.h"
#include "calibration/Advanced_PanelCore.h"
#include "calibration/Edge_Stretch.h"
#include "shell/OutputBindings.h"
#include "output/ShareMouse.h"
#include "output/ShareMouseCommon.h"
#include "settings/SettingsObject.h"

using namespace calibtest;

namespace {

// Checks the edge stretch against worked values, first by calling apply on single peaks, then
// through the output hub, and then through loading and saving a settings file. The fixture gives
// every test a fresh Edge_Stretch, so changed margins and gains do not carry over. The panel tests
// derive from it and hand the same object to an Advanced_PanelCore, so a press shows up in es as
// well as in the file. The stretch must be switched on before the panel's buttons have an effect.
class CalibrationEdgeStretchTest : public ::testing::Test {
protected:
    Edge_Stretch es;  // the test's own, at its defaults
};

TEST_F(CalibrationEdgeStretchTest, DefaultsAreTheFloatMarginsCarriedInDouble)
{
    // Compared exactly: 0.05f widened to double is 0.05000000074505806, and 1 minus it is
    // 0.9499999992549419. A margin written as the double 0.05 or as 0.95f would fail.
    EXPECT_EQ(es.lowX, 0.05000000074505806);
    EXPECT_EQ(es.highX, 0.9499999992549419);
    EXPECT_EQ(es.lowY, 0.05000000074505806);
    EXPECT_EQ(es.highY, 0.9499999992549419);
    EXPECT_EQ(es.gainLeft, 1.5);
    EXPECT_EQ(es.gainBottom, 1.5);
    EXPECT_EQ(es.enabled, 0);
}

TEST_F(CalibrationEdgeStretchTest, ApplyStretchesInsideTheMarginsAndClamps)
{
    // Exact results: the margins and gains in double, each intermediate rounded to float.
    struct Case {
        const char* name;
        float x, y;
        float wantX, wantY;
    };
    // Below a low margin the result is margin − (margin − x) × gain: 0.05 − 0.03 × 1.5 = 0.005 for
    // 0.02. Above a high margin it mirrors: 0.95 + 0.03 × 1.5 = 0.995 for 0.98. At 0.01 the
    // formula gives −0.01, which clamps to 0.
    const Case cases[] = {
        {"left margin", 0.02f, 0.5f, 0x1.47ae1p-8f, 0.5f},
        {"right and top margins", 0.98f, 0.04f, 0x1.fd70a4p-1f, 0x1.1eb85p-5f},
        {"bottom margin", 0.3f, 0.97f, 0.3f, 0x1.f5c29p-1f},
        {"on the margin lines", 0.05f, 0.95f, 0.05f, 0.95f},
        {"just inside the margins", 0.0499f, 0.9501f, 0x1.985f06p-5f, 0x1.e67a1p-1f},
        {"inside untouched", 0.5f, 0.3f, 0.5f, 0.3f},
        {"beyond the reach clamps to 0", 0.01f, 0.0f, 0.0f, 0.0f},
        {"beyond the reach clamps to 1", 0.999f, 1.0f, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImagePeak2D t = touchAt(c.x, c.y);
        // enabled is still 0 here, so apply stretches whatever the switch says; heeding it is left
        // to the caller.
        es.apply(t);
        EXPECT_EQ(t.x.position, c.wantX);
        EXPECT_EQ(t.y.position, c.wantY);
    }
}

TEST_F(CalibrationEdgeStretchTest, MarginsAndGainsFromTheFileStayDouble)
{
    // Margins and gains that no float holds: rounding them to float first would give
    // 0x1.26e98p-7 and 0x1.f851ecp-1, one float step off.
    es.lowX = es.lowY = 0.1;
    es.highX = es.highY = 0.9;
    // Left and right gains differ so that a swap shows: 0.03 gives 0.1 − 0.07 × 1.3 = 0.009, but
    // with 1.7 it would go below 0 and clamp.
    es.gainLeft = es.gainTop = 1.3;
    es.gainRight = es.gainBottom = 1.7;
    struct Case {
        float x, y;
        float wantX, wantY;
    };
    const Case cases[] = {
        {0.03f, 0.95f, 0x1.26e97cp-7f, 0x1.f851eap-1f},
        {0.95f, 0.03f, 0x1.f851eap-1f, 0x1.26e97cp-7f},
        {0.07f, 0.92f, 0x1.f3b646p-5f, 0x1.de354p-1f},
        // The float nearest 0.9 lies below the double margin: not stretched.
        {0.9f, 0.1f, 0.9f, 0.1f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        ImagePeak2D t = touchAt(c.x, c.y);
        es.apply(t);
        EXPECT_EQ(t.x.position, c.wantX);
        EXPECT_EQ(t.y.position, c.wantY);
    }
}

TEST_F(CalibrationEdgeStretchTest, FileValuesThatAreNotNumbersNeverReachTheOutput)
{
    es.gainLeft = std::numeric_limits<double>::quiet_NaN();
    es.highY = 1e300;
    ImagePeak2D t = touchAt(0.01f, 0.99f);
    es.apply(t);
    // Comparisons with NaN are false, so this pair also fails if a NaN gets through.
    EXPECT_GE(t.x.position, 0.0f);
    EXPECT_LE(t.x.position, 1.0f);
    // With the margin at 1e300 no position lies above it, so 0.99 passes unstretched.
    EXPECT_FLOAT_EQ(t.y.position, 0.99f);
}

TEST_F(CalibrationEdgeStretchTest, OnlyFingerOneIsStretchedByTheOutput)
{
    Global_Data global;
    global.setOutputSuspended(true);  // nothing leaves the hub
    es.enabled = 1;
    outtest::NullFilter jitter;
    EdgeStretchOutput edge(es);
    qr7test::FakeHidBackend hid;
    ShareMouseCommon common;  // never opened: nothing is published
    qr7::VirtualClock clock;
    ShareMouse hub(jitter, jitter, edge, hid, clock, global, common);
    hub.output(touchAt(0.02f, 0.5f), touchAt(0.02f, 0.5f), 0.0f, 1.0f, 0.0f, 1.0f, false);
    EXPECT_NEAR(hub.finalTouch(0).x.position, 0.005f, 2e-7);
    EXPECT_FLOAT_EQ(hub.finalTouch(1).x.position, 0.02f);
}

TEST_F(CalibrationEdgeStretchTest, LoadTakesOneScaleForAllFourSidesAndSaveWritesTheLeft)
{
    qr7test::TempDir dir;
    const std::string path = dir.file("QR7-64W.INI");
    // The temporary stream closes at the end of the statement, so the text is written out before
    // it is read.
    std::ofstream(path) << "Edge_Scale=2.0\nEdge_LowX=0.1\nEdge_Gain=1\n";
    {
        SettingsObject s(path);
        es.load(s);
    }
    EXPECT_EQ(es.gainLeft, 2.0);
    EXPECT_EQ(es.gainRight, 2.0);
    EXPECT_EQ(es.gainTop, 2.0);
    EXPECT_EQ(es.gainBottom, 2.0);
    EXPECT_EQ(es.lowX, 0.1);
    EXPECT_EQ(es.highX, Edge_Stretch::kHighDefault) << "missing key keeps the value";
    // Edge_Gain holds the on/off switch; the gains come from Edge_Scale.
    EXPECT_EQ(es.enabled, 1);

    // Sets one side apart: a single scale is stored, and the right gain is not the one written.
    es.gainRight = 3.0;
    {
        SettingsObject s(path);
        es.save(s);
        ASSERT_TRUE(s.flush());
    }
    SettingsObject r(path);
    double v = 0;
    ASSERT_TRUE(r.readDouble("Edge_Scale", &v));
    EXPECT_EQ(v, 2.0);
    ASSERT_TRUE(r.readDouble("Edge_HighY", &v));
    // The value in memory is 0.9499999992549419; the file gives back exactly 0.95, so saving
    // rounds it.
    EXPECT_EQ(v, 0.95);
    long g = 0;
    ASSERT_TRUE(r.readLong("Edge_Gain", &g));
    EXPECT_EQ(g, 1);
}

// ---- the settings page ----

class CalibrationAdvancedPanelTest : public CalibrationEdgeStretchTest {
protected:
    void SetUp() override
    {
        CalibrationEdgeStretchTest::SetUp();
        panel = std::make_unique<Advanced_PanelCore>(es, dir.file("QR7-64W.INI"));
    }
    // Declared before panel, so the directory is destroyed after the panel that uses a path in it.
    qr7test::TempDir dir;
    std::unique_ptr<Advanced_PanelCore> panel;
};

TEST_F(CalibrationAdvancedPanelTest, StartsGreyAndDisabledAndButtonsDoNothingWhileOff)
{
    EXPECT_FALSE(panel->checked());
    EXPECT_FALSE(panel->labelsBlack());
    EXPECT_FALSE(panel->buttonsEnabled());
    // Labels show the width of the band in percent: 0.05 on the left and 1 − 0.95 on the right
    // both read 5.
    EXPECT_EQ(panel->label(Advanced_PanelCore::LeftEdge), "Left Edge:      5");
    EXPECT_EQ(panel->label(Advanced_PanelCore::RightEdge), "Right Edge:    5");
    for (int id = 0; id < 8; ++id) panel->button(id);
    EXPECT_EQ(es.lowX, Edge_Stretch::kLowDefault);
    EXPECT_EQ(es.highY, Edge_Stretch::kHighDefault);
    EXPECT_FALSE(std::ifstream(panel->settingsPath()).good()) << "nothing written while off";
}

TEST_F(CalibrationAdvancedPanelTest, CheckBoxSwitchesTheStretchAndWritesTheFile)
{
    panel->checkBox(true);
    EXPECT_EQ(es.enabled, 1);
    EXPECT_TRUE(panel->labelsBlack());
    EXPECT_TRUE(panel->buttonsEnabled());
    {
        SettingsObject r(panel->settingsPath());
        long g = 0;
        ASSERT_TRUE(r.readLong("Edge_Gain", &g));
        EXPECT_EQ(g, 1);
    }
    // A settings load switches it off: the timer follows.
    es.enabled = 0;
    panel->timerTick();
    EXPECT_FALSE(panel->checked());
    es.enabled = 1;
    panel->timerTick();
    EXPECT_TRUE(panel->checked());
}

TEST_F(CalibrationAdvancedPanelTest, ButtonsMoveTheMarginsWithinTheirBounds)
{
    struct Case {
        const char* name;
        int id;
        double start;
        double want;
        double Edge_Stretch::*field;
    };
    using P = Advanced_PanelCore;
    const Case cases[] = {
        {"left add widens", P::LeftAdd, 0.05, 0.06, &Edge_Stretch::lowX},
        {"left add stops at 0.99", P::LeftAdd, 0.995, 0.995, &Edge_Stretch::lowX},
        {"left sub narrows", P::LeftSub, 0.05, 0.04, &Edge_Stretch::lowX},
        {"left sub at 0.01 stays", P::LeftSub, 0.01, 0.01, &Edge_Stretch::lowX},
        {"left sub below 0.01 goes to 0.01", P::LeftSub, 0.0099999, 0.01, &Edge_Stretch::lowX},
        {"top add needs at least 0.01", P::TopAdd, 0.005, 0.005, &Edge_Stretch::lowY},
        {"top add widens", P::TopAdd, 0.05, 0.06, &Edge_Stretch::lowY},
        {"top sub at 0 goes to 0.01", P::TopSub, 0.0, 0.01, &Edge_Stretch::lowY},
        {"right add widens", P::RightAdd, 0.95, 0.94, &Edge_Stretch::highX},
        {"right add at 0.01 stays", P::RightAdd, 0.01, 0.01, &Edge_Stretch::highX},
        {"right sub narrows", P::RightSub, 0.95, 0.96, &Edge_Stretch::highX},
        {"right sub at 0.99 stays", P::RightSub, 0.99, 0.99, &Edge_Stretch::highX},
        {"right sub from a file value above 1", P::RightSub, 1.3, 0.99, &Edge_Stretch::highX},
        {"bottom add widens", P::BottomAdd, 0.95, 0.94, &Edge_Stretch::highY},
        {"bottom sub at 0.99 stays", P::BottomSub, 0.99, 0.99, &Edge_Stretch::highY},
        {"bottom sub at 0.015 goes to 0.99", P::BottomSub, 0.015, 0.99, &Edge_Stretch::highY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        es.enabled = 1;
        es.*c.field = c.start;
        panel->button(c.id);
        // The step of 0.01 is not exact in binary, hence the tolerance.
        EXPECT_NEAR(es.*c.field, c.want, 1e-12);
    }
    // Each press was written at once.
    SettingsObject r(panel->settingsPath());
    double v = 0;
    ASSERT_TRUE(r.readDouble("Edge_HighY", &v));
    EXPECT_NEAR(v, 0.99, 1e-9);
    EXPECT_EQ(panel->label(Advanced_PanelCore::BottomEdge), "Bottom Edge: 1");
}

TEST_F(CalibrationAdvancedPanelTest, LeftSubRepeatedStaysPositiveAndSettlesAtOnePercent)
{
    es.enabled = 1;
    // Starting from 0.05000000074505806, whole steps of 0.01 arrive a hair above 0.01 instead of
    // on it. One more full step would leave about 7e-10, so the settled value has to come from the
    // lower bound, not from the subtraction.
    for (int i = 0; i < 20; ++i) {
        panel->button(Advanced_PanelCore::LeftSub);
        EXPECT_GT(es.lowX, 0.0) << "press " << i;
    }
    EXPECT_NEAR(es.lowX, 0.01, 1e-12);
    EXPECT_EQ(panel->label(Advanced_PanelCore::LeftEdge), "Left Edge:      1");
}

} // namespace
