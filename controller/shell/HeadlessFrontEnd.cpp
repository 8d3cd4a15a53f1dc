#include "shell/HeadlessFrontEnd.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include <qr7platform/clock.h>
#include <qr7platform/process.h>
#include <qr7platform/single_instance.h>

#include "global/Global_Data.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;

extern "C" void onStopSignal(int) { g_stop = 1; }

} // namespace

void HeadlessFrontEnd::InstallSignalHandlers()
{
    g_stop = 0;
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);
}

bool HeadlessFrontEnd::StopRequested() { return g_stop != 0; }

HeadlessFrontEnd::HeadlessFrontEnd(const ControllerOptions& options) : options_(options)
{
    core_ = makeSystemCore(options, board_, *this);
    if (!core_) return;
    core_->global().setNotifier([](const std::string& text, const std::string& caption) {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    });
}

HeadlessFrontEnd::~HeadlessFrontEnd()
{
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

void HeadlessFrontEnd::Say(const std::string& line)
{
    if (!options_.quiet) std::fprintf(stderr, "QR7-64W: %s\n", line.c_str());
}

void HeadlessFrontEnd::ShowScanRate(int32_t frames)
{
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

int RunControllerProgram(const std::vector<std::string>& args)
{
    ControllerOptions options;
    std::string error;
    if (!ControllerOptions::parse(args, options, &error)) {
        std::fprintf(stderr, "QR7-64W: %s\n%s", error.c_str(), ControllerOptions::usage());
        return 2;
    }
    if (options.help) {
        std::fputs(ControllerOptions::usage(), stdout);
        return 0;
    }
    // One controller per user: a second one ends silently; one that cannot make the check says
    // why and ends with an error. Priority and affinity are set whatever the answer.
    std::string refusal;
    auto instance = qr7::SingleInstanceLock::acquire("kzp3_dual_app", &refusal);
    qr7::raisePriorityAndPinToFirstCpu();
    if (!instance) {
        if (refusal.empty()) return 0;
        std::fprintf(stderr, "%s\n", SingleInstanceRefusal(refusal).c_str());
        return kRefusedStatus;
    }

    HeadlessFrontEnd::InstallSignalHandlers();
    HeadlessFrontEnd frontEnd(options);
    if (!frontEnd.valid()) return 2;
    return frontEnd.Run();
}
