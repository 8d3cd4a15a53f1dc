// The window front end on the simulated board, in this process, under Xvfb.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <wx/bmpbuttn.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/radiobox.h>
#include <wx/notebook.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/taskbar.h>

#include "GuiTestSupport.h"
#include "TempDir.h"
#include "gui/ConfigFrame.h"
#include "settingsfile/ConfigFrameCore.h"
#include "gui/DualPage.h"
#include "gui/MainFrame.h"
#include "gui/MyTaskBarIcon.h"
#include "gui/GraphControl.h"
#include "gui/GraphPanel.h"
#include "gui/ImageMiscControl.h"
#include "gui/ScanRateText.h"
#include "shell/ControllerInstance.h"
#include "wire/TouchWire.h"
#include <qr7platform/local_pipe.h>
#ifdef __WXMSW__
#include <wx/msw/wrapwin.h>
#else
#include "TestDesktop.h"
#endif

using namespace qr7gui_test;

namespace {

// One finger held at (0.6, 0.4) from 2 s for longer than any test runs (tests/support).
const std::string kHeldFinger = std::string("sim:") + QR7_HELD_FINGER;

std::string SettingsPath() { return WorkDir() + "/QR7-64W.INI"; }

bool SettingsFileExists() { return std::filesystem::exists(SettingsPath()); }

// The value of `key` in the settings file, or "" when absent.
std::string SettingsValue(const std::string& key)
{
    std::ifstream in(SettingsPath());
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    return "";
}

class MainWindowTest : public testing::Test {
protected:
    // Builds and shows the main window on a simulated board.
    MainFrame& Open(const std::string& board, bool autoCalibrate = false, ControllerInstance* instance = nullptr)
    {
        ControllerOptions options;
        options.board = board;
        options.autoCalibrate = autoCalibrate;
        frame_ = MainFrame::Create(options, instance);
        EXPECT_NE(frame_, nullptr);
        frame_->Show(true);
        frame_->InstallTrayIcon();
        RunFor(100);
        return *frame_;
    }
    // Waits for the first once-per-second refresh (which reads or writes the settings file).
    void WaitFirstRefresh()
    {
        ASSERT_TRUE(RunUntil([&] { return frame_->core().refreshCount() >= 1; }, 5000));
    }
    bool Ended() { return MainFrame::Get() == nullptr; }
    void TearDown() override
    {
        if (MainFrame::Get() != nullptr) MainFrame::Get()->EndProgram();
        EXPECT_TRUE(RunUntil([&] { return Ended(); }, 5000));
    }
    // Presses a button of the main panel as a click would.
    void Press(int id)
    {
        wxCommandEvent click(wxEVT_BUTTON, id);
        click.SetEventObject(frame_->mainPanel());
        frame_->mainPanel()->GetEventHandler()->ProcessEvent(click);
    }
    void Menu(int id)
    {
        wxCommandEvent command(wxEVT_MENU, id);
        frame_->GetEventHandler()->ProcessEvent(command);
    }

    // A later start of the controller, on a thread of its own: asks for the window and waits
    // for the answer while this thread runs the window's events.
    static ControllerInstance::Answer AskAsALaterStart()
    {
        std::atomic<int> answer{-1};
        std::thread later([&] { answer = static_cast<int>(ControllerInstance::askToShow(20000)); });
        RunUntil([&] { return answer >= 0; }, 25000);
        later.join();
        return static_cast<ControllerInstance::Answer>(answer.load());
    }

