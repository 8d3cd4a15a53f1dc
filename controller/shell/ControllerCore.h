// The controller without any window: everything the main window owns for the whole run (the
// link, the recorder, the main panel's processing side with all its stages, the calibration
// engine and the calibration window's model, the output hub), the report and status timers,
// the once-per-second refresh, the "Calibrate" action, the settings load and save, restart,
// exit and the shut-down order. A front end (the GUI's main window or the headless loop) owns
// one and shows what it reports through ControllerFrontEnd.
//
// The core creates the one object of each process-wide kind (Global_Data, Edge_Stretch, the
// calibration flags with the sensitivity measurement, the publisher ShareMouseCommon unless the
// environment hands one in) and passes references to the classes that use them; a front end
// reaches them through the accessors below.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <qr7platform/display.h>

#include "calibration/Calibrate.h"
#include "calibration/CalibrationSinks.h"
#include "calibration/XCalibFrameCore.h"
#include "calibration/Edge_Stretch.h"
#include "global/Global_Data.h"
#include "shell/OutputBindings.h"
#include "output/ShareMouseCommon.h"
#include "processing/CalibrationShared.h"
#include "processing/DualPageCore.h"
#include "processing/SliderValue.h"
#include "settingsfile/ConfigFrameCore.h"
#include "settingsfile/SettingsFile.h"
#include "shell/ControllerLink.h"
#include "shell/ControllerTimers.h"
#include "stream/Logging.h"
#include "stream/RecorderFrontEnd.h"
#include "stream/ReportLoop.h"

namespace qr7 {
class Clock;
class HidBackend;
class VirtualClock;
}

// What the core shows or asks of its front end. Headless front ends print or ignore.
class ControllerFrontEnd : public RecorderFrontEnd {
public:
    // The scan rate text: the frames of the last second on green.
    virtual void ShowScanRate(int32_t frames) = 0;
    // The scan rate text: "Plugin USB" on red.
    virtual void ShowPluginUsb() = 0;
    // The Threshold and Sensitivity value texts.
    virtual void ShowSliderValues(int32_t /*threshold*/, int32_t /*sensitivity*/) {}
    virtual void HideMainWindow() {}
    // The message window shown the first time a calibration starts.
    virtual void ShowMessageWindow() {}
    // The calibration window was opened, closed or needs a repaint.
    virtual void CalibrationWindowChanged() {}
    // The once-per-second refresh's edge gain, the scan image views' brightness scale.
    virtual void SetScanViewGain(float /*gain*/) {}
    // The main window is to be destroyed, which ends the program.
    virtual void EndProgram() = 0;
};

// Sees everything that crosses the chain, for qr7-replay and tests. Every call happens on the
// core's thread, inside the report loop.
class ControllerObserver {
public:
    virtual ~ControllerObserver() = default;
    // A completed frame about to be handed to its type's handler.
    virtual void OnFrame(int /*type*/, int /*selector*/, const int32_t (&/*params*/)[4], int /*n*/,
                         const float* /*values*/) {}
    // The output hub has handled one frame step.
    virtual void OnFrameOutput(const ShareMouse& /*hub*/) {}
    // The five board values handed to the link after a frame.
    virtual void OnBoardValues(int /*command*/, int /*p1*/, int /*p2*/, int /*p3*/,
                               int /*sequence*/) {}
};

class ControllerCore {
public:
    // Timer ids of the main window and of the calibration window.
    enum TimerId : int { ReportTimer = 5012, StatusTimer = 5013, CalibrationTimer = 5999 };
    static constexpr uint32_t kFirstReportTickMs = 1000;
    static constexpr uint32_t kReportPeriodMs = 10;
    static constexpr uint32_t kStatusPeriodMs = 1000;
    static constexpr const char* kSettingsFile = "QR7-64W.INI";
    // The restart program, beside the controller (installer/relaunchor).
#ifdef _WIN32
    static constexpr const char* kRestartProgram = "Relaunchor.exe";
#else
    static constexpr const char* kRestartProgram = "Relaunchor";
#endif

