// The calibration on screen: the message window, the calibration window and the advanced page
// over the same core, on the simulated board, under Xvfb.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dcmemory.h>
#include <wx/notebook.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include "GuiTestSupport.h"
#include "gui/Advanced_Panel.h"
#include "calibration/Calibrate.h"
#include "calibration/Edge_Stretch.h"
#include "gui/XCalibFrame.h"
#include "global/Global_Data.h"
#include "processing/CalibrationShared.h"
#include "gui/MSGFrame.h"
#include "gui/MainFrame.h"

#ifndef __WXMSW__
// Last: Xlib's macros would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#endif

using namespace qr7gui_test;

namespace {

std::string SettingsPath() { return WorkDir() + "/QR7-64W.INI"; }

// Returns the rest of the first line that starts with the key and "=", so a longer key with the
// same beginning does not match. The file is opened anew on each call and shows the latest write.
// A missing file, a missing key and an empty value all give "".
std::string SettingsValue(const std::string& key)
{
    std::ifstream in(SettingsPath());
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    return "";
}

// Each channel may be up to 11 away from (248, 152, 29). The caller must keep x and y inside the
// image.
bool IsOrange(const wxImage& s, int x, int y)
{
    return std::abs(s.GetRed(x, y) - 248) < 12 && std::abs(s.GetGreen(x, y) - 152) < 12 &&
           std::abs(s.GetBlue(x, y) - 29) < 12;
}
bool IsBlack(const wxImage& s, int x, int y) { return s.GetRed(x, y) < 20 && s.GetGreen(x, y) < 20 && s.GetBlue(x, y) < 20; }
bool IsRed(const wxImage& s, int x, int y) { return s.GetRed(x, y) > 200 && s.GetGreen(x, y) < 60 && s.GetBlue(x, y) < 60; }

class CalibrationWindowTest : public testing::Test {
protected:
    MainFrame& Open(const std::string& board, bool autoCalibrate)
    {
        ControllerOptions options;
        options.board = board;
        options.autoCalibrate = autoCalibrate;
        frame_ = MainFrame::Create(options);
        EXPECT_NE(frame_, nullptr);
        frame_->Show(true);
        RunFor(100);
        return *frame_;
    }
    void TearDown() override
    {
        if (MainFrame::Get() != nullptr) MainFrame::Get()->EndProgram();
        EXPECT_TRUE(RunUntil([] { return MainFrame::Get() == nullptr; }, 5000));
    }
    void Press(wxWindow* window, int id)
    {
        wxCommandEvent click(wxEVT_BUTTON, id);
        click.SetEventObject(window);
        window->GetEventHandler()->ProcessEvent(click);
    }
    void Drag(wxSlider* slider, int value)
    {
        slider->SetValue(value);
        wxCommandEvent moved(wxEVT_SLIDER, slider->GetId());
        moved.SetInt(value);
        moved.SetEventObject(slider);
        slider->GetEventHandler()->ProcessEvent(moved);
    }
    // The board connected (first refresh with frames), then "Calibrate" (the noise samples
    // complete, so the message window does not cover the calibration window).
    void StartCalibration()
    {
        frame_->core().calibrationShared().measure.noiseCount = 1000;
        ASSERT_TRUE(RunUntil([&] { return frame_->core().global().boardConnected(); }, 6000));
        frame_->Calibrate();
        ASSERT_TRUE(RunUntil([&] { return frame_->calibrationWindow()->IsShown(); }, 3000));
    }

