// The main window of the window front end: menus, notebook with the main panel, the graph page
// and the advanced page, the tray icon, and the report (5012) and status (5013) timers that
// drive the controller core. Everything it shows comes from the core's models; every command
// calls the core.
#pragma once
#include <memory>

#include <wx/frame.h>
#include <wx/timer.h>

#include "gui/DualPage.h"
#include "gui/MyTaskBarIcon.h"
#include "gui/XCalibFrame.h"
#include "shell/BoardSelection.h"
#include "shell/ControllerCore.h"
#include "shell/ControllerOptions.h"

class Advanced_Panel;
class ControllerInstance;
class MSGFrame;
class GraphPanel;
class wxAboutDialogInfo;
class wxImageList;
class wxMenu;
class wxNotebook;
class wxPanel;

class MainFrame : public wxFrame, public ControllerFrontEnd, public XCalibFrameDriver, public MyTaskBarIcon::Owner,
                  public DualPage::Owner {
public:
    enum Id : int {
        ExitId = 5006, RestartId = 5007, LoadId = 5008, SaveId = 5009, CalibrateId = 5010,
        ReportTimerId = 5012, StatusTimerId = 5013,
        RecordId = 5015, PlayId = 5016, StopId = 5017, AboutId = 5018,
        CalibrationTimerId = 5999,
    };
    static constexpr const char* kTitle = "QR7-64W v1.6 Build 18";

    // The creation function: returns the main window, constructing it the first time. Null
    // when the board selection is bad. `instance` (may be null) is this controller's lock and
    // show pipe: a later start's request brings the window to the front.
    static MainFrame* Create(const ControllerOptions& options, ControllerInstance* instance = nullptr);
    // The main window, or null.
    static MainFrame* Get();

    ~MainFrame() override;

    // Start-up step 6: gives the icon to the tray; "Could not set icon." when that fails.
    void InstallTrayIcon();
    // Shows the window, restored and in front (the tray's commands, a later start).
    void ShowMainWindow() override;
    // True when the tray icon can bring the window back: the icon was set and the desktop has a
    // tray now. Without one, Close, "Hide" and minimising only minimise the window, which the
    // desktop's task bar, dock or window list then shows.
    bool TrayAvailable() const;
    // Close, "Hide", minimise: hides the window where the tray can bring it back, minimises it
    // otherwise.
    void PutAway();
    // The "Calibrate" action of the menu and the main panel.
    void Calibrate() override;
    // The main panel's "Enlarge": the window as large as the display.
    void EnlargeMainWindow() override;

    // ControllerFrontEnd
    void ShowScanRate(int32_t frames) override;
    void ShowPluginUsb() override;
    void ShowSliderValues(int32_t threshold, int32_t sensitivity) override;
    void HideMainWindow() override;
    void ShowMessageWindow() override;
    void CalibrationWindowChanged() override;
    void SetScanViewGain(float gain) override;
    // Destroys the main window, which ends the program (the settings are not saved here).
    void EndProgram() override;
    void SelectLoggingItem(LoggingItem item) override;
    void ShowPlay() override;
    void ShowRecord() override;

    // XCalibFrameDriver
    void RepaintCalibration() override;
    int CalibrationTick() override;
    const XCalibPaint& LastCalibrationPaint() const override;
    const qr7::DisplayInfo& CalibrationMonitor() const override;

    ControllerCore& core() { return *core_; }
    DualPage* mainPanel() const { return mainPanel_; }
    GraphPanel* graphPage() const { return graphPage_; }
    Advanced_Panel* advancedPage() const { return advancedPage_; }
    XCalibFrame* calibrationWindow() const { return calibrationWindow_; }
    MSGFrame* messageWindow() const { return messageWindow_; }
    wxNotebook* notebook() const { return notebook_; }
    MyTaskBarIcon* trayIcon() const { return trayIcon_.get(); }
    wxMenu* loggingMenu() const { return loggingMenu_; }
    wxTimer& reportTimer() { return reportTimer_; }
    wxTimer& statusTimer() { return statusTimer_; }

private:
    MainFrame(const ControllerOptions& options, ControllerInstance* instance, const wxSize& display);

    void BuildMenus();
    void OnReportTimer(wxTimerEvent& event);
    void OnStatusTimer(wxTimerEvent& event);
    void OnExitTimer(wxTimerEvent& event);
    void OnInstanceTimer(wxTimerEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnIconize(wxIconizeEvent& event);
    void OnMenu(wxCommandEvent& event);
    void OnAbout();

    ControllerOptions options_;
    ControllerInstance* instance_;
    std::unique_ptr<MyTaskBarIcon> trayIcon_;
    bool trayIconSet_ = false;
    GraphPanel* graphPage_ = nullptr;
    Advanced_Panel* advancedPage_ = nullptr;
    XCalibFrame* calibrationWindow_ = nullptr;
    MSGFrame* messageWindow_ = nullptr;
    std::unique_ptr<wxAboutDialogInfo> about_;
    wxMenu* loggingMenu_ = nullptr;
    wxNotebook* notebook_ = nullptr;
    DualPage* mainPanel_ = nullptr;
    BoardSelection board_;
    std::unique_ptr<ControllerCore> core_;
    wxTimer reportTimer_;
    wxTimer statusTimer_;
    wxTimer exitTimer_;
    wxTimer instanceTimer_;
    bool ending_ = false;
};
