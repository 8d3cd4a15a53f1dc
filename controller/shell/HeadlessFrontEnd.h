// The controller without any window: the core driven by a loop that sleeps until the next timer
// is due on the real clock. For kiosks, services and tests. Message boxes become one line on
// standard error, and so does each step of a calibration (CalibrationReport); SIGINT and SIGTERM
// end the program as the tray's "E&xit" does (closing marker, link stopped and awaited; the
// settings are not saved).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "shell/BoardSelection.h"
#include "shell/CalibrationReport.h"
#include "shell/ControllerCore.h"
#include "shell/ControllerOptions.h"

class ControllerInstance;

class HeadlessFrontEnd final : public ControllerFrontEnd {
public:
    // Builds the board behind the link and the core; false (with the reason on standard error)
    // when the board selection is bad. `instance` (may be null) is this controller's lock and
    // show pipe: a later start that asks for the window is told there is none.
    explicit HeadlessFrontEnd(const ControllerOptions& options, ControllerInstance* instance = nullptr);
    ~HeadlessFrontEnd() override;

    bool valid() const { return core_ != nullptr; }
    ControllerCore& core() { return *core_; }

    // Runs until EndProgram, a signal or the time limit; then the shut-down. Returns the exit
    // status.
    int Run();

    // Installs the SIGINT/SIGTERM handlers that end Run.
    static void InstallSignalHandlers();
    static bool StopRequested();

    void ShowScanRate(int32_t frames) override;
    void ShowPluginUsb() override;
    void ShowMessageWindow() override;
    void CalibrationWindowChanged() override;
    void HideMainWindow() override {}
    void EndProgram() override { ended_ = true; }
    void SelectLoggingItem(LoggingItem) override {}
    void ShowPlay() override {}
    void ShowRecord() override {}

private:
    void Say(const std::string& line);

    void AnswerLaterStarts();

    ControllerOptions options_;
    ControllerInstance* instance_;
    uint32_t lastInstanceCheck_ = 0;
    BoardSelection board_;
    std::unique_ptr<ControllerCore> core_;
    bool ended_ = false;
    int lastConnection_ = -1;  // -1 unknown, 0 "Plugin USB", 1 frames flowing
    CalibrationReport calibrationReport_;
};

// The headless program with its parsed options, in the controller that holds `instance`.
int RunHeadlessProgram(const ControllerOptions& options, ControllerInstance* instance);

// What a controller that was to open its window says when the session has a Wayland display
// (`waylandDisplay`, WAYLAND_DISPLAY) but no X display (`xDisplay`, DISPLAY): the window runs on
// X (XWayland), and how to get it. Empty in every other case.
std::string NoXDisplayNotice(const char* waylandDisplay, const char* xDisplay);