    MainFrame* frame_ = nullptr;
};

TEST_F(CalibrationWindowTest, MessageWindowBarAtHalfAndHidingAt999)
{
    const MSGFrame::Bar bar = MSGFrame::Geometry(1920, 1080, 500);
    EXPECT_EQ(bar.left, 686);
    EXPECT_EQ(bar.top, 405);
    EXPECT_EQ(bar.width, 548);
    EXPECT_EQ(bar.height, 54);
    EXPECT_EQ(bar.fill, 274);
    EXPECT_FALSE(bar.hide);
    EXPECT_TRUE(MSGFrame::Geometry(1920, 1080, 999).hide);

    MainFrame& f = Open("sim:idle", false);
    MSGFrame& msg = *f.messageWindow();
    EXPECT_FALSE(msg.IsShown());
    f.core().calibrationShared().measure.noiseCount = 500;
    msg.ShowOnMonitor(f.core().display());
    RunFor(400);
    EXPECT_EQ(msg.GetRect(), wxRect(0, 0, 1920, 1080));
    const wxImage s = GrabScreen();
    s.SaveFile(ScreenshotPath("message-window.png"), wxBITMAP_TYPE_PNG);
    // The frame's top edge, the orange fill inside, the background beyond the fill.
    EXPECT_TRUE(IsBlack(s, 686 + 400, 405)) << s.GetRed(1086, 405);
    EXPECT_TRUE(IsBlack(s, 686 + 548, 432));
    EXPECT_TRUE(IsOrange(s, 686 + 100, 432));
    EXPECT_TRUE(IsOrange(s, 686 + 270, 432));
    EXPECT_FALSE(IsOrange(s, 686 + 290, 432));
    // The tips picture below the centre, the wait picture at a quarter.
    EXPECT_FALSE(IsBlack(s, 960, 540 + 240));

    f.core().calibrationShared().measure.noiseCount = 999;
    EXPECT_TRUE(RunUntil([&] { return !msg.IsShown(); }, 2500));
}

TEST_F(CalibrationWindowTest, TargetsWarningAndRingAsPainted)
{
    MainFrame& f = Open("sim:idle", false);
    StartCalibration();
    XCalibFrame& w = *f.calibrationWindow();
    EXPECT_EQ(w.GetRect(), wxRect(0, 0, 1920, 1080));
    EXPECT_TRUE(f.core().global().outputSuspended());
    // Two paints: the targets come from the previous paint's rectangle.
    ASSERT_TRUE(RunUntil([&] { return f.LastCalibrationPaint().target[0].a == 192; }, 2000));
    const XCalibPaint& p = f.LastCalibrationPaint();
    // The target lies a tenth in from the corner: 192 of 1920 and 108 of 1080.
    EXPECT_EQ(p.target[0].b, 108);
    EXPECT_TRUE(p.target[0].drawWarning);
    RunFor(300);
    wxImage s = GrabScreen();
    // The warning picture's orange border below TL, the green cross and black ring at TL.
    const int wy = p.target[0].warningY;
    // Searches the top eight rows of the picture across 338 columns and stops at the first
    // matching pixel, so the exact place of the border does not matter.
    bool orange = false;
    for (int x = 19; x < 19 + 338 && !orange; ++x)
        for (int y = wy; y < wy + 8 && !orange; ++y) orange = s.GetRed(x, y) > 230 && s.GetGreen(x, y) > 110 && s.GetGreen(x, y) < 150 && s.GetBlue(x, y) < 40;
    EXPECT_TRUE(orange);
    // One pixel of slack either way allows for rounding in the drawn circle.
    EXPECT_TRUE(IsBlack(s, 192 + p.R, 108) || IsBlack(s, 192 + p.R - 1, 108) || IsBlack(s, 192 + p.R + 1, 108));
    EXPECT_GT(s.GetGreen(192 + p.arm / 2, 108 + p.arm / 2), 200);

    // Moving any slider takes the warning away.
    Drag(w.slider(XCalibFrameCore::LeftSlider), 5);
    ASSERT_TRUE(RunUntil([&] { return !f.LastCalibrationPaint().target[0].drawWarning; }, 2000));
    // Back to 0, because the ring checks below still expect the target at 192, 108.
    Drag(w.slider(XCalibFrameCore::LeftSlider), 0);

    // The ring is complete at 90 samples: 360 red lines.
    Calibrate& engine = f.core().engine();
    // Each sample stands for four ring lines of one degree: 90 × 4 = 360.
    engine.point(0).progress = 90;
    f.RepaintCalibration();
    f.RepaintCalibration();
    // A copy, taken before the event loop runs again, so that later frames cannot change what is
    // checked and drawn below.
    const XCalibPaint q = f.LastCalibrationPaint();
    EXPECT_EQ(q.target[0].ringLines, 360);
    EXPECT_TRUE(q.target[0].drawProgress);
    // Called directly to bring the controls in line with the paint; running the event loop instead
    // would let new frames restart the progress.
    w.Follow();
    EXPECT_FALSE(w.slider(0)->IsShown());
    EXPECT_TRUE(w.resetButton()->IsShown());
    // The paint read back from a memory drawing context (the frames that follow would restart
    // the target's progress on the screen).
    wxBitmap bitmap(1920, 1080, 24);
    wxImage drawn;
    {
        // The inner block ends the drawing context before the conversion, since a bitmap should
        // not be read while it is still selected into one.
        wxMemoryDC dc(bitmap);
        w.Draw(dc, q);
    }
    drawn = bitmap.ConvertToImage();
    drawn.GetSubImage(wxRect(0, 0, 480, 270)).SaveFile(ScreenshotPath("calibration-ring.png"), wxBITMAP_TYPE_PNG);
    // Midway between the inner and outer radius, so rounding cannot push a probe off the ring.
    const int mid = (q.half + q.R) / 2;
    for (int deg : {10, 100, 200, 300, 355}) {
        SCOPED_TRACE(deg);
        // Screen y grows downwards, so the angles run clockwise from the right: 100° lies just
        // left of straight below the centre.
        const double r = deg * M_PI / 180.0;
        EXPECT_TRUE(IsRed(drawn, 192 + static_cast<int>(mid * std::cos(r)), 108 + static_cast<int>(mid * std::sin(r))));
    }
    // A ring of 4 × 50 whole degrees stops at 200°.
    XCalibPaint half = q;
    // Just the line count differs from the full ring. The same bitmap is used again, so Draw must
    // also paint over the red left by the first ring.
    half.target[0].ringLines = 200;
    {
        wxMemoryDC dc(bitmap);
        w.Draw(dc, half);
    }
    drawn = bitmap.ConvertToImage();
    // 300° was red in the full ring above and lies beyond the 200° drawn now.
    const double r = 300 * M_PI / 180.0;
    EXPECT_FALSE(IsRed(drawn, 192 + static_cast<int>(mid * std::cos(r)), 108 + static_cast<int>(mid * std::sin(r))));
}

TEST_F(CalibrationWindowTest, SlidersResetAndCancel)
{
    MainFrame& f = Open("sim:idle", false);
    StartCalibration();
    XCalibFrame& w = *f.calibrationWindow();
    XCalibFrameCore& model = f.core().calibrationWindow();
    // Top dragged to within the height limit of Bottom (100) is pushed back to Bottom − limit.
    // The window starts with a limit of 20; the first start writes 10 into the new settings
    // file, but the window keeps 20 until the file is loaded again: 100 − 20.
    Drag(w.slider(XCalibFrameCore::TopSlider), 95);
    EXPECT_EQ(model.slider(XCalibFrameCore::Top).Get(), 80);
    EXPECT_EQ(w.slider(XCalibFrameCore::TopSlider)->GetValue(), 80);
    // A "− 1" button moves its slider by one.
    Press(&w, XCalibFrameCore::LeftPlus);
    EXPECT_EQ(model.slider(XCalibFrameCore::Left).Get(), 1);

    // "Reset": the full area back, and the window closes by itself.
    Press(&w, XCalibFrameCore::ResetButton);
    EXPECT_EQ(w.slider(XCalibFrameCore::TopSlider)->GetValue(), 0);
    EXPECT_EQ(w.slider(XCalibFrameCore::LeftSlider)->GetValue(), 0);
    EXPECT_EQ(w.slider(XCalibFrameCore::RightSlider)->GetValue(), 100);
    EXPECT_EQ(w.slider(XCalibFrameCore::BottomSlider)->GetValue(), 100);
    EXPECT_TRUE(RunUntil([&] { return !w.IsShown(); }, 3000));
    EXPECT_TRUE(f.core().global().outputSuspended());

    // "Cancel" resumes the output at once.
    f.Calibrate();
    ASSERT_TRUE(RunUntil([&] { return w.IsShown(); }, 2000));
    Press(&w, XCalibFrameCore::CancelButton);
    EXPECT_FALSE(f.core().global().outputSuspended());
    EXPECT_FALSE(w.IsShown());

    // A double click closes it too, the output staying suspended.
    f.Calibrate();
    ASSERT_TRUE(RunUntil([&] { return w.IsShown(); }, 2000));
    wxMouseEvent dclick(wxEVT_LEFT_DCLICK);
    dclick.SetEventObject(&w);
    w.GetEventHandler()->ProcessEvent(dclick);
    EXPECT_FALSE(w.IsShown());
    EXPECT_TRUE(f.core().global().outputSuspended());
}

TEST_F(CalibrationWindowTest, AdvancedPageMovesTheMarginsAndWritesItsKeys)
{
    MainFrame& f = Open("sim:idle", false);
    ASSERT_TRUE(RunUntil([&] { return f.core().refreshCount() >= 1; }, 5000));
    Advanced_Panel& page = *f.advancedPage();
    EXPECT_EQ(page.GetName(), "panel");
    EXPECT_FALSE(page.checkBox()->GetValue());
    EXPECT_FALSE(page.button(Advanced_PanelCore::LeftAdd)->IsEnabled());
    EXPECT_EQ(page.label(Advanced_PanelCore::LeftEdge)->GetForegroundColour(), wxColour(150, 150, 150));

    wxCommandEvent check(wxEVT_CHECKBOX, Advanced_PanelCore::EnableCheck);
    check.SetInt(1);
    check.SetEventObject(page.checkBox());
    page.checkBox()->SetValue(true);
    page.GetEventHandler()->ProcessEvent(check);
    EXPECT_EQ(SettingsValue("Edge_Gain"), "1");
    EXPECT_TRUE(page.button(Advanced_PanelCore::LeftAdd)->IsEnabled());
    EXPECT_EQ(page.label(Advanced_PanelCore::LeftEdge)->GetForegroundColour(), *wxBLACK);

    struct Case {
        int id;
        const char* key;
        const char* value;
        Advanced_PanelCore::Label label;
        const char* text;
    };
    const Case cases[] = {
        {Advanced_PanelCore::LeftAdd, "Edge_LowX", "0.06", Advanced_PanelCore::LeftEdge, "Left Edge:      6"},
        {Advanced_PanelCore::TopSub, "Edge_LowY", "0.04", Advanced_PanelCore::TopEdge, "Top Edge:      4"},
        {Advanced_PanelCore::RightAdd, "Edge_HighX", "0.94", Advanced_PanelCore::RightEdge, "Right Edge:    6"},
        {Advanced_PanelCore::BottomSub, "Edge_HighY", "0.96", Advanced_PanelCore::BottomEdge, "Bottom Edge: 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        Press(&page, c.id);
        EXPECT_EQ(SettingsValue(c.key), c.value);
        EXPECT_EQ(page.label(c.label)->GetLabel(), c.text);
    }
    EXPECT_EQ(SettingsValue("Edge_Scale"), "1.5");

    // The page as the user sees it (the README's picture).
    f.notebook()->SetSelection(2);
    RunFor(500);
    const wxImage screen = GrabScreen();
    ASSERT_TRUE(screen.IsOk());
    screen.GetSubImage(f.GetScreenRect()).SaveFile(ScreenshotPath("advanced-page.png"), wxBITMAP_TYPE_PNG);
}

#ifndef __WXMSW__
// Two RandR monitors side by side on the test's display (as a desktop defines them, xrandr
// --setmonitor), the left one primary; removed again at the end.
class TwoMonitors {
public:
    TwoMonitors()
    {
        display_ = XOpenDisplay(nullptr);
        if (display_ == nullptr) return;
        const Window root = DefaultRootWindow(display_);
        XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display_, root);
        const struct {
            const char* name;
            int x;
            bool primary;
        } monitors[2] = {{"LEFT", 0, true}, {"RIGHT", 960, false}};
        for (const auto& wanted : monitors) {
            const bool withOutput = wanted.primary && resources != nullptr && resources->noutput > 0;
            XRRMonitorInfo* m = XRRAllocateMonitor(display_, withOutput ? 1 : 0);
            m->name = XInternAtom(display_, wanted.name, False);
            m->primary = wanted.primary;
            m->x = wanted.x;
            m->y = 0;
            m->width = 960;
            m->height = 1080;
            m->mwidth = 254;
            m->mheight = 286;
            if (withOutput) m->outputs[0] = resources->outputs[0];
            XRRSetMonitor(display_, root, m);
            XFree(m);
        }
        if (resources != nullptr) XRRFreeScreenResources(resources);
        XSync(display_, False);
    }
    ~TwoMonitors()
    {
        if (display_ == nullptr) return;
        for (const char* name : {"LEFT", "RIGHT"})
            XRRDeleteMonitor(display_, DefaultRootWindow(display_), XInternAtom(display_, name, False));
        XCloseDisplay(display_);
    }
    bool ok() const { return display_ != nullptr; }

private:
    Display* display_ = nullptr;
};

bool IsBackground(const wxImage& s, int x, int y)
{
    return std::abs(s.GetRed(x, y) - 95) < 6 && std::abs(s.GetGreen(x, y) - 96) < 6 && std::abs(s.GetBlue(x, y) - 98) < 6;
}

// The foil is on the right-hand monitor of two (the settings file names it): the message and
// calibration windows cover exactly that monitor, and the targets are placed on it.
TEST_F(CalibrationWindowTest, CoversTheFoilsMonitorOfTwo)
{
    TwoMonitors monitors;
    ASSERT_TRUE(monitors.ok());
    {
        std::ofstream settings(SettingsPath());
        settings << "Monitor=RIGHT\n";
    }
    MainFrame& f = Open("sim:idle", false);
    ASSERT_TRUE(RunUntil([&] { return f.core().refreshCount() >= 1; }, 5000));
    EXPECT_EQ(f.core().display().name, "RIGHT");
    // Out of the way, so the left monitor shows the bare (black) desktop.
    f.Hide();
    StartCalibration();
    XCalibFrame& w = *f.calibrationWindow();
    const wxRect right(960, 0, 960, 1080);
    EXPECT_EQ(w.GetRect(), right);
    EXPECT_EQ(w.GetClientSize(), wxSize(960, 1080));
    ASSERT_TRUE(RunUntil([&] { return f.LastCalibrationPaint().target[0].a == 96; }, 2000));
    EXPECT_EQ(f.LastCalibrationPaint().target[0].b, 108);
    RunFor(300);
    const wxImage s = GrabScreen();
    s.SaveFile(ScreenshotPath("calibration-right-monitor.png"), wxBITMAP_TYPE_PNG);
    // The area rectangle's black edges lie on the right monitor's edges, its grey inside; the
    // left monitor is untouched.
    EXPECT_TRUE(IsBlack(s, 960, 540));
    EXPECT_TRUE(IsBlack(s, 1919, 540));
    EXPECT_TRUE(IsBlack(s, 1440, 0));
    EXPECT_TRUE(IsBlack(s, 1440, 1079));
    EXPECT_TRUE(IsBackground(s, 965, 540));
    EXPECT_TRUE(IsBackground(s, 1910, 600));
    EXPECT_FALSE(IsBackground(s, 955, 540));
    EXPECT_FALSE(IsBackground(s, 480, 540));
    // The first target's green cross at a tenth of the monitor.
    EXPECT_GT(s.GetGreen(960 + 96 + f.LastCalibrationPaint().arm / 2, 108 + f.LastCalibrationPaint().arm / 2), 200);

    MSGFrame& msg = *f.messageWindow();
    msg.ShowOnMonitor(f.core().display());
    RunFor(200);
    EXPECT_EQ(msg.GetRect(), right);
    msg.Hide();
}
#endif

// The whole calibration on the simulator's calibration scenario through the real windows.
TEST_F(CalibrationWindowTest, TheWholeCalibrationOnTheSimulatedBoard)
{
    // With autoCalibrate set, the test never calls Calibrate() itself, and the noise count is left
    // to grow from the board's frames instead of being preset.
    MainFrame& f = Open("sim:calibrate", true);
    MSGFrame& msg = *f.messageWindow();
    XCalibFrame& w = *f.calibrationWindow();
    ASSERT_TRUE(RunUntil([&] { return msg.IsShown(); }, 8000));
    EXPECT_EQ(msg.GetRect(), wxRect(0, 0, 1920, 1080));
    EXPECT_TRUE(w.IsShown());
    EXPECT_EQ(w.GetRect(), wxRect(0, 0, 1920, 1080));
    ASSERT_TRUE(RunUntil([&] { return !msg.IsShown(); }, 20000)) << f.core().calibrationShared().measure.noiseCount;
    EXPECT_GE(f.core().calibrationShared().measure.noiseCount, 999);

    // Each target's screen position is recorded once its progress reaches 25.
    Calibrate& engine = f.core().engine();
    // Screen positions as fractions of width and height, in target order: top left, top right,
    // bottom left, bottom right.
    const float want[4][2] = {{0.1f, 0.1f}, {0.9f, 0.1f}, {0.1f, 0.9f}, {0.9f, 0.9f}};
    bool screenshot = false;
    for (int t = 0; t < 4; ++t) {
        SCOPED_TRACE(t);
        // The engine may finish a target between two polls, so a state beyond it also ends the
        // wait. For target 0 that is a state of 3 or more.
        ASSERT_TRUE(RunUntil([&] { return engine.point(t).progress >= 25 || engine.state() > 2 + t; }, 15000));
        // SX is still 0 until the position is recorded, which may come slightly after the progress
        // reaches 25.
        ASSERT_TRUE(RunUntil([&] { return engine.point(t).SX != 0.0f || engine.state() > 2 + t; }, 1000));
        if (!screenshot && t == 0) {
            // The result is not checked, because this wait just lets the ring grow for the
            // picture: 60 samples make 240 lines.
            RunUntil([&] { return engine.point(0).progress >= 60; }, 3000);
            RunFor(150);
            GrabScreen().SaveFile(ScreenshotPath("calibration-window.png"), wxBITMAP_TYPE_PNG);
            screenshot = true;
        }
        EXPECT_NEAR(engine.point(t).SX, want[t][0], 0.001f);
        EXPECT_NEAR(engine.point(t).SY, want[t][1], 0.001f);
    }
    // The window closing alone is not enough, as a reset closes it too; the engine must also hold
    // a calibration.
    ASSERT_TRUE(RunUntil([&] { return engine.isPresent() && !w.IsShown(); }, 20000));
    EXPECT_FALSE(f.core().global().outputSuspended());
    RunFor(100);
    // std::stod throws on an empty string, so a missing key fails the test as well.
    EXPECT_NEAR(std::stod(SettingsValue("Calib_Ref_TL_SX")), 0.1, 0.001);
    EXPECT_NEAR(std::stod(SettingsValue("Calib_Ref_BL_SY")), 0.9, 0.001);
    // The value has passed through text in the file, hence the small tolerance.
    EXPECT_NEAR(std::stod(SettingsValue("Calib_Ref_TL_SA")), engine.point(0).SA, 1e-5);
    // The mapping sends each measured point to its target.
    for (int t = 0; t < 3; ++t) {
        // The measured SA and SB go in as the peak's position, and the target's screen fraction
        // must come out. The tolerance of 0.005 is about 10 pixels across and 5 down on this
        // screen.
        ImagePeak2D in, out;
        in.x.position = engine.point(t).SA;
        in.y.position = engine.point(t).SB;
        engine.mapPoint(in, out);
        EXPECT_NEAR(out.x.position, want[t][0], 0.005f);
        EXPECT_NEAR(out.y.position, want[t][1], 0.005f);
    }
}

} // namespace