    MainFrame* frame_ = nullptr;
};

constexpr const char* kTitle = MainFrame::kTitle;
#ifndef __WXMSW__
constexpr long kNormalState = 1;
constexpr long kIconicState = 3;
#endif

TEST_F(MainWindowTest, OpensWithTheGeometryMenusAndPages)
{
    MainFrame& f = Open("sim:idle");
    EXPECT_EQ(f.GetTitle(), "QR7-64W v1.6 Build 18");
    EXPECT_EQ(f.GetPosition(), wxPoint(10, 10));
    EXPECT_EQ(f.GetSize(), wxSize(1870, 980));
    EXPECT_EQ(f.GetMinSize(), wxSize(960, 810));
    f.SetSize(200, 100);
    RunFor(100);
    EXPECT_GE(f.GetSize().x, 960);
    EXPECT_GE(f.GetSize().y, 810);
    EXPECT_FALSE(f.HasFlag(wxSYSTEM_MENU));
    EXPECT_FALSE(f.HasFlag(wxCLOSE_BOX));
    EXPECT_FALSE(f.HasFlag(wxMINIMIZE_BOX));
    EXPECT_FALSE(f.HasFlag(wxMAXIMIZE_BOX));

    wxMenuBar* bar = f.GetMenuBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->GetMenuCount(), 2u);
    EXPECT_EQ(bar->GetMenuLabel(0), "&File");
    EXPECT_EQ(bar->GetMenuLabel(1), "&Help");
    constexpr int kLogging = -100;
    struct Entry {
        int id;  // wxID_SEPARATOR for a separator, kLogging for the Logging submenu
        const char* text;
        const char* help;
    };
    const Entry file[] = {
        {5008, "Load", "Load current settings"}, {5009, "Save", "Save current settings"},
        {5010, "Calibrate", "Calibrate Screen"}, {wxID_SEPARATOR, "", ""},
        {kLogging, "Logging", "Logs Data"},             {wxID_SEPARATOR, "", ""},
        {5007, "Restart", "Restart Application"}, {wxID_SEPARATOR, "", ""},
        {5006, "Exit", "Exit this program"},
    };
    const wxMenuItemList& items = bar->GetMenu(0)->GetMenuItems();
    ASSERT_EQ(items.size(), std::size(file));
    int i = 0;
    for (wxMenuItem* item : items) {
        SCOPED_TRACE(i);
        const Entry& e = file[i++];
        if (e.id == wxID_SEPARATOR) {
            EXPECT_TRUE(item->IsSeparator());
            continue;
        }
        EXPECT_EQ(item->GetItemLabelText(), e.text);
        EXPECT_EQ(item->GetHelp(), e.help);
        if (e.id == kLogging) {
            ASSERT_TRUE(item->IsSubMenu());
            const wxMenuItemList& logging = item->GetSubMenu()->GetMenuItems();
            const Entry radio[] = {{5015, "Record", "Recording"}, {5016, "Play", "Plays The Record"},
                                   {5017, "Stop", "Stops Play/Record"}};
            ASSERT_EQ(logging.size(), 3u);
            int k = 0;
            for (wxMenuItem* r : logging) {
                EXPECT_EQ(r->GetId(), radio[k].id);
                EXPECT_EQ(r->GetItemLabelText(), radio[k].text);
                EXPECT_EQ(r->GetHelp(), radio[k].help);
                EXPECT_TRUE(r->IsRadio());
                EXPECT_EQ(r->IsChecked(), radio[k].id == 5017);
                ++k;
            }
        } else {
            EXPECT_EQ(item->GetId(), e.id);
        }
    }
    wxMenuItem* about = bar->GetMenu(1)->FindItem(5018);
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->GetItemLabelText(), "About");
    EXPECT_EQ(about->GetHelp(), "About Norvane");

    wxNotebook* book = f.notebook();
    ASSERT_EQ(book->GetPageCount(), 3u);
    EXPECT_EQ(book->GetPageText(0), "panel");
    EXPECT_EQ(book->GetPageText(1), "Graph");
    EXPECT_EQ(book->GetPageText(2), "Advanced");
    EXPECT_EQ(book->GetSelection(), 0);
    EXPECT_EQ(book->GetPageImage(1), 1);
    EXPECT_EQ(f.reportTimer().GetId(), 5012);
    EXPECT_EQ(f.statusTimer().GetId(), 5013);
}

// With a tray on the desktop (on X: the owner of the system tray selection), closing and
// minimising hide the window and the tray icon brings it back.
TEST_F(MainWindowTest, CloseHidesAndTheTrayBringsItBackAsItWas)
{
#ifndef __WXMSW__
    StandInTray tray;
    ASSERT_TRUE(tray.ok());
#endif
    MainFrame& f = Open("sim:idle");
    EXPECT_TRUE(f.TrayAvailable());
    f.notebook()->SetSelection(1);
    RunFor(100);
    EXPECT_FALSE(f.Close(false));
    RunFor(100);
    EXPECT_FALSE(f.IsShown());
    EXPECT_EQ(MainFrame::Get(), &f);

    wxTaskBarIconEvent left(wxEVT_TASKBAR_LEFT_DOWN, f.trayIcon());
    f.trayIcon()->ProcessEvent(left);
    RunFor(100);
    EXPECT_TRUE(f.IsShown());
    EXPECT_EQ(f.notebook()->GetSelection(), 1);

    // Minimising hides the window (no window manager here: the event is sent as one would).
    wxIconizeEvent minimise(f.GetId(), true);
    minimise.SetEventObject(&f);
    f.ProcessWindowEvent(minimise);
    EXPECT_TRUE(RunUntil([&] { return !f.IsShown(); }, 2000));
    wxCommandEvent restore(wxEVT_MENU, MyTaskBarIcon::RestoreId);
    f.trayIcon()->ProcessEvent(restore);
    RunFor(100);
    EXPECT_TRUE(f.IsShown());

    // The right button's menu, built anew each time.
    wxMenu* menu = f.trayIcon()->CreatePopupMenu();
    ASSERT_EQ(menu->GetMenuItemCount(), 3u);
    EXPECT_EQ(menu->FindItemByPosition(0)->GetId(), 10001);
    EXPECT_EQ(menu->FindItemByPosition(0)->GetItemLabel(), "&Restore");
    EXPECT_TRUE(menu->FindItemByPosition(1)->IsSeparator());
    EXPECT_EQ(menu->FindItemByPosition(2)->GetId(), 10002);
    EXPECT_EQ(menu->FindItemByPosition(2)->GetItemLabel(), "E&xit");
    delete menu;
}