    struct Environment {
        qr7::Clock* clock = nullptr;                 // required
        std::unique_ptr<ControllerLink> link;        // required
        qr7::HidBackend* virtualDeviceHid = nullptr; // where the virtual touch device is sought
        // The publisher of "mymemory" and the pipe (tests and tools name their own); null: the
        // core's own under the usual names, opened when it first writes.
        ShareMouseCommon* common = nullptr;
        // The foil's monitor, whatever monitor is asked for (tests); unset: chosen by name among
        // the monitors of `layout`.
        std::function<qr7::DisplayInfo()> display;
        // The desktop's monitors; unset: the platform's.
        std::function<qr7::DisplayLayout()> layout;
        // The monitor named on the command line (--monitor); empty: the settings file's
        // "Monitor", and when that is empty too the primary one.
        std::string monitor;
        // Maps the virtual touch screen to the foil's monitor at the first refresh and whenever
        // the monitor, the desktop's layout or the touch screen's devices change; null: no
        // mapping (tools, tests).
        std::unique_ptr<qr7::TouchScreenMapping> touchMapping;
        // The settings file; empty: none is read or written.
        std::string settingsPath = kSettingsFile;
        // Headless: start the "Calibrate" action at the first refresh that finds the board
        // connected without a calibration (nobody could press the button).
        bool calibrateWhenMissing = false;
        // False: the settings file is only read (replays must not change the user's file).
        bool saveSettings = true;
        // Start() begins recording into this file, or playing it back, as the "Logging" menu's
        // "Record" and "Play" do with their file (empty: neither).
        std::string recordPath;
        std::string playPath;
        // The controller's own options that "Restart" hands on to the instance it starts
        // (ControllerOptions::restartArguments).
        std::vector<std::string> restartArguments;
    };

    ControllerCore(Environment env, ControllerFrontEnd& frontEnd);
    virtual ~ControllerCore();
    ControllerCore(const ControllerCore&) = delete;
    ControllerCore& operator=(const ControllerCore&) = delete;

    // Starts the timers (report and status first due after 1000 ms) after telling the link
    // that a connection is wanted, and the recording or playback the environment names.
    // Call once.
    void Start();
    // The recording or playback the environment names (the command line's --record and
    // --play). Start() calls it; a front end that runs the timers itself calls it once.
    void StartRecorder();
    // Runs every timer that is due on the clock; returns how many ran.
    int RunDueTimers() { return timers_.RunDue(); }
    int32_t MsUntilNextTimer() const { return timers_.MsUntilNext(); }
    // On a virtual clock (the core's own): advances it from timer to timer up to `endTick`,
    // running each timer when due, as fast as the machine allows. `keepGoing` may end it early.
    void RunVirtualUntil(qr7::VirtualClock& clock, uint32_t endTick,
                         const std::function<bool()>& keepGoing = nullptr);

    // The timer ticks (public so a toolkit's own timers can call them).
    void ReportTick();
    void StatusTick();
    void CalibrationTimerTick();
    // The main panel's once-per-second refresh.
    void RefreshOncePerSecond();
    // Works out the calibration window's next picture (which may move its sliders and record
    // where the targets are) and tells the front end. The result stays for the window's paint.
    void PaintCalibrationWindow();
    const XCalibPaint& calibrationPaint() const { return calibrationPaint_; }

    // Commands of the main window and the main panel.
    void LoadSettings();
    void SaveSettings();
    void OnCalibrate();          // the "Calibrate" action
    void Restart();              // save, launch the restart program, save, end
    void Exit();                 // save, end
    // Threshold and Sensitivity buttons and slider moves: change, correct, save.
    void StepThreshold(int delta);
    void StepSensitivity(int delta);
    static void SensitivityCorrection(SliderValue& threshold, SliderValue& sensitivity);
    // After a Threshold button: the correction with the stepped value t, before the slider
    // brought it into its range (Threshold 40, Sensitivity 30, plus: 40 and 43).
    static void SensitivityCorrection(int32_t t, SliderValue& threshold, SliderValue& sensitivity);

    // The shut-down of the main window's destruction: the closing marker, then
    // `afterClosingMarker` (a window front end deletes its tray icon there), then the link
    // stopped and awaited, then the timers. Idempotent; the destructor runs it too.
    void Shutdown(const std::function<void()>& afterClosingMarker = nullptr);

    // The two scan image views of a window front end; null: none.
    void SetScanViews(ScanViewFeed* views);

    void SetObserver(ControllerObserver* observer) { observer_ = observer; }

