// Choosing the foil's monitor among the desktop's, and the matrix that maps the touch screen to
// it, on layouts with that monitor left, right, above and turned.
#include <qr7platform/display.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <ostream>

#include "MonitorFixtures.h"

namespace {

using qr7test::monitor;

// Two 1920 x 1080 monitors side by side; the primary one on the left.
qr7::DisplayLayout sideBySide()
{
    qr7::DisplayLayout l;
    l.present = true;
    l.width = 3840;
    l.height = 1080;
    l.monitors = {monitor("LEFT", 0, 0, 1920, 1080, true), monitor("RIGHT", 1920, 0, 1920, 1080)};
    return l;
}

struct ChooseCase {
    const char* label;
    const char* name;
    bool primaryFirst;  // false: no monitor is primary
    const char* chosen;
    int x;
    bool missing;
};

void PrintTo(const ChooseCase& c, std::ostream* os) { *os << c.label; }

class ChooseMonitor : public testing::TestWithParam<ChooseCase> {};

TEST_P(ChooseMonitor, ByNameElseThePrimaryElseTheFirst)
{
    const ChooseCase& c = GetParam();
    qr7::DisplayLayout l = sideBySide();
    if (!c.primaryFirst) l.monitors[0].primary = false;
    const qr7::DisplayInfo d = qr7::chooseMonitor(l, c.name);
    EXPECT_TRUE(d.present);
    EXPECT_EQ(d.name, c.chosen);
    EXPECT_EQ(d.x, c.x);
    EXPECT_EQ(d.y, 0);
    EXPECT_EQ(d.width, 1920);
    EXPECT_EQ(d.height, 1080);
    EXPECT_EQ(d.widthMm, 480);
    EXPECT_EQ(d.heightMm, 270);
    EXPECT_EQ(d.desktopWidth, 3840);
    EXPECT_EQ(d.desktopHeight, 1080);
    EXPECT_EQ(d.nameMissing, c.missing);
    EXPECT_EQ(d.namesThere, c.missing ? "LEFT, RIGHT" : "");
}

INSTANTIATE_TEST_SUITE_P(Cases, ChooseMonitor,
                         testing::Values(ChooseCase{"Default", "", true, "LEFT", 0, false},
                                         ChooseCase{"Named", "RIGHT", true, "RIGHT", 1920, false},
                                         ChooseCase{"NamedPrimary", "LEFT", true, "LEFT", 0, false},
                                         // Output names are spelt exactly.
                                         ChooseCase{"OtherCase", "right", true, "LEFT", 0, true},
                                         ChooseCase{"Missing", "HDMI-3", true, "LEFT", 0, true},
                                         ChooseCase{"NoPrimary", "", false, "LEFT", 0, false},
                                         ChooseCase{"NoPrimaryMissing", "HDMI-3", false, "LEFT", 0, true}),
                         [](const testing::TestParamInfo<ChooseCase>& i) { return std::string(i.param.label); });

TEST(ChooseMonitor, WithoutMonitorsTheDefaults)
{
    const qr7::DisplayInfo none = qr7::chooseMonitor(qr7::DisplayLayout(), "RIGHT");
    EXPECT_FALSE(none.present);
    EXPECT_EQ(none.width, 1920);
    EXPECT_EQ(none.height, 1080);
    EXPECT_EQ(none.x, 0);
    EXPECT_FALSE(none.nameMissing);  // nothing to choose from is not a wrong name
    EXPECT_EQ(qr7::monitorNames(sideBySide()), "LEFT, RIGHT");
}

qr7::DisplayInfo on(int desktopW, int desktopH, int x, int y, int w, int h, int orientation)
{
    qr7::DisplayInfo d;
    d.present = true;
    d.desktopWidth = desktopW;
    d.desktopHeight = desktopH;
    d.x = x;
    d.y = y;
    d.width = w;
    d.height = h;
    d.orientation = orientation;
    return d;
}

struct MatrixCase {
    const char* label;
    qr7::DisplayInfo monitor;
    std::array<float, 9> matrix;  // worked out by hand
};

// The device coordinates (0..1) of a touch at (sx, sy) of the monitor, turned as the output
// hub turns them for the monitor's orientation (0: x, y; 1: y, 1 - x; 2: 1 - x, 1 - y;
// 3: 1 - y, x).
std::array<double, 2> deviceOf(double sx, double sy, int orientation)
{
    switch (orientation) {
    case 1: return {sy, 1 - sx};
    case 2: return {1 - sx, 1 - sy};
    case 3: return {1 - sy, sx};
    default: return {sx, sy};
    }
}

void PrintTo(const MatrixCase& c, std::ostream* os) { *os << c.label; }

class TouchScreenMatrix : public testing::TestWithParam<MatrixCase> {};

TEST_P(TouchScreenMatrix, PutsTheDeviceOnItsMonitorAndUndoesTheTurn)
{
    const MatrixCase& c = GetParam();
    const std::array<float, 9> m = qr7::touchScreenMatrix(c.monitor);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(m[i], c.matrix[i], 1e-6) << "element " << i;

    // A touch anywhere on the monitor reaches the desktop pixel it was made on.
    const qr7::DisplayInfo& d = c.monitor;
    for (const auto& p : {std::array<double, 2>{0.0, 0.0}, {1.0, 1.0}, {0.25, 0.75}, {0.9, 0.1}}) {
        const std::array<double, 2> u = deviceOf(p[0], p[1], d.orientation);
        const double px = (m[0] * u[0] + m[1] * u[1] + m[2]) * d.desktopWidth;
        const double py = (m[3] * u[0] + m[4] * u[1] + m[5]) * d.desktopHeight;
        EXPECT_NEAR(px, d.x + p[0] * d.width, 1e-3) << p[0] << ", " << p[1];
        EXPECT_NEAR(py, d.y + p[1] * d.height, 1e-3) << p[0] << ", " << p[1];
    }
    EXPECT_EQ(m[6], 0.0f);
    EXPECT_EQ(m[7], 0.0f);
    EXPECT_EQ(m[8], 1.0f);
}

// 800 / 2080 and 1280 / 2080: a 1280 x 1280 landscape monitor with a portrait one (800 x 1280
// after the turn) to its right.
constexpr float kPortraitW = 0.384615391f;
constexpr float kPortraitX = 0.615384638f;

INSTANTIATE_TEST_SUITE_P(
    Cases, TouchScreenMatrix,
    testing::Values(
        MatrixCase{"Alone", on(1920, 1080, 0, 0, 1920, 1080, 0), {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        MatrixCase{"LeftOfTwo", on(3840, 1080, 0, 0, 1920, 1080, 0), {0.5f, 0, 0, 0, 1, 0, 0, 0, 1}},
        MatrixCase{"RightOfTwo", on(3840, 1080, 1920, 0, 1920, 1080, 0), {0.5f, 0, 0.5f, 0, 1, 0, 0, 0, 1}},
        // 1280 x 800 beside 1024 x 768: the VM's layout.
        MatrixCase{"RightOfUnequal", on(2304, 800, 1280, 0, 1024, 768, 0),
                   {0.444444448f, 0, 0.555555582f, 0, 0.959999979f, 0, 0, 0, 1}},
        MatrixCase{"AboveAnother", on(1920, 2160, 0, 0, 1920, 1080, 0), {1, 0, 0, 0, 0.5f, 0, 0, 0, 1}},
        MatrixCase{"BelowAnother", on(1920, 2160, 0, 1080, 1920, 1080, 0), {1, 0, 0, 0, 0.5f, 0.5f, 0, 0, 1}},
        MatrixCase{"Turned90", on(2080, 1280, 1280, 0, 800, 1280, 1), {0, -kPortraitW, 1, 1, 0, 0, 0, 0, 1}},
        MatrixCase{"Turned180", on(3840, 1080, 1920, 0, 1920, 1080, 2), {-0.5f, 0, 1, 0, -1, 1, 0, 0, 1}},
        MatrixCase{"Turned270", on(2080, 1280, 1280, 0, 800, 1280, 3),
                   {0, kPortraitW, kPortraitX, -1, 0, 1, 0, 0, 1}}),
    [](const testing::TestParamInfo<MatrixCase>& i) { return std::string(i.param.label); });

TEST(TouchScreenMatrix, WithoutADesktopTheIdentity)
{
    qr7::DisplayInfo d;
    d.desktopWidth = 0;
    EXPECT_EQ(qr7::touchScreenMatrix(d), (std::array<float, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
}

} // namespace
