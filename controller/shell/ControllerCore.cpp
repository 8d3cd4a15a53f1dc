#include "shell/ControllerCore.h"

#include <cstdio>

#include <qr7platform/clock.h>
#include <qr7platform/hid.h>
#include <qr7platform/log.h>

#include "calibration/Edge_Stretch.h"
#include "global/Global_Data.h"
#include "output/ShareMouseCommon.h"

namespace {

// Stands in for the HID devices when the front end names none: the virtual touch device is
// then simply not found, as on a system without its driver.
class NoHidBackend final : public qr7::HidBackend {
public:
    std::vector<qr7::HidDeviceInfo> enumerate() override { return {}; }
    std::unique_ptr<qr7::HidDevice> open(const std::string&, qr7::HidAccess) override { return nullptr; }
};

// One static object, because the output assembly is given a reference that has to outlive the
// constructor's argument list.
qr7::HidBackend& noHid()
{
    static NoHidBackend backend;
    return backend;
}

// The foil's monitor by name: from a fixed display, from a desktop's layout, or from the
// platform's.
std::function<qr7::DisplayInfo(const std::string&)> monitorSource(const std::function<qr7::DisplayInfo()>& display,
                                                                  const std::function<qr7::DisplayLayout()>& layout)
{
    if (display) return [display](const std::string&) { return display(); };
    if (layout) return [layout](const std::string& name) { return qr7::chooseMonitor(layout(), name); };
    return [](const std::string& name) { return qr7::touchMonitor(name); };
}

std::string monitorText(const qr7::DisplayInfo& d)
{
    return d.name + " (" + std::to_string(d.width) + " x " + std::to_string(d.height) + " at " + std::to_string(d.x) +
           ", " + std::to_string(d.y) + ")";
}

std::unique_ptr<ShareMouseCommon> ownPublisher(ShareMouseCommon* given, qr7::Clock& clock)
{
    if (given != nullptr) return nullptr;
    auto common = std::make_unique<ShareMouseCommon>(ShareMouseCommon::Names{}, clock);
    common->openOnFirstUse();
    return common;
}

} // namespace

// Hands every frame to the panel's handlers, showing it to the observer first.
class ControllerCore::HandlerTap final : public ReportHandler {
public:
    // Holds a reference to the core's observer pointer, not a copy, so a later SetObserver() takes
    // effect at the next frame without building the taps anew. The other two taps do the same.
    HandlerTap(ReportHandler& target, ControllerObserver*& observer) : target_(target), observer_(observer) {}

    void HandleReport1(int sel, int n, const float* v) override
    {
        Show(1, sel, 0, 0, 0, 0, n, v);
        target_.HandleReport1(sel, n, v);
    }
    void HandleReport2(int sel, int n, const float* v) override
    {
        Show(2, sel, 0, 0, 0, 0, n, v);
        target_.HandleReport2(sel, n, v);
    }
    void HandleReport3(int sel, int p1, int n, const float* v) override
    {
        Show(3, sel, p1, 0, 0, 0, n, v);
        target_.HandleReport3(sel, p1, n, v);
    }
    void HandleReport4(int sel, int p1, int n, const float* v) override
    {
        Show(4, sel, p1, 0, 0, 0, n, v);
        target_.HandleReport4(sel, p1, n, v);
    }
    void HandleReport5(int sel, int p1, int p2, int p3, int p4, int n, const float* v) override
    {
        Show(5, sel, p1, p2, p3, p4, n, v);
        target_.HandleReport5(sel, p1, p2, p3, p4, n, v);
    }
    void HandleReport6(int sel, int p1, int p2, int p3, int p4, int n, const float* v) override
    {
        Show(6, sel, p1, p2, p3, p4, n, v);
        target_.HandleReport6(sel, p1, p2, p3, p4, n, v);
    }
    void HandleReport7(int sel, int p1, int p2, int p3, int p4, int n, const float* v) override
    {
        Show(7, sel, p1, p2, p3, p4, n, v);
        target_.HandleReport7(sel, p1, p2, p3, p4, n, v);
    }
    void HandleReport8(int sel, int p1, int p2, int p3, int p4, int n, const float* v) override
    {
        Show(8, sel, p1, p2, p3, p4, n, v);
        target_.HandleReport8(sel, p1, p2, p3, p4, n, v);
    }
    void HandleReport9(int sel, int p1, int p2, int p3, int p4, int n, const float* v) override
    {
        Show(9, sel, p1, p2, p3, p4, n, v);
        target_.HandleReport9(sel, p1, p2, p3, p4, n, v);
    }
    // Passed on without telling the observer, which gets the board values from BoardTap instead.
    void GetCommand(int* command, int* p1, int* p2, int* p3, int* sequence) override
    {
        target_.GetCommand(command, p1, p2, p3, sequence);
    }

private:
    // Brings the handlers' differing parameter lists to one form of four values, with 0 for those
    // a type lacks: types 1 and 2 show four zeros, types 3 and 4 show p1 and three zeros.
    void Show(int type, int sel, int p1, int p2, int p3, int p4, int n, const float* v)
    {
        if (observer_ == nullptr) return;
        const int32_t params[4] = {p1, p2, p3, p4};
        observer_->OnFrame(type, sel, params, n, v);
    }

