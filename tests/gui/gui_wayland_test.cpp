// The calibration and message windows under a Wayland compositor (weston, headless): as a native
// client and through XWayland, each covers the output exactly, above the compositor's panel,
// whatever the compositor's window manager would have done with a plain window. The pixels come
// from the compositor's own screenshot (tests/gui/weston-test).
#include <chrono>
#include <cmath>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "GuiTestSupport.h"
#include "gui/MSGFrame.h"
#include "gui/MainFrame.h"
#include "gui/MonitorCover.h"
#include "gui/XCalibFrame.h"

using namespace qr7gui_test;

namespace {

constexpr int kW = 1280, kH = 800;  // weston-test's output

// The compositor's picture of its output, taken by weston's screenshot client into the
// working folder (then removed).
wxImage CompositorScreenshot()
{
    namespace fs = std::filesystem;
    for (const auto& e : fs::directory_iterator(WorkDir()))
        if (e.path().filename().string().rfind("wayland-screenshot", 0) == 0) fs::remove(e.path());
    if (std::system("timeout 20 weston-screenshooter") != 0) return wxImage();
    for (const auto& e : fs::directory_iterator(WorkDir())) {
        const std::string name = e.path().filename().string();
        if (name.rfind("wayland-screenshot", 0) != 0) continue;
        wxImage image;
        image.LoadFile(e.path().string(), wxBITMAP_TYPE_PNG);
        fs::remove(e.path());
        return image;
    }
    return wxImage();
}

bool Near(const wxImage& s, int x, int y, int r, int g, int b);

// Screenshots, with the event loop run between them, until one shows `done` (the compositor
// shows a window once its client has drawn and committed it); the last one in any case.
bool IsBlack(const wxImage& s, int x, int y) { return Near(s, x, y, 0, 0, 0); }
bool IsBackground(const wxImage& s, int x, int y) { return Near(s, x, y, 95, 96, 98); }

wxImage ScreenshotWhen(const std::function<bool(const wxImage&)>& done, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    wxImage s;
    for (;;) {
        RunFor(50);
        s = CompositorScreenshot();
        if (s.IsOk() && s.GetWidth() == kW && s.GetHeight() == kH && done(s)) return s;
        if (std::chrono::steady_clock::now() >= deadline) return s;
    }
}

bool Near(const wxImage& s, int x, int y, int r, int g, int b)
{
    return std::abs(s.GetRed(x, y) - r) < 8 && std::abs(s.GetGreen(x, y) - g) < 8 && std::abs(s.GetBlue(x, y) - b) < 8;
}

class WaylandWindowTest : public testing::Test {
protected:
    void TearDown() override
    {
        if (MainFrame::Get() != nullptr) MainFrame::Get()->EndProgram();
        EXPECT_TRUE(RunUntil([] { return MainFrame::Get() == nullptr; }, 5000));
    }
};

TEST_F(WaylandWindowTest, CalibrationAndMessageWindowsCoverTheOutput)
{
    ASSERT_NE(std::getenv("WAYLAND_DISPLAY"), nullptr) << "runs under tests/gui/weston-test";
    ControllerOptions options;
    options.board = "sim:idle";
    options.autoCalibrate = false;
    MainFrame* frame = MainFrame::Create(options);
    ASSERT_NE(frame, nullptr);
    frame->Show(true);
    MainFrame& f = *frame;
    f.core().calibrationShared().measure.noiseCount = 1000;
    ASSERT_TRUE(RunUntil([&] { return f.core().global().boardConnected(); }, 8000));
    EXPECT_EQ(f.core().display().width, kW);
    EXPECT_EQ(f.core().display().height, kH);
    f.Calibrate();
    XCalibFrame& w = *f.calibrationWindow();
    // The compositor answers the full-screen request with the output's size.
    ASSERT_TRUE(RunUntil([&] { return w.IsShown() && w.GetClientSize() == wxSize(kW, kH); }, 5000))
        << w.GetClientSize().x << " x " << w.GetClientSize().y;
    wxImage s = ScreenshotWhen([](const wxImage& i) { return IsBackground(i, kW / 2, 6); }, 10000);
    ASSERT_TRUE(s.IsOk());
    ASSERT_EQ(s.GetWidth(), kW);
    ASSERT_EQ(s.GetHeight(), kH);
    const std::string backend = std::getenv("GDK_BACKEND") != nullptr ? std::getenv("GDK_BACKEND") : "";
    s.SaveFile(ScreenshotPath("calibration-weston-" + backend + ".png"), wxBITMAP_TYPE_PNG);
    // The area rectangle's black lines lie on the output's four edges (no panel above it, no
    // frame, nothing off the screen), the window's grey just inside.
    for (const auto& p : {wxPoint(kW / 2, 0), wxPoint(kW / 2, kH - 1), wxPoint(0, kH / 3), wxPoint(kW - 1, kH / 3)})
        EXPECT_TRUE(IsBlack(s, p.x, p.y)) << p.x << ", " << p.y;
    for (const auto& p : {wxPoint(kW / 2, 6), wxPoint(kW / 2, kH - 7), wxPoint(6, kH / 3), wxPoint(kW - 7, kH / 3)})
        EXPECT_TRUE(IsBackground(s, p.x, p.y)) << p.x << ", " << p.y;

    // The message window alone (the calibration cancelled), as large.
    f.core().calibrationWindow().cancelPressed();
    w.Follow();
    ASSERT_TRUE(RunUntil([&] { return !w.IsShown(); }, 3000));
    f.core().calibrationShared().measure.noiseCount = 500;
    MSGFrame& msg = *f.messageWindow();
    const MSGFrame::Bar bar = MSGFrame::Geometry(kW, kH, 500);
    // Shown, hidden and shown again: a window the size of the output mapped once more is where
    // a full-screen request made after mapping gets lost, now and then, to the compositor's
    // window manager.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        msg.ShowOnMonitor(f.core().display());
        ASSERT_TRUE(RunUntil([&] { return msg.IsShown() && msg.GetClientSize() == wxSize(kW, kH); }, 5000));
        s = ScreenshotWhen(
            [&](const wxImage& i) { return Near(i, bar.left + 20, bar.top + bar.height / 2, 248, 152, 29); }, 10000);
        ASSERT_TRUE(s.IsOk());
        if (round == 0) s.SaveFile(ScreenshotPath("message-weston-" + backend + ".png"), wxBITMAP_TYPE_PNG);
        // Its background everywhere along the edges, and its bar where a 1280 x 800 display has
        // it. (The tips picture reaches below the bottom edge of an 800-pixel output, at its
        // centre.)
        for (const auto& p : {wxPoint(kW / 2, 1), wxPoint(100, kH - 2), wxPoint(1, kH / 3), wxPoint(kW - 2, kH / 3)})
            EXPECT_TRUE(IsBackground(s, p.x, p.y)) << p.x << ", " << p.y;
        EXPECT_TRUE(Near(s, bar.left + 20, bar.top + bar.height / 2, 248, 152, 29));
        UncoverMonitor(msg);
        ASSERT_TRUE(RunUntil([&] { return !msg.IsShown(); }, 3000));
        // Gone from the output: the bare desktop behind it (the compositor's panel on top).
        s = ScreenshotWhen([&](const wxImage& i) { return !Near(i, bar.left + 20, bar.top + bar.height / 2, 248, 152, 29); },
                           10000);
        ASSERT_FALSE(Near(s, bar.left + 20, bar.top + bar.height / 2, 248, 152, 29));
    }
}

} // namespace