#ifndef __WXMSW__
// Without a tray (GNOME shows none, nor does this display) the tray icon could not bring a
// hidden window back: a close request, the main panel's "Hide" and a minimise by the window
// manager only minimise the window. It stays in the window manager's hands (WM_STATE iconic,
// not withdrawn), where the desktop's window list reaches it, and comes back whole.
TEST_F(MainWindowTest, WithoutATrayCloseHideAndMinimiseOnlyMinimise)
{
    WindowManager wm;
    ASSERT_TRUE(wm.ok());
    MainFrame& f = Open("sim:idle");
    ASSERT_TRUE(RunUntil([] { return WindowManagerState(kTitle) == kNormalState && WindowViewable(kTitle); }, 10000));
    EXPECT_FALSE(f.TrayAvailable());
    const wxSize size = f.GetSize();
    int minimised = 0;
    auto count = [&minimised](wxIconizeEvent& e) {
        if (e.IsIconized()) ++minimised;
        e.Skip();
    };
    f.Bind(wxEVT_ICONIZE, count);
    struct Way {
        const char* what;
        std::function<void()> putAway;
    };
    const Way ways[] = {
        {"a close request", [&] { EXPECT_FALSE(f.Close(false)); }},
        {"the main panel's Hide", [&] { Press(DualPage::HideButton); }},
        {"the window manager's minimise", [] { EXPECT_TRUE(MinimiseThroughWindowManager(kTitle)); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        const int before = minimised;
        way.putAway();
        EXPECT_TRUE(RunUntil([&] { return f.IsIconized() && WindowManagerState(kTitle) == kIconicState; }, 10000));
        EXPECT_GT(minimised, before);
        EXPECT_TRUE(f.IsShown());
        EXPECT_FALSE(WindowViewable(kTitle));
        EXPECT_EQ(MainFrame::Get(), &f);
        f.ShowMainWindow();
        EXPECT_TRUE(RunUntil([&] {
            return !f.IsIconized() && WindowManagerState(kTitle) == kNormalState && WindowViewable(kTitle);
        }, 10000));
        EXPECT_EQ(f.GetSize(), size);
    }
    f.Unbind(wxEVT_ICONIZE, count);
}
#endif

// A later start of the controller asks the running one for its window and ends: hidden (a
// tray), minimised (no tray) or behind another window, the window comes to the front, and the
// later start hears that it did. The window answers only through the show pipe of the
// instance lock it holds.
TEST_F(MainWindowTest, ALaterStartBringsTheWindowToTheFront)
{
    auto instance = ControllerInstance::acquire();
    ASSERT_NE(instance, nullptr);
    ASSERT_TRUE(instance->serving());
    EXPECT_EQ(ControllerInstance::acquire(), nullptr);
#ifndef __WXMSW__
    WindowManager wm;
    ASSERT_TRUE(wm.ok());
#endif
    MainFrame& f = Open("sim:idle", false, instance.get());
    ASSERT_TRUE(RunUntil([&] { return f.IsShownOnScreen(); }, 10000));
    {
        SCOPED_TRACE("hidden, with a tray");
#ifndef __WXMSW__
        StandInTray tray;
        ASSERT_TRUE(tray.ok());
#endif
        ASSERT_TRUE(f.TrayAvailable());
        EXPECT_FALSE(f.Close(false));
        ASSERT_TRUE(RunUntil([&] { return !f.IsShown(); }, 10000));
        EXPECT_EQ(AskAsALaterStart(), ControllerInstance::Answer::Shown);
        EXPECT_TRUE(RunUntil([&] { return f.IsShown() && f.IsShownOnScreen(); }, 10000));
    }
#ifndef __WXMSW__
    {
        SCOPED_TRACE("minimised, without a tray");
        ASSERT_FALSE(f.TrayAvailable());
        EXPECT_FALSE(f.Close(false));
        ASSERT_TRUE(RunUntil([&] { return f.IsIconized() && WindowManagerState(kTitle) == kIconicState; }, 10000));
        EXPECT_EQ(AskAsALaterStart(), ControllerInstance::Answer::Shown);
        EXPECT_TRUE(RunUntil([&] {
            return !f.IsIconized() && WindowManagerState(kTitle) == kNormalState && WindowViewable(kTitle);
        }, 10000));
    }
    {
        SCOPED_TRACE("behind another window");
        const char* otherTitle = "QR7 test: another program";
        auto* other = new wxFrame(nullptr, wxID_ANY, otherTitle, wxPoint(0, 0), wxSize(1920, 1080));
        other->Show();
        ASSERT_TRUE(RunUntil([&] { return WindowViewable(otherTitle) && StackedAbove(otherTitle, kTitle); }, 10000));
        EXPECT_EQ(AskAsALaterStart(), ControllerInstance::Answer::Shown);
        EXPECT_TRUE(RunUntil([&] { return StackedAbove(kTitle, otherTitle); }, 10000));
        other->Destroy();
    }
#endif
}

// The tray icon is set; where the desktop has no tray, the one box says so and is answered.
TEST_F(MainWindowTest, TheTrayIconIsSetOrTheBoxSaysSo)
{
    ExpectBox("Could not set icon.");
    MainFrame& f = Open("sim:idle");
    ASSERT_NE(f.trayIcon(), nullptr);
    const std::vector<std::string> notSet{"Could not set icon."};
    if (f.trayIcon()->IsIconInstalled())
        EXPECT_TRUE(AnsweredBoxes().empty());
    else
        EXPECT_EQ(AnsweredBoxes(), notSet);
}

TEST_F(MainWindowTest, FileExitWritesTheSettingsFile)
{
    Open("sim:idle");
    WaitFirstRefresh();
    ASSERT_TRUE(SettingsFileExists());  // the first refresh created it
    std::filesystem::remove(SettingsPath());
    Menu(MainFrame::ExitId);
    EXPECT_TRUE(RunUntil([&] { return Ended(); }, 5000));
    EXPECT_TRUE(SettingsFileExists());
    EXPECT_EQ(SettingsValue("EdgeThreshold"), "10");
}

TEST_F(MainWindowTest, TrayExitEndsWithoutWritingTheSettingsFile)
{
    MainFrame& f = Open("sim:idle");
    WaitFirstRefresh();
    std::filesystem::remove(SettingsPath());
    wxCommandEvent exit(wxEVT_MENU, MyTaskBarIcon::ExitId);
    f.trayIcon()->ProcessEvent(exit);
    EXPECT_TRUE(RunUntil([&] { return Ended(); }, 5000));
    EXPECT_FALSE(SettingsFileExists());
}

namespace {

// The process of the controller window titled kTitle that is not this test's own, or -1.
long OtherControllerProcess()
{
#ifdef __WXMSW__
    HWND window = FindWindowA(nullptr, MainFrame::kTitle);
    DWORD pid = 0;
    if (window != nullptr) GetWindowThreadProcessId(window, &pid);
    return pid != 0 && pid != GetCurrentProcessId() ? static_cast<long>(pid) : -1;
#else
    const long pid = WindowProcessId(MainFrame::kTitle);
    return pid > 0 && pid != getpid() ? pid : -1;
#endif
}

void EndProcess(long pid)
{
#ifdef __WXMSW__
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) return;
    TerminateProcess(process, 0);
    WaitForSingleObject(process, 20000);
    CloseHandle(process);
#else
    kill(static_cast<pid_t>(pid), SIGTERM);
#endif
}

} // namespace

// "Restart" as the program runs it: the settings saved, the restart program started from the
// controller's folder (the test program stands there: Relaunchor beside it), this instance
// ended and its instance lock let go. A new controller starts with the same board and settings
// file, in the same working folder: its window opens, and it publishes the finger the board
// holds down through the 1:1 calibration and the pipe road that only that settings file names.
TEST_F(MainWindowTest, RestartStartsANewInstanceWithTheSavedSettings)
{
    const std::string settings = RootDir() + "/restart settings.ini";
    std::ofstream(settings) << "Calib_Ref_TL_SA=0.1\nCalib_Ref_TL_SB=0.1\nCalib_Ref_TL_SX=0.1\nCalib_Ref_TL_SY=0.1\n"
                               "Calib_Ref_TR_SA=0.9\nCalib_Ref_TR_SB=0.1\nCalib_Ref_TR_SX=0.9\nCalib_Ref_TR_SY=0.1\n"
                               "Calib_Ref_BL_SA=0.1\nCalib_Ref_BL_SB=0.9\nCalib_Ref_BL_SX=0.1\nCalib_Ref_BL_SY=0.9\n"
                               "Win7Touch=0\n";
    // A finger held at (0.6, 0.4) from 2 s on, for longer than the test can last.
    const std::string held = RootDir() + "/held.txt";
    std::ofstream(held) << "2000 1 0.6 0.4\n600000 1 0.6 0.4\n";
    auto instance = ControllerInstance::acquire();
    ASSERT_NE(instance, nullptr);
    ControllerOptions options;
    options.board = "sim:" + held;
    options.settings = settings;
    options.autoCalibrate = false;
    frame_ = MainFrame::Create(options, instance.get());
    ASSERT_NE(frame_, nullptr);
    frame_->Show(true);
    WaitFirstRefresh();
    // A value in the window that only the restart's save writes.
    frame_->core().threshold().Set(17);
    Menu(MainFrame::RestartId);
    ASSERT_TRUE(RunUntil([&] { return Ended(); }, 5000));
    EXPECT_NE(qr7test::readFile(settings).find("EdgeThreshold=17"), std::string::npos);
    // This instance has ended: its lock goes, as at the end of the program.
    instance.reset();

    long pid = -1;
    ASSERT_TRUE(RunUntil([&] { return (pid = OtherControllerProcess()) > 0; }, 60000)) << "no new window";
    std::unique_ptr<qr7::PipeConnection> pipe;
    RunUntil([&] { return (pipe = qr7::pipeConnect("TouchPipe")) != nullptr; }, 30000);
    bool down = false;
    qr7out::PipeMessage m{};
    if (pipe) {
        uint8_t buffer[qr7out::kPipeMessageSize];
        std::size_t got = 0;
        RunUntil([&] {
            const ssize_t n = pipe->readSomeFor(buffer + got, sizeof buffer - got, 50);
            if (n > 0) got += static_cast<std::size_t>(n);
            if (got < sizeof buffer) return false;
            got = 0;
            m = qr7out::decodePipeMessage(buffer);
            return down = m.finger == 1 && m.status == qr7out::kStatusDown;
        }, 30000);
    }
#ifndef __WXMSW__
    std::error_code ec;
    EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/cwd", ec),
              std::filesystem::canonical(WorkDir()));
#endif
    EndProcess(pid);
    EXPECT_TRUE(RunUntil([] { return OtherControllerProcess() < 0; }, 20000));
    ASSERT_TRUE(pipe) << "the new instance serves no touch pipe";
    ASSERT_TRUE(down) << "no finger from the new instance";
    EXPECT_NEAR(m.x / 65535.0f, 0.6f, 0.05f);
    EXPECT_NEAR(m.y / 65535.0f, 0.4f, 0.05f);
}