    ReportHandler& target_;
    ControllerObserver*& observer_;
};

class ControllerCore::OutputTap final : public TouchOutput {
public:
    OutputTap(ShareMouse& hub, ControllerObserver*& observer) : hub_(hub), observer_(observer) {}
    // The hub runs first, so the observer finds the hub's state after this frame and not before
    // it.
    void output(const ImagePeak2D& t1, const ImagePeak2D& t2, float left, float right, float top,
                float bottom, bool disableSecondTouchJitter) override
    {
        hub_.output(t1, t2, left, right, top, bottom, disableSecondTouchJitter);
        if (observer_ != nullptr) observer_->OnFrameOutput(hub_);
    }

private:
    ShareMouse& hub_;
    ControllerObserver*& observer_;
};

class ControllerCore::BoardTap final : public BoardValuesSink {
public:
    BoardTap(ControllerLink& link, ControllerObserver*& observer) : link_(link), observer_(observer) {}
    // Here the observer comes first and sees the values before the link takes them.
    void SetBoardValues(int command, int p1, int p2, int p3, int sequence) override
    {
        if (observer_ != nullptr) observer_->OnBoardValues(command, p1, p2, p3, sequence);
        link_.SetBoardValues(command, p1, p2, p3, sequence);
    }

private:
    ControllerLink& link_;
    ControllerObserver*& observer_;
};

// Sends the panel's save requests through the core, so they obey the same checks for an empty path
// and for saving switched off.
class ControllerCore::SaverLink final : public SettingsSaver {
public:
    explicit SaverLink(ControllerCore& core) : core_(core) {}
    void SaveSettings() override { core_.SaveSettings(); }

private:
    ControllerCore& core_;
};

