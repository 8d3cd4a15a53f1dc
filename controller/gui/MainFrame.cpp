#include "gui/MainFrame.h"

#include <wx/aboutdlg.h>
#include <wx/display.h>
#include <wx/imaglist.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/notebook.h>
#include <wx/utils.h>
#ifdef __WXMSW__
#include <wx/msw/wrapwin.h>
#endif

#include <qr7platform/clock.h>
#include <qr7platform/hid.h>

#include "gui/Advanced_Panel.h"
#include "calibration/Edge_Stretch.h"
#include "global/Global_Data.h"
#include "gui/MSGFrame.h"
#include "gui/DualPage.h"
#include "gui/GraphPanel.h"
#include "shell/ControllerInstance.h"

#ifndef QR7_ABOUT_WEBSITE
#define QR7_ABOUT_WEBSITE ""
#endif

namespace {

MainFrame* g_mainFrame = nullptr;

// A picture from "../Images/" (relative to the working folder); a missing or unreadable file
// gives an empty picture and no message.
wxBitmap LoadPicture(const wxString& name, const wxSize& emptySize)
{
    wxLogNull quiet;
    wxImage image;
    if (image.LoadFile("../Images/" + name, wxBITMAP_TYPE_PNG) && image.IsOk()) return wxBitmap(image);
    wxBitmap empty(emptySize);
    return empty;
}

} // namespace

MainFrame* MainFrame::Create(const ControllerOptions& options, ControllerInstance* instance)
{
    if (g_mainFrame != nullptr) return g_mainFrame;
    auto* frame = new MainFrame(options, instance, wxGetDisplaySize());
    if (!frame->core_) {
        frame->Destroy();
        return nullptr;
    }
    g_mainFrame = frame;
    return frame;
}

MainFrame* MainFrame::Get() { return g_mainFrame; }

MainFrame::MainFrame(const ControllerOptions& options, ControllerInstance* instance, const wxSize& display)
    : wxFrame(nullptr, wxID_ANY, kTitle, wxPoint(10, 10), wxSize(display.x - 50, display.y - 100),
              wxCAPTION | wxRESIZE_BORDER | wxCLIP_CHILDREN, "frame"),
      options_(options),
      instance_(instance),
      reportTimer_(this, ReportTimerId),
      statusTimer_(this, StatusTimerId),
      exitTimer_(this),
      instanceTimer_(this)
{
    // 3. Menus, 4. the minimum size, 5. the tray icon object.
    BuildMenus();
    SetMinSize(wxSize(display.x / 2, static_cast<int>(display.y * 0.75)));
    trayIcon_ = std::make_unique<MyTaskBarIcon>(*this);

    // 6. The core: the link (its worker starts looking for the board), the recorder, the
    // processing, the calibration and the output.
    core_ = makeSystemCore(options, board_, *this);
    if (!core_) return;
    core_->global().setNotifier([](const std::string& text, const std::string& caption) {
        wxMessageBox(wxString::FromUTF8(text), wxString::FromUTF8(caption), wxOK | wxCENTRE);
    });

    // 7. The notebook and the about information.
    notebook_ = new wxNotebook(this, wxID_ANY, wxDefaultPosition, wxSize(100, 100), wxNB_FIXEDWIDTH, "notebook");
    about_ = std::make_unique<wxAboutDialogInfo>();

    // 8., 9. Image handlers and the tab pictures.
    if (wxImage::FindHandler(wxBITMAP_TYPE_JPEG) == nullptr) wxInitAllImageHandlers();
    auto* images = new wxImageList(30, 37, true, 3);
    const wxSize tab(30, 37);
    images->Add(LoadPicture("FingerPrint.png", tab));
    images->Add(LoadPicture("Graph.png", tab));
    images->Add(LoadPicture("Advanced.png", tab));

    // 10., 11. The pages.
    mainPanel_ = new DualPage(notebook_, *core_, *this);
    graphPage_ = new GraphPanel(notebook_, [this] { return core_ && core_->graphValue(); });
    advancedPage_ = new Advanced_Panel(notebook_, core_->edgeStretch(),
                                       options.settings.empty() ? ControllerCore::kSettingsFile : options.settings);
    // The calibration window and the message window, hidden until "Calibrate".
    calibrationWindow_ = new XCalibFrame(this, core_->calibrationWindow(), *this);
    messageWindow_ = new MSGFrame(this, core_->calibrationShared().measure);
    notebook_->AssignImageList(images);
    notebook_->AddPage(mainPanel_, mainPanel_->GetName(), true, 0);
    notebook_->AddPage(graphPage_, "Graph", false, 1);
    notebook_->AddPage(advancedPage_, "Advanced", false, 2);

    Bind(wxEVT_TIMER, &MainFrame::OnReportTimer, this, ReportTimerId);
    Bind(wxEVT_TIMER, &MainFrame::OnStatusTimer, this, StatusTimerId);
    Bind(wxEVT_TIMER, &MainFrame::OnExitTimer, this, exitTimer_.GetId());
    Bind(wxEVT_TIMER, &MainFrame::OnInstanceTimer, this, instanceTimer_.GetId());
    Bind(wxEVT_CLOSE_WINDOW, &MainFrame::OnClose, this);
    Bind(wxEVT_ICONIZE, &MainFrame::OnIconize, this);
    Bind(wxEVT_MENU, &MainFrame::OnMenu, this);

    // 12. Both timers first tick after 1000 ms; 13. a clean frame assembly state.
    reportTimer_.Start(static_cast<int>(ControllerCore::kFirstReportTickMs));
    statusTimer_.Start(static_cast<int>(ControllerCore::kStatusPeriodMs));
    if (options.exitAfterMs >= 0) exitTimer_.StartOnce(static_cast<int>(options.exitAfterMs));
    if (instance_ != nullptr) instanceTimer_.Start(ControllerInstance::kAnswerIntervalMs);
    core_->reportLoop().ClearFrameState();
    core_->StartRecorder();
}