TEST_F(MainWindowTest, ScanRateShowsTheFrameRateOnGreen)
{
    MainFrame& f = Open("sim:idle");
    ScanRateText* rate = f.mainPanel()->scanRateText();
    ASSERT_TRUE(RunUntil([&] {
        long n = 0;
        return rate->GetLabel().ToLong(&n) && n > 0;
    }, 6000)) << rate->GetLabel();
    EXPECT_EQ(rate->GetBackgroundColour(), *wxGREEN);
    EXPECT_EQ(rate->GetName(), "staticText");
    // The value texts show the sliders.
    EXPECT_EQ(f.mainPanel()->thresholdText()->GetLabel(), "10");
    EXPECT_EQ(f.mainPanel()->sensitivityText()->GetLabel(), "20");
    // The picture buttons exist from the first refresh on.
    for (int k = 0; k < DualPage::kPictureButtons; ++k) {
        SCOPED_TRACE(k);
        ASSERT_NE(f.mainPanel()->pictureButton(k), nullptr);
        EXPECT_EQ(f.mainPanel()->pictureButton(k)->GetPosition(), wxPoint(10 + 130 * k, 10));
        EXPECT_EQ(f.mainPanel()->pictureButton(k)->GetSize(), wxSize(120, 44));
    }
}

TEST_F(MainWindowTest, ASilentBoardShowsPluginUsbOnRed)
{
    MainFrame& f = Open("sim:idle,silent=0-600000");
    ScanRateText* rate = f.mainPanel()->scanRateText();
    ASSERT_TRUE(RunUntil([&] { return rate->GetLabel() == "Plugin USB"; }, 6000)) << rate->GetLabel();
    EXPECT_EQ(rate->GetBackgroundColour(), *wxRED);
    // Pixels: the text's own rectangle is red on the screen.
    RunFor(200);
    const wxImage screen = GrabScreen();
    const wxRect r = rate->GetScreenRect();
    int red = 0;
    for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x)
            if (screen.GetRed(x, y) > 200 && screen.GetGreen(x, y) < 60 && screen.GetBlue(x, y) < 60) ++red;
    EXPECT_GT(red, r.width * r.height / 3);
}