ControllerCore::ControllerCore(Environment env, ControllerFrontEnd& frontEnd)
    : clock_(*env.clock),
      frontEnd_(frontEnd),
      ownCommon_(ownPublisher(env.common, *env.clock)),
      common_(env.common != nullptr ? *env.common : *ownCommon_),
      link_(std::move(env.link)),
      displaySource_(monitorSource(env.display, env.layout)),
      monitorOption_(env.monitor),
      touchMapping_(std::move(env.touchMapping)),
      settingsPath_(env.settingsPath),
      calibrateWhenMissing_(env.calibrateWhenMissing),
      saveSettings_(env.saveSettings),
      recordPath_(env.recordPath),
      playPath_(env.playPath),
      restartArguments_(std::move(env.restartArguments)),
      recorder_(*env.clock),
      panel_(calibrationShared_),
      engine_(calibrationShared_, global_),
      window_(calibrationShared_, global_),
      calibrationLink_(engine_),
      areaLink_(window_),
      output_(env.virtualDeviceHid != nullptr ? *env.virtualDeviceHid : noHid(), *env.clock, common_, global_,
              edgeStretch_),
      handlerTap_(std::make_unique<HandlerTap>(panel_, observer_)),
      outputTap_(std::make_unique<OutputTap>(output_.hub(), observer_)),
      boardTap_(std::make_unique<BoardTap>(*link_, observer_)),
      saver_(std::make_unique<SaverLink>(*this)),
      loop_(*link_, *boardTap_, *handlerTap_, recorder_, frontEnd),
      timers_(*env.clock)
{
    window_.link(&engine_);
    FrameSinks sinks;
    sinks.calibration = &calibrationLink_;
    sinks.settings = saver_.get();
    sinks.activeArea = &areaLink_;
    sinks.output = outputTap_.get();
    panel_.SetSinks(sinks);
    panel_.ConnectPreScales(&config_.EdgePreScaleSlider(), &config_.CentrePreScaleSlider());
    // The calibration's sensitivity measurement sets the Sensitivity slider.
    panel_.XEdge().ConnectSensitivity(&panelValues_.sensitivity, &config_.EdgeGainXSlider());
    panel_.YEdge().ConnectSensitivity(&panelValues_.sensitivity, &config_.EdgeGainXSlider());

    const SettingsOwners owners =
        bindSettingsOwners(config_, panelValues_, panel_, engine_, window_, edgeStretch_,
                           output_.jitter1(), output_.jitter2(), global_);
    settingsFile_ = std::make_unique<SettingsFile>(owners, settingsPath_.empty() ? SettingsFile::kFileName : settingsPath_);

    timers_.Add(ReportTimer, [this] { ReportTick(); });
    timers_.Add(StatusTimer, [this] { StatusTick(); });
    timers_.Add(CalibrationTimer, [this] { CalibrationTimerTick(); });

    // A board that goes away takes its touches with it: the lift reaches every road at once.
    loop_.SetConnectionChangeHook([this] { panel_.LiftTouches(); });

    // From here on the link looks for the board.
    link_->SetConnectWanted(1);
    loop_.ClearFrameState();
}

// Runs before any member is destroyed, so the hub, the publisher and the link can still be used
// for the shut-down.
ControllerCore::~ControllerCore() { Shutdown(); }

void ControllerCore::Start()
{
    if (started_) return;
    started_ = true;
    timers_.Start(ReportTimer, kFirstReportTickMs);
    timers_.Start(StatusTimer, kStatusPeriodMs);
    timers_.Start(CalibrationTimer, XCalibFrameCore::kHiddenIntervalMs);
    StartRecorder();
}

void ControllerCore::StartRecorder()
{
    if (!recordPath_.empty()) loop_.OnRecord(recordPath_);
    if (!playPath_.empty()) loop_.OnPlay(playPath_);
}

// A timer due exactly at endTick still runs. With 10 ms to the next timer and 4 ms left, the clock
// moves 4 ms and the timer stays pending. A negative wait ends the run, and keepGoing is asked
// before every step.
void ControllerCore::RunVirtualUntil(qr7::VirtualClock& clock, uint32_t endTick,
                                     const std::function<bool()>& keepGoing)
{
    for (;;) {
        if (keepGoing && !keepGoing()) return;
        const int32_t wait = timers_.MsUntilNext();
        if (wait < 0) return;
        // The signed difference stays right when the tick count wraps: from 0xFFFFFFF0 to
        // 0x00000010 it gives 32. A target already passed gives a negative number, and the clock
        // is not moved.
        const int32_t left = static_cast<int32_t>(endTick - clock.tickMs());
        if (wait > left) {
            if (left > 0) clock.advance(static_cast<uint32_t>(left));
            return;
        }
        clock.advance(static_cast<uint32_t>(wait));
        timers_.RunDue();
    }
}

void ControllerCore::ReportTick()
{
    loop_.RunReportLoop();
    // Handed over in every tick, so a moved pre-scale slider reaches the link within one report
    // period without a notification of its own.
    link_->SetScanSetting(0, config_.EdgePreScale());
    link_->SetScanSetting(1, config_.CentrePreScale());
    panel_.Tick();
    timers_.Start(ReportTimer, kReportPeriodMs);
}

void ControllerCore::StatusTick()
{
    RefreshOncePerSecond();
    timers_.Start(StatusTimer, kStatusPeriodMs);
}

void ControllerCore::CalibrationTimerTick()
{
    // The window chooses its next interval, which is used only after the paint below.
    const int32_t interval = window_.timerTick();
    PaintCalibrationWindow();
    timers_.Start(CalibrationTimer, static_cast<uint32_t>(interval));
}