MainFrame::~MainFrame()
{
    if (g_mainFrame == this) g_mainFrame = nullptr;
    reportTimer_.Stop();
    statusTimer_.Stop();
    exitTimer_.Stop();
    instanceTimer_.Stop();
    // The closing marker first, then the tray icon, then the link (its worker awaited), then
    // the timers; the toolkit destroys the pages after that.
    if (core_) core_->Shutdown([this] { trayIcon_.reset(); });
    trayIcon_.reset();
    DestroyChildren();
    if (core_) core_->SetScanViews(nullptr);
}

void MainFrame::BuildMenus()
{
    loggingMenu_ = new wxMenu;
    loggingMenu_->AppendRadioItem(RecordId, "Record", "Recording");
    loggingMenu_->AppendRadioItem(PlayId, "Play", "Plays The Record");
    loggingMenu_->AppendRadioItem(StopId, "Stop", "Stops Play/Record");
    loggingMenu_->Check(StopId, true);

    auto* file = new wxMenu;
    file->Append(LoadId, "Load", "Load current settings");
    file->Append(SaveId, "Save", "Save current settings");
    file->Append(CalibrateId, "Calibrate", "Calibrate Screen");
    file->AppendSeparator();
    file->AppendSubMenu(loggingMenu_, "Logging", "Logs Data");
    file->AppendSeparator();
    file->Append(RestartId, "Restart", "Restart Application");
    file->AppendSeparator();
    file->Append(ExitId, "Exit", "Exit this program");

    auto* help = new wxMenu;
    help->Append(AboutId, "About", "About Norvane");

    auto* bar = new wxMenuBar;
    bar->Append(file, "&File");
    bar->Append(help, "&Help");
    SetMenuBar(bar);
}

void MainFrame::InstallTrayIcon()
{
    trayIconSet_ = trayIcon_ && trayIcon_->SetIcon(MyTaskBarIcon::ApplicationIcon(), MyTaskBarIcon::kTooltip);
    if (!trayIconSet_) wxMessageBox("Could not set icon.", "Message", wxOK | wxCENTRE);
}

bool MainFrame::TrayAvailable() const
{
    if (!trayIconSet_) return false;
#ifdef __WXGTK__
    // The toolkit looks for the X tray's owner; a Wayland session (a native Wayland window)
    // has no such tray, and the question would go to a display that is not X.
    if (wxGetDisplayInfo().type != wxDisplayX11) return false;
#endif
    return wxTaskBarIcon::IsAvailable();
}

void MainFrame::PutAway()
{
    if (TrayAvailable()) {
        Hide();
        return;
    }
    if (!IsIconized()) Iconize(true);
}

void MainFrame::ShowMainWindow()
{
    if (IsIconized()) Iconize(false);
    Show(true);
    Raise();
#ifdef __WXMSW__
    // Raising alone only flashes the task bar button of a program in the background; a later
    // start handed this one the right to come to the front.
    ::SetForegroundWindow(GetHWND());
#endif
}

void MainFrame::Calibrate()
{
    core_->OnCalibrate();
    mainPanel_->ShowModelValues();
    calibrationWindow_->Follow();
}