// The options program's button with no board: the box asks for the lead, and nothing starts.
TEST_F(MainWindowTest, TheOptionsButtonWithoutABoardAsksForTheLead)
{
    MainFrame& f = Open("sim:idle,silent=0-600000");
    ScanRateText* rate = f.mainPanel()->scanRateText();
    ASSERT_TRUE(RunUntil([&] { return rate->GetLabel() == "Plugin USB"; }, 6000)) << rate->GetLabel();
    ASSERT_TRUE(AnsweredBoxes().empty());
    const std::string text = "Please connect USB lead to controller.";
    ExpectBox(text);
    Press(DualPage::OptionsButton);
    EXPECT_EQ(AnsweredBoxes(), std::vector<std::string>{text});
    EXPECT_FALSE(f.core().global().optionsLinkActive());
}

TEST_F(MainWindowTest, PlusMinusAndSlidersChangeTheModelsAndSave)
{
    MainFrame& f = Open("sim:idle");
    WaitFirstRefresh();
    DualPage& panel = *f.mainPanel();
    f.core().threshold().Set(40);
    f.core().sensitivity().Set(30);
    Press(DualPage::ThresholdPlus);
    EXPECT_EQ(panel.thresholdSlider()->GetValue(), 40);
    EXPECT_EQ(panel.sensitivitySlider()->GetValue(), 43);
    EXPECT_EQ(SettingsValue("EdgeThreshold"), "40");
    EXPECT_EQ(SettingsValue("EdgeGain"), "43");

    Press(DualPage::SensitivityMinus);
    EXPECT_EQ(panel.sensitivitySlider()->GetValue(), 42);
    EXPECT_EQ(SettingsValue("EdgeGain"), "42");

    // A slider moved by the user: the model follows and the file with it.
    const struct {
        int id;
        int value;
        const char* key;
    } moves[] = {{DualPage::ThresholdSlider, 12, "EdgeThreshold"}, {DualPage::SensitivitySlider, 25, "EdgeGain"}};
    for (const auto& m : moves) {
        SCOPED_TRACE(m.key);
        wxSlider* slider = m.id == DualPage::ThresholdSlider ? panel.thresholdSlider() : panel.sensitivitySlider();
        slider->SetValue(m.value);
        wxCommandEvent moved(wxEVT_SLIDER, m.id);
        moved.SetInt(m.value);
        moved.SetEventObject(slider);
        slider->GetEventHandler()->ProcessEvent(moved);
        EXPECT_EQ(SettingsValue(m.key), std::to_string(m.value));
    }
    EXPECT_EQ(f.core().threshold().Get(), 12);
    EXPECT_EQ(f.core().sensitivity().Get(), 25);
}