void ControllerCore::RefreshOncePerSecond()
{
    ++refreshCount_;
    // 1. First call: the panel becomes ready, the settings file is read (or created).
    if (!panel_.PanelReady()) {
        panel_.SetPanelReady(true);
        if (SettingsFileExists())
            LoadSettings();
        else
            SaveSettings();
        OrientationCheck();
    }
    // 2. The Threshold value and the frames of the last second.
    thresholdValue_ = static_cast<float>(panelValues_.threshold.Get());
    framesLastSecond_ = panel_.TakeFrameCounter();
    // 3.
    OrientationCheck();
    FollowMonitor();
    // 4. The configuration dialog's rate read-out.
    config_.SetRate(framesLastSecond_);
    // 5. Connection state and the reconnect check.
    if (framesLastSecond_ > 0) {
        frontEnd_.ShowScanRate(framesLastSecond_);
        global_.setBoardConnected(true);
        if (reconnectPending_) {
            if (!engine_.isPresent()) {
                global_.setCalibrated(false);
                OnCalibrate();
            } else {
                global_.setCalibrated(true);
                // The options program is started for the mouse mode, or on a system without
                // the modern touch input; in touch mode on a modern system a re-plug leaves
                // it alone (docs/controller.md).
                if (global_.testModeBits(Global_Data::Mouse) == 1 || !global_.modernWindows())
                    global_.startupCheck(1);
                frontEnd_.HideMainWindow();
            }
            reconnectPending_ = false;
        }
        if (calibrateWhenMissing_ && !engine_.isPresent() && !window_.shown()) {
            calibrateWhenMissing_ = false;
            OnCalibrate();
        }
    } else {
        frontEnd_.ShowPluginUsb();
        global_.setBoardConnected(false);
        // No frame for a second: whatever was down is lifted on every road.
        panel_.LiftTouches();
        if (!reconnectPending_) {
            global_.startupCheck(0);
            reconnectPending_ = true;
        }
    }
    // 6.
    frontEnd_.ShowSliderValues(panelValues_.threshold.Get(), panelValues_.sensitivity.Get());
    // 7., 8. The pair smoother's percentages, the threshold and the gain of both edge stages.
    panel_.PushTuning(static_cast<int32_t>(thresholdValue_), panelValues_.sensitivity.Get(), config_.EdgeGainXSlider().Get(),
                      config_.DampCentre(), config_.DampRadius(), config_.DampAngle());
    frontEnd_.SetScanViewGain(DualPageCore::EdgeGain(panelValues_.sensitivity.Get(), config_.EdgeGainXSlider().Get()));
    // 9.
    SensitivityCorrection(panelValues_.threshold, panelValues_.sensitivity);
    // 10.
    panelValues_.orientation = currentOrientation_;
}

void ControllerCore::QueryMonitor() { displayInfo_ = displaySource_(monitorName()); }

void ControllerCore::FollowMonitor()
{
    const qr7::DisplayInfo& d = displayInfo_;
    if (d.present) {
        std::string told;
        if (d.nameMissing)
            told = "monitor '" + monitorName() + "' not found; the touch screen works on the primary monitor " +
                   monitorText(d) + " until it appears (the desktop's monitors: " + d.namesThere +
                   "; name one with --monitor or Monitor= in the settings file)";
        else
            told = "touch screen monitor: " + monitorText(d);
        if (told != monitorTold_) qr7::logError(told);
        monitorTold_ = told;
    }
    if (touchMapping_ == nullptr) return;
    const qr7::TouchScreenMapping::Result r = touchMapping_->update(d);
    for (const qr7::TouchScreenMapping::Device& device : r.mapped)
        qr7::logError("touch screen '" + device.name + "' (X input device " + std::to_string(device.id) +
                      ") mapped to monitor " + monitorText(d));
}

void ControllerCore::OrientationCheck()
{
    QueryMonitor();
    const int o = displayInfo_.orientation;
    if (o < 0 || o > 3) return;
    currentOrientation_ = o;
    if (currentOrientation_ != panelValues_.orientation) {
        // The file records the rotation the display now has.
        panelValues_.orientation = currentOrientation_;
        SaveSettings();
        LoadSettings();
    }
    global_.setOrientation(currentOrientation_);
}

