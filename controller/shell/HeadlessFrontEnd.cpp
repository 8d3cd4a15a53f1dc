#include "shell/HeadlessFrontEnd.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <qr7platform/clock.h>

#include "global/Global_Data.h"
#include "shell/ControllerInstance.h"

namespace {

// This is a type that a signal handler may portably write; the handler does nothing else, and Run
// polls the flag.
volatile std::sig_atomic_t g_stop = 0;

extern "C" void onStopSignal(int) { g_stop = 1; }

} // namespace

void HeadlessFrontEnd::InstallSignalHandlers()
{
    // Cleared before the handlers go in; clearing afterwards could lose a signal that had just
    // arrived.
    g_stop = 0;
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);
}

bool HeadlessFrontEnd::StopRequested() { return g_stop != 0; }

HeadlessFrontEnd::HeadlessFrontEnd(const ControllerOptions& options, ControllerInstance* instance)
    : options_(options), instance_(instance)
{
    // Message boxes are the global data's own lines on standard error.
    core_ = makeSystemCore(options, board_, *this);
}

HeadlessFrontEnd::~HeadlessFrontEnd()
{
    // Covers an object destroyed without Run. After Run this is a second call, so Shutdown has to
    // accept being repeated.
    if (core_) core_->Shutdown();
}

int HeadlessFrontEnd::Run()
{
    if (!core_) return 2;
    qr7::Clock& clock = core_->clock();
    const uint32_t start = clock.tickMs();
    core_->Start();
    while (!ended_ && !StopRequested()) {
        core_->RunDueTimers();
        AnswerLaterStarts();
        if (options_.exitAfterMs >= 0 &&
            static_cast<int64_t>(static_cast<uint32_t>(clock.tickMs() - start)) >= options_.exitAfterMs)
            break;
        int32_t wait = core_->MsUntilNextTimer();
        // Short naps, so a signal is seen within one report period.
        if (wait < 0 || wait > static_cast<int32_t>(ControllerCore::kReportPeriodMs))
            wait = ControllerCore::kReportPeriodMs;
        if (wait > 0) clock.sleepMs(static_cast<uint32_t>(wait));
    }
    core_->Shutdown();
    Say("ended");
    return 0;
}

void HeadlessFrontEnd::AnswerLaterStarts()
{
    if (instance_ == nullptr) return;
    const uint32_t now = core_->clock().tickMs();
    if (now - lastInstanceCheck_ < static_cast<uint32_t>(ControllerInstance::kAnswerIntervalMs)) return;
    lastInstanceCheck_ = now;
    instance_->answerShowRequests([this] {
        Say("another start asked for the window: this controller runs without one (--headless, or no "
            "display when it started); it goes on");
        return false;
    });
}

void HeadlessFrontEnd::Say(const std::string& line)
{
    if (!options_.quiet) std::fprintf(stderr, "QR7-64W: %s\n", line.c_str());
}

void HeadlessFrontEnd::ShowScanRate(int32_t frames)
{
    // Called repeatedly, this prints on the change to connected alone: rates of 100, 98 and 101 in
    // a row give one line, with 100.
    if (lastConnection_ != 1) Say("board connected, " + std::to_string(frames) + " frames per second");
    lastConnection_ = 1;
}

void HeadlessFrontEnd::ShowPluginUsb()
{
    if (lastConnection_ != 0) Say("Plugin USB");
    lastConnection_ = 0;
}

void HeadlessFrontEnd::ShowMessageWindow()
{
    Say("calibration: keep the foil untouched while its noise is measured");
}

void HeadlessFrontEnd::CalibrationWindowChanged()
{
    if (!core_) return;
    for (const std::string& line : calibrationReport_.Update(*core_)) Say(line);
}

int RunHeadlessProgram(const ControllerOptions& options, ControllerInstance* instance)
{
    HeadlessFrontEnd::InstallSignalHandlers();
    HeadlessFrontEnd frontEnd(options, instance);
    if (!frontEnd.valid()) return 2;
    return frontEnd.Run();
}

std::string NoXDisplayNotice(const char* waylandDisplay, const char* xDisplay)
{
    if (waylandDisplay == nullptr || *waylandDisplay == '\0') return {};
    if (xDisplay != nullptr && *xDisplay != '\0') return {};
    return std::string("this is a Wayland session (WAYLAND_DISPLAY=") + waylandDisplay +
           ") without an X display (DISPLAY is not set). The controller's window runs on X, through "
           "XWayland, so the controller runs without a window. For the window, start XWayland: GNOME "
           "and KDE Plasma run it by themselves (a user service started before the desktop needs "
           "`systemctl --user import-environment DISPLAY`), sway with `xwayland enable` in its "
           "configuration, weston with --xwayland. --headless runs without a window and without this "
           "note.";
}