// Counts the green bar pixels of one graph on the screen.
int GreenPixels(const wxImage& screen, const wxRect& r)
{
    int n = 0;
    for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x)
            if (screen.GetGreen(x, y) > 200 && screen.GetRed(x, y) < 60 && screen.GetBlue(x, y) < 60) ++n;
    return n;
}

TEST_F(MainWindowTest, TheGraphPageDrawsOnlyWhileSelected)
{
    // One finger held at (0.6, 0.4) from 2 s on, down for as long as the test may wait.
    MainFrame& f = Open(kHeldFinger);
    GraphPanel& page = *f.graphPage();
    GraphControl& xGraph = *page.Graph(0);
    ASSERT_TRUE(RunUntil([&] { return f.core().refreshCount() >= 3; }, 8000));
    EXPECT_EQ(xGraph.BarCount(), 0);
    EXPECT_EQ(xGraph.LastLength(0), 0);

    f.notebook()->SetSelection(1);
    ASSERT_TRUE(RunUntil([&] { return xGraph.BarCount() == 32 && xGraph.Drawn(); }, 2500));
    EXPECT_EQ(page.Timer().GetInterval(), GraphPanel::kShownMs);
    RunFor(300);
    // The finger lifts the X profile near line 0.6 × 40 = 24: that bar is the longest.
    int longest = 0;
    for (int i = 1; i < 32; ++i)
        if (xGraph.LastLength(i) > xGraph.LastLength(longest)) longest = i;
    EXPECT_NEAR(longest, 23.5, 2.0);
    EXPECT_GT(xGraph.LastLength(longest), xGraph.LastLength(5) + 20);
    const wxImage screen = GrabScreen();
    screen.GetSubImage(f.GetScreenRect()).SaveFile(ScreenshotPath("graph-page.png"), wxBITMAP_TYPE_PNG);
    EXPECT_GT(GreenPixels(screen, xGraph.GetScreenRect()), 500);
    EXPECT_GT(GreenPixels(screen, page.Graph(1)->GetScreenRect()), 500);

    // Back on the main panel the page's timer slows down and nothing is drawn.
    f.notebook()->SetSelection(0);
    ASSERT_TRUE(RunUntil([&] { return page.Timer().GetInterval() == GraphPanel::kHiddenMs; }, 2000));
}

// A bar that gets shorter is erased over every row it was drawn on: no green is left to the
// right of the new, shorter bars, which are there themselves.
TEST(GraphControlDrawing, ShorterBarsLeaveNoGreenBehind)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, "graph", wxPoint(40, 40), wxSize(420, 360));
    auto* graph = new GraphControl(frame, wxID_ANY);
    frame->Show(true);
    RunFor(200);
    graph->SetRange(-5.0f, 100.0f);
    graph->SetBarCount(32);
    RunFor(300);
    const std::vector<float> longBars(32, 90.0f), shortBars(32, 10.0f);
    graph->Draw(longBars.data(), false);
    RunFor(50);
    graph->Draw(shortBars.data(), false);
    RunFor(100);
    const wxImage screen = GrabScreen();
    const wxRect r = graph->GetScreenRect();
    // A short bar's lines run from x = 0 to x = len + 1, len = (10 + 5) × (W − 1) / 105.
    const int reach = static_cast<int>(15.0f * static_cast<float>(r.width - 1) / 105.0f) + 1;
    const wxRect shortPart(r.x, r.y, reach + 1, r.height);
    const wxRect beyond(r.x + reach + 2, r.y, r.width - reach - 3, r.height);
    EXPECT_GT(GreenPixels(screen, shortPart), 32 * reach) << "the short bars are not drawn";
    EXPECT_EQ(GreenPixels(screen, beyond), 0) << "the long bars were not erased";
    frame->Destroy();
    RunFor(100);
}