// Holds the sensitivity between threshold + 2 and threshold + 20. With threshold 10, a sensitivity
// of 5 becomes 12 and one of 40 becomes 30.
void ControllerCore::SensitivityCorrection(SliderValue& threshold, SliderValue& sensitivity)
{
    const int32_t t = threshold.Get();
    int32_t s = sensitivity.Get();
    if (s < t + 2) s = t + 2;
    if (s > t + 20) s = t + 20;
    sensitivity.Set(s);
    threshold.Set(t);
}

// The limits follow t itself, even where the slider stores another value. Going down, threshold 10
// with sensitivity 30 steps to t = 9, so the sensitivity drops to 29.
void ControllerCore::SensitivityCorrection(int32_t t, SliderValue& threshold, SliderValue& sensitivity)
{
    threshold.Set(t);
    int32_t s = sensitivity.Get();
    if (s < t + 2) s = t + 2;
    if (s > t + 20) s = t + 20;
    sensitivity.Set(s);
}

void ControllerCore::StepThreshold(int delta)
{
    SensitivityCorrection(panelValues_.threshold.Get() + delta, panelValues_.threshold, panelValues_.sensitivity);
    SaveSettings();
}

// Does not compare with the threshold; the next refresh does. With threshold 10, a step from 30 to
// 31 is brought back to 30 there.
void ControllerCore::StepSensitivity(int delta)
{
    panelValues_.sensitivity.Set(panelValues_.sensitivity.Get() + delta);
    SaveSettings();
}

void ControllerCore::OnCalibrate()
{
    global_.setOutputSuspended(true);
    if (!global_.boardConnected()) return;
    panelValues_.threshold.Set(10);
    panelValues_.sensitivity.Set(25);
    // The message window and the calibration window cover the monitor as it is now.
    QueryMonitor();
    if (!messageWindowShown_) {
        messageWindowShown_ = true;
        frontEnd_.ShowMessageWindow();
    }
    OpenCalibrationWindow();
}

void ControllerCore::OpenCalibrationWindow()
{
    if (!window_.open(displayInfo_.width, displayInfo_.height)) return;
    // The window paints as soon as it is shown; the paint tells the engine where the targets are.
    PaintCalibrationWindow();
    timers_.Start(CalibrationTimer, XCalibFrameCore::kShownIntervalMs);
}

void ControllerCore::PaintCalibrationWindow()
{
    // While hidden the last picture is kept; the front end is told all the same, so it also learns
    // that the window has closed.
    if (window_.shown()) calibrationPaint_ = window_.paint(window_.displayWidth(), window_.displayHeight());
    frontEnd_.CalibrationWindowChanged();
}

void ControllerCore::Restart()
{
    SaveSettings();
    // The restart program waits for this instance to end, then starts the controller with the
    // options after "--".
    std::vector<std::string> args{"--"};
    args.insert(args.end(), restartArguments_.begin(), restartArguments_.end());
    global_.launch(kRestartProgram, args);
    SaveSettings();
    frontEnd_.EndProgram();
}

void ControllerCore::Exit()
{
    SaveSettings();
    frontEnd_.EndProgram();
}

void ControllerCore::SetScanViews(ScanViewFeed* views)
{
    // Starts from the sinks already set, so changing the views keeps the calibration, settings,
    // active area and output connections made in the constructor.
    FrameSinks sinks = panel_.Sinks();
    sinks.views = views;
    panel_.SetSinks(sinks);
}

void ControllerCore::Shutdown(const std::function<void()>& afterClosingMarker)
{
    if (shutDown_) return;
    // Set before the work, so a callback that calls Shutdown() again returns at once.
    shutDown_ = true;
    // The touch device's counterpart of the closing marker: nothing stays down.
    output_.hub().releaseDevice();
    // Readers such as the TUIO bridge stop at the closing marker.
    common_.writeClosingMarker();
    if (afterClosingMarker) afterClosingMarker();
    if (link_) link_->Stop();
    timers_.StopAll();
}

bool ControllerCore::SettingsFileExists() const
{
    return !settingsPath_.empty() && settingsFile_->exists();
}

void ControllerCore::LoadSettings()
{
    if (settingsPath_.empty()) return;
    settingsFile_->load();
}

void ControllerCore::SaveSettings()
{
    // Loading tests only the path, so with saving off the file is still read but not changed.
    if (settingsPath_.empty() || !saveSettings_) return;
    settingsFile_->save();
}