    // --- parts, for front ends, tools and tests ---
    qr7::Clock& clock() { return clock_; }
    ControllerLink& link() { return *link_; }
    Logging& recorder() { return recorder_; }
    ReportLoop& reportLoop() { return loop_; }
    DualPageCore& panel() { return panel_; }
    Calibrate& engine() { return engine_; }
    XCalibFrameCore& calibrationWindow() { return window_; }
    ShareMouse& hub() { return output_.hub(); }
    ShareMouseAssembly& output() { return output_; }
    Global_Data& global() { return global_; }
    Edge_Stretch& edgeStretch() { return edgeStretch_; }
    CalibrationShared& calibrationShared() { return calibrationShared_; }
    ShareMouseCommon& common() { return common_; }
    ControllerTimers& timers() { return timers_; }
    SliderValue& threshold() { return panelValues_.threshold; }
    SliderValue& sensitivity() { return panelValues_.sensitivity; }
    ConfigFrameCore& config() { return config_; }
    SettingsFile& settingsFile() { return *settingsFile_; }
    // The foil's monitor as the last refresh (or "Calibrate") found it.
    const qr7::DisplayInfo& display() const { return displayInfo_; }
    // The monitor asked for: the command line's, else the settings file's "Monitor"; empty:
    // the primary one.
    const std::string& monitorName() const { return monitorOption_.empty() ? panelValues_.monitor : monitorOption_; }

    bool panelReady() const { return panel_.PanelReady(); }
    bool reconnectCheckPending() const { return reconnectPending_; }
    int32_t framesLastSecond() const { return framesLastSecond_; }
    int32_t refreshCount() const { return refreshCount_; }
    int32_t orientationInUse() const { return panelValues_.orientation; }
    bool shutDown() const { return shutDown_; }
    // The graph views' "Graph_Value" switch, as the settings file last left it.
    bool graphValue() const { return panelValues_.graphValue; }

private:
    class HandlerTap;
    class OutputTap;
    class BoardTap;
    class SaverLink;

    void OrientationCheck();
    // Reads the foil's monitor into display().
    void QueryMonitor();
    void FollowMonitor();
    void OpenCalibrationWindow();
    bool SettingsFileExists() const;

    qr7::Clock& clock_;
    ControllerFrontEnd& frontEnd_;
    // The process-wide objects, first: everything below holds references to them.
    Global_Data global_;
    Edge_Stretch edgeStretch_;
    CalibrationShared calibrationShared_;
    std::unique_ptr<ShareMouseCommon> ownCommon_;  // when the environment hands in none
    ShareMouseCommon& common_;
    std::unique_ptr<ControllerLink> link_;
    std::function<qr7::DisplayInfo(const std::string&)> displaySource_;
    std::string monitorOption_;
    std::unique_ptr<qr7::TouchScreenMapping> touchMapping_;
    std::string monitorTold_;  // the last monitor message, so each change is told once
    std::string settingsPath_;
    bool calibrateWhenMissing_;
    bool saveSettings_;
    std::string recordPath_;
    std::string playPath_;
    std::vector<std::string> restartArguments_;

    Logging recorder_;
    DualPageCore panel_;
    Calibrate engine_;
    XCalibFrameCore window_;
    CalibrateFrameLink calibrationLink_;
    XCalibAreaLink areaLink_;
    ShareMouseAssembly output_;
    std::unique_ptr<HandlerTap> handlerTap_;
    std::unique_ptr<OutputTap> outputTap_;
    std::unique_ptr<BoardTap> boardTap_;
    std::unique_ptr<SaverLink> saver_;
    ReportLoop loop_;
    ControllerTimers timers_;

    DualPageValues panelValues_;  // Threshold, Sensitivity, orientation in use, graph switch
    ConfigFrameCore config_;
    std::unique_ptr<SettingsFile> settingsFile_;
    qr7::DisplayInfo displayInfo_;

    ControllerObserver* observer_ = nullptr;
    XCalibPaint calibrationPaint_;
    float thresholdValue_ = 10.0f;
    int32_t framesLastSecond_ = 0;
    int32_t refreshCount_ = 0;
    int32_t currentOrientation_ = 0;
    bool reconnectPending_ = false;
    bool messageWindowShown_ = false;
    bool started_ = false;
    bool shutDown_ = false;
};