TEST_F(MainWindowTest, ScreenshotWithAFingerDown)
{
    MainFrame& f = Open(kHeldFinger);
    DualPage& panel = *f.mainPanel();
    // The finger is down from 2 s on; the views then carry its peaks.
    ASSERT_TRUE(RunUntil([&] { return panel.view1()->Marker(0).x.valid && panel.view2()->Marker(0).y.valid; },
                         8000));
    RunFor(500);
    const wxImage screen = GrabScreen();
    ASSERT_TRUE(screen.IsOk());
    screen.GetSubImage(f.GetScreenRect()).SaveFile(ScreenshotPath("main-window.png"), wxBITMAP_TYPE_PNG);

    // Not a blank window: many colours inside the frame.
    const wxRect frame = f.GetScreenRect();
    std::set<unsigned long> colours;
    for (int y = frame.y; y < frame.GetBottom(); y += 7)
        for (int x = frame.x; x < frame.GetRight(); x += 7)
            colours.insert((screen.GetRed(x, y) << 16) | (screen.GetGreen(x, y) << 8) | screen.GetBlue(x, y));
    EXPECT_GT(colours.size(), 20u);
    // The scan rate text is green, the panel white around the controls.
    const wxRect rate = panel.scanRateText()->GetScreenRect();
    const int cx = rate.x + 2, cy = rate.y + 2;
    EXPECT_GT(screen.GetGreen(cx, cy), 200);
    EXPECT_LT(screen.GetRed(cx, cy), 60);
    // Scan image view 1 (the Y profile as one row): grey cells, not all alike, and a red cross.
    const wxRect v1 = panel.view1()->GetScreenRect();
    std::set<int> greys;
    int redCross = 0;
    for (int x = v1.x + 1; x < v1.GetRight(); ++x) {
        const int y = v1.y + v1.height / 4;
        if (screen.GetRed(x, y) == screen.GetGreen(x, y)) greys.insert(screen.GetRed(x, y));
        const int yc = v1.y + v1.height / 2;
        if (screen.GetRed(x, yc) > 200 && screen.GetGreen(x, yc) < 60) ++redCross;
    }
    EXPECT_GT(greys.size(), 3u);
    EXPECT_GT(redCross, 3);
    // The window covers what the pages draw: the notebook is there with its first page.
    EXPECT_TRUE(panel.IsShownOnScreen());
}

// Pixels that belong to a picture or a text: the pictures' orange and their black lettering.
bool PicturePixel(int r, int g, int b)
{
    const bool orange = r > 200 && g > 60 && g < 190 && b < 90;
    const bool dark = r < 60 && g < 60 && b < 60;
    return orange || dark;
}

// The bounding box of the picture pixels of `image` inside `area` (empty when there are none);
// transparent pixels of a picture do not count.
wxRect PictureBox(const wxImage& image, const wxRect& area)
{
    int left = area.GetRight() + 1, top = area.GetBottom() + 1, right = area.x - 1, bottom = area.y - 1;
    for (int y = area.y; y <= area.GetBottom(); ++y)
        for (int x = area.x; x <= area.GetRight(); ++x) {
            if (image.HasAlpha() && image.GetAlpha(x, y) < 128) continue;
            if (!PicturePixel(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y))) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    if (right < left) return wxRect();
    return wxRect(wxPoint(left, top), wxPoint(right, bottom));
}