void MainFrame::OnReportTimer(wxTimerEvent&)
{
    core_->ReportTick();
    mainPanel_->ShowModelValues();
    reportTimer_.Start(static_cast<int>(ControllerCore::kReportPeriodMs));
}

void MainFrame::OnStatusTimer(wxTimerEvent&)
{
    if (ending_) return;
    core_->StatusTick();
    mainPanel_->AfterRefresh();
    calibrationWindow_->Follow();
    statusTimer_.Start(static_cast<int>(ControllerCore::kStatusPeriodMs));
}

void MainFrame::RepaintCalibration() { core_->PaintCalibrationWindow(); }

int MainFrame::CalibrationTick()
{
    core_->CalibrationTimerTick();
    return static_cast<int>(core_->timers().Period(ControllerCore::CalibrationTimer));
}

const XCalibPaint& MainFrame::LastCalibrationPaint() const { return core_->calibrationPaint(); }

const qr7::DisplayInfo& MainFrame::CalibrationMonitor() const { return core_->display(); }

void MainFrame::OnExitTimer(wxTimerEvent&) { EndProgram(); }

void MainFrame::OnInstanceTimer(wxTimerEvent&)
{
    if (ending_ || instance_ == nullptr) return;
    instance_->answerShowRequests([this] {
        ShowMainWindow();
        return true;
    });
}

void MainFrame::OnClose(wxCloseEvent& event)
{
    // Closing only puts the window away: hidden, for the tray icon to bring back, or minimised
    // where the desktop has no tray.
    if (event.CanVeto()) {
        event.Veto();
        PutAway();
        return;
    }
    EndProgram();
}

void MainFrame::OnIconize(wxIconizeEvent& event)
{
    // Minimised, the window is hidden where the tray can bring it back; otherwise it stays
    // minimised, within reach of the desktop's window list.
    if (event.IsIconized() && TrayAvailable()) Hide();
}

void MainFrame::OnMenu(wxCommandEvent& event)
{
    switch (event.GetId()) {
    case LoadId:
        core_->LoadSettings();
        mainPanel_->ShowModelValues();
        break;
    case SaveId:
        core_->SaveSettings();
        break;
    case CalibrateId:
        Calibrate();
        break;
    case RecordId:
        core_->reportLoop().OnRecord();
        break;
    case PlayId:
        core_->reportLoop().OnPlay();
        break;
    case StopId:
        core_->reportLoop().OnStop();
        break;
    case RestartId:
        core_->Restart();
        break;
    case ExitId:
        core_->Exit();
        break;
    case AboutId:
        OnAbout();
        break;
    default:
        event.Skip();
    }
}

void MainFrame::OnAbout()
{
    about_->SetName(" ");
    about_->SetVersion(kTitle);
    about_->SetDescription(_("Touch controller for projected-capacitive foils.\nAll rights reserved."));
    about_->SetCopyright("2009 - 2026");
    const wxString site = QR7_ABOUT_WEBSITE;
    if (!site.empty()) about_->SetWebSite(site);
    wxAboutBox(*about_, this);
}

void MainFrame::ShowScanRate(int32_t frames) { mainPanel_->ShowScanRate(frames); }
void MainFrame::ShowPluginUsb() { mainPanel_->ShowPluginUsb(); }
void MainFrame::ShowSliderValues(int32_t threshold, int32_t sensitivity)
{
    mainPanel_->ShowSliderValues(threshold, sensitivity);
}
void MainFrame::HideMainWindow() { PutAway(); }

void MainFrame::EnlargeMainWindow() { SetSize(wxGetDisplaySize()); }
void MainFrame::ShowMessageWindow()
{
    if (messageWindow_ != nullptr) messageWindow_->ShowOnMonitor(core_->display());
}

void MainFrame::CalibrationWindowChanged()
{
    if (calibrationWindow_ == nullptr) return;
    calibrationWindow_->Follow();
    // The message window stays above the calibration window until it hides itself.
    if (messageWindow_ != nullptr && messageWindow_->IsShown()) messageWindow_->Raise();
}
void MainFrame::SetScanViewGain(float gain) { mainPanel_->SetScanViewGain(gain); }
void MainFrame::ShowPlay() { mainPanel_->ShowPlay(); }
void MainFrame::ShowRecord() { mainPanel_->ShowRecord(); }

void MainFrame::SelectLoggingItem(LoggingItem item)
{
    loggingMenu_->Check(static_cast<int>(item), true);
}

void MainFrame::EndProgram()
{
    if (ending_) return;
    ending_ = true;
    Destroy();
}