// Every picture button shows its whole picture: what the screen shows inside the button is as
// large as the picture the button holds (a clipped one loses a side of its orange or of its
// lettering), and that picture is the whole file's, scaled with its proportions kept. The five
// big buttons keep their place and size.
TEST_F(MainWindowTest, PictureButtonsShowTheirWholePicture)
{
    MainFrame& f = Open("sim:idle");
    WaitFirstRefresh();
    DualPage& panel = *f.mainPanel();
    RunFor(300);
    const wxImage screen = GrabScreen();
    std::vector<std::pair<wxBitmapButton*, std::string>> buttons;
    const char* const pictures[DualPage::kPictureButtons] = {"calibrate.png", "restart.png", "tunexa.png",
                                                             "minimize.png", "maximize.png"};
    for (int k = 0; k < DualPage::kPictureButtons; ++k) buttons.emplace_back(panel.pictureButton(k), pictures[k]);
    for (int id : {DualPage::ThresholdMinus, DualPage::SensitivityMinus})
        buttons.emplace_back(static_cast<wxBitmapButton*>(panel.FindWindow(id)), "sub.png");
    for (int id : {DualPage::ThresholdPlus, DualPage::SensitivityPlus})
        buttons.emplace_back(static_cast<wxBitmapButton*>(panel.FindWindow(id)), "add.png");
    for (const auto& [button, file] : buttons) {
        SCOPED_TRACE(file);
        ASSERT_NE(button, nullptr);
        wxImage original;
        ASSERT_TRUE(original.LoadFile(std::string(QR7_IMAGES_DIR) + "/" + file, wxBITMAP_TYPE_PNG));
        const wxImage shown = button->GetBitmap().ConvertToImage();
        // The whole picture, scaled alike along both axes.
        EXPECT_NEAR(static_cast<double>(shown.GetWidth()) / shown.GetHeight(),
                    static_cast<double>(original.GetWidth()) / original.GetHeight(), 0.05);
        const wxRect inPicture = PictureBox(shown, wxRect(shown.GetSize()));
        ASSERT_FALSE(inPicture.IsEmpty());
        const wxRect onScreen = PictureBox(screen, button->GetScreenRect());
        EXPECT_NEAR(onScreen.width, inPicture.width, 2) << "a side of the picture is cut off";
        EXPECT_NEAR(onScreen.height, inPicture.height, 2) << "the picture's top or bottom is cut off";
    }
    for (int k = 0; k < DualPage::kPictureButtons; ++k) {
        EXPECT_EQ(panel.pictureButton(k)->GetPosition(), wxPoint(10 + 130 * k, 10));
        EXPECT_EQ(panel.pictureButton(k)->GetSize(), wxSize(120, 44));
    }
}

// The scan rate's text stands in the middle of its box both ways; "Plugin USB" is whole in its
// box, in a smaller font when the 15-point one does not fit.
TEST_F(MainWindowTest, ScanRateTextIsCentredAndWhole)
{
    MainFrame& f = Open("sim:idle");
    ScanRateText* rate = f.mainPanel()->scanRateText();
    ASSERT_TRUE(RunUntil([&] {
        long n = 0;
        return rate->GetLabel().ToLong(&n) && n > 0;
    }, 6000));
    for (const char* text : {"number", "Plugin USB"}) {
        SCOPED_TRACE(text);
        if (std::string(text) == "Plugin USB") f.mainPanel()->ShowPluginUsb();
        RunFor(300);
        const wxImage screen = GrabScreen();
        const wxRect box = rate->GetScreenRect();
        const wxRect ink = PictureBox(screen, box);
        ASSERT_FALSE(ink.IsEmpty()) << "no text drawn";
        const int left = ink.x - box.x, right = box.GetRight() - ink.GetRight();
        const int top = ink.y - box.y, bottom = box.GetBottom() - ink.GetBottom();
        EXPECT_GE(std::min({left, right, top, bottom}), 1) << "the text touches its box's edge";
        EXPECT_LE(std::abs(left - right), 2) << left << " left, " << right << " right";
        // Glyphs sit on the baseline: the ink's middle within a fifth of the box's height.
        EXPECT_LE(std::abs(top - bottom), box.height / 5) << top << " above, " << bottom << " below";
        EXPECT_GT(ink.width, box.width / 4);
    }
    EXPECT_LE(rate->FittedFont().GetPointSize(), ScanRateText::kPointSize);
}

// The configuration dialog exists, hidden, and shows the one store the core reads: a settings
// file value reaches both the core and the dialog's slider, the rate read-out follows the refresh.
TEST_F(MainWindowTest, TheHiddenConfigurationDialogShowsTheCoreValues)
{
    std::ofstream(SettingsPath()) << "EdgePreScale=20\nDampAngle=33\nShow=2\n";
    MainFrame& f = Open("sim:idle");
    WaitFirstRefresh();
    ConfigFrame& dialog = *f.mainPanel()->configDialog();
    EXPECT_FALSE(dialog.IsShown());
    EXPECT_EQ(dialog.GetTitle(), "Config");
    EXPECT_EQ(f.core().config().EdgePreScale(), 15);
    EXPECT_EQ(dialog.Slider(0)->GetValue(), 15);
    EXPECT_EQ(dialog.Slider(9)->GetValue(), 33);
    EXPECT_EQ(dialog.ShowBox()->GetSelection(), 2);
    ASSERT_TRUE(RunUntil([&] { return f.core().framesLastSecond() > 0 && f.core().refreshCount() >= 2; }, 5000));
    EXPECT_EQ(dialog.RateText()->GetLabel(), wxString::Format("%d", f.core().framesLastSecond()));
}

} // namespace
