/*
 * Runs the controller core from the command line without a window. RunControllerProgram parses the
 * options, takes the single-instance lock, installs the signal handlers, then builds a
 * HeadlessFrontEnd and calls Run. Run alternates between due timers and short sleeps until the
 * core ends the program, a signal sets g_stop or the time limit passes. The core reports back
 * through the Show and CalibrationWindowChanged overrides, which print a status line when the
 * state changes.
 */
#include "shell/HeadlessFrontEnd.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include <qr7platform/clock.h>
#include <qr7platform/hid.h>
#include <qr7platform/process.h>
#include <qr7platform/single_instance.h>

#include "output/Global_Data.h"

namespace {

// This is a type that a signal handler may portably write; the handler does nothing else, and Run
// polls the flag.
volatile std::sig_atomic_t g_stop = 0;

extern "C" void onStopSignal(int) { g_stop = 1; }

// Takes 1 to 12 decimal digits, so the largest value, 999999999999, cannot overflow int64_t. A
// sign is refused, which keeps the -1 default for "no limit" out of reach of the command line. On
// failure *out is unchanged.
bool parseMs(const std::string& text, int64_t* out)
{
    if (text.empty() || text.size() > 12) return false;
    int64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    *out = v;
    return true;
}

} // namespace

const char* HeadlessOptions::usage()
{
    return "Usage: QR7-64W [--headless] [--board hid|sim|sim:SCENARIO[,key=value...]]\n"
           "               [--settings FILE] [--no-auto-calibrate] [--exit-after MS] [--quiet]\n"
           "\n"
           "  --headless           run the controller without any window (without a display,\n"
           "                       or in a build without the window front end, it always does)\n"
           "  --board SEL          the board behind the link: hid (a real board on hidraw, the\n"
           "                       default) or the simulator, sim[:SCENARIO][,key=value...]\n"
           "  --settings FILE      the settings file (default QR7-64W.INI in the working folder)\n"
           "  --no-auto-calibrate  do not start a calibration when none is stored\n"
           "  --exit-after MS      end after MS milliseconds, as the tray's Exit does\n"
           "  --quiet              no status lines on standard error\n"
           "  --help               this text\n"
           "\n"
           "With a display and without --headless the controller opens its main window.\n"
           "SIGINT and SIGTERM end the controller as the tray's Exit does: the closing marker goes\n"
           "to the shared block and the pipe, the link is stopped; the settings are not saved.\n";
}

// Later options override earlier ones, and on failure `out` may already hold the options read
// before the bad one.
bool HeadlessOptions::parse(const std::vector<std::string>& args, HeadlessOptions& out, std::string* error)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Advances the loop's own index, so the loop skips the argument used as a value. That
        // argument is taken even if it looks like an option: "--board --quiet" makes "--quiet" the
        // board, which the check after the loop then rejects.
        auto value = [&](std::string* v) {
            if (i + 1 >= args.size()) {
                if (error) *error = a + " needs a value";
                return false;
            }
            *v = args[++i];
            return true;
        };
        if (a == "--headless") {
            out.headless = true;
        } else if (a == "--help" || a == "-h") {
            out.help = true;
        } else if (a == "--board") {
            if (!value(&out.board)) return false;
        } else if (a.rfind("--board=", 0) == 0) {
            out.board = a.substr(8);
        } else if (a == "--settings") {
            if (!value(&out.settings)) return false;
        } else if (a == "--no-auto-calibrate") {
            out.autoCalibrate = false;
        } else if (a == "--quiet") {
            out.quiet = true;
        } else if (a == "--exit-after") {
            std::string v;
            if (!value(&v)) return false;
            if (!parseMs(v, &out.exitAfterMs)) {
                if (error) *error = "--exit-after needs milliseconds, not '" + v + "'";
                return false;
            }
        } else {
            if (error) *error = "unknown option '" + a + "'";
            return false;
        }
    }
    // Checked after the loop so that both spellings of the option, and the default, pass through
    // the same test. What follows "sim:" is left to BoardSelection.
    if (out.board != "hid" && out.board != "sim" && out.board.rfind("sim:", 0) != 0) {
        if (error) *error = "--board takes hid, sim or sim:SCENARIO, not '" + out.board + "'";
        return false;
    }
    return true;
}

void HeadlessFrontEnd::InstallSignalHandlers()
{
    // Cleared before the handlers go in; clearing afterwards could lose a signal that had just
    // arrived.
    g_stop = 0;
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);
}

bool HeadlessFrontEnd::StopRequested() { return g_stop != 0; }

bool systemEnvironment(const HeadlessOptions& options, BoardSelection& board, ControllerCore::Environment* env,
                       std::string* error)
{
    qr7::Clock& clock = qr7::systemClock();
    // The choice must succeed before backend() is used for the link below; on failure *env is left
    // as it was.
    if (!board.choose(options.board, clock, error)) return false;
    env->clock = &clock;
    env->link = std::make_unique<UsbControllerLink>(board.backend(), clock);
    // The virtual device uses the system HID even when the board is simulated.
    env->virtualDeviceHid = &qr7::systemHidBackend();
    env->settingsPath = options.settings;
    env->calibrateWhenMissing = options.autoCalibrate;
    return true;
}

HeadlessFrontEnd::HeadlessFrontEnd(const HeadlessOptions& options) : options_(options)
{
    ControllerCore::Environment env;
    std::string error;
    // On failure core_ stays null: valid() is then false, Run returns 2 and the destructor has
    // nothing to shut down.
    if (!systemEnvironment(options, board_, &env, &error)) {
        std::fprintf(stderr, "QR7-64W: %s\n", error.c_str());
        return;
    }
    // The link inside env is uniquely owned, hence the move. core_ is declared after board_ and so
    // is destroyed first, while the backend its link uses still exists.
    core_ = std::make_unique<ControllerCore>(std::move(env), *this);
    // These messages are printed even with --quiet, which silences Say alone.
    core_->global().setNotifier([](const std::string& text, const std::string& caption) {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    });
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
    // Taken before Start, so the start-up time counts towards --exit-after.
    const uint32_t start = clock.tickMs();
    core_->Start();
    while (!ended_ && !StopRequested()) {
        core_->RunDueTimers();
        // The unsigned 32-bit difference stays right when the tick wraps: from 4294967000 to 200
        // it is 496 ms. A limit of 0 ends the loop after one pass over the timers.
        if (options_.exitAfterMs >= 0 &&
            static_cast<int64_t>(static_cast<uint32_t>(clock.tickMs() - start)) >= options_.exitAfterMs)
            break;
        int32_t wait = core_->MsUntilNextTimer();
        // Short naps, so a signal is seen within one report period.
        if (wait < 0 || wait > static_cast<int32_t>(ControllerCore::kReportPeriodMs))
            wait = ControllerCore::kReportPeriodMs;
        // With a wait of 0 a timer is already due, so the loop goes round at once.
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

void HeadlessFrontEnd::ShowMessageWindow() { Say("calibration starts: touch the four targets"); }

void HeadlessFrontEnd::CalibrationWindowChanged()
{
    // core_ is null until its constructor has returned, so a call made before then counts as "not
    // shown".
    const bool shown = core_ && core_->calibrationWindow().shown();
    // Repeated notifications with the same visibility print nothing.
    if (shown == calibrationShown_) return;
    calibrationShown_ = shown;
    if (shown) {
        Say("calibration window open (" + std::to_string(core_->calibrationWindow().displayWidth()) + " x " +
            std::to_string(core_->calibrationWindow().displayHeight()) + ")");
    } else {
        Say(core_->engine().isPresent() ? "calibration done" : "calibration window closed");
    }
}

// Exit status 2 stands for bad options or an unusable board; help, a second instance and a normal
// end give 0.
int RunControllerProgram(const std::vector<std::string>& args)
{
    HeadlessOptions options;
    std::string error;
    if (!HeadlessOptions::parse(args, options, &error)) {
        std::fprintf(stderr, "QR7-64W: %s\n%s", error.c_str(), HeadlessOptions::usage());
        return 2;
    }
    // Answered before the lock is taken, so help also works while another controller is running.
    if (options.help) {
        std::fputs(HeadlessOptions::usage(), stdout);
        return 0;
    }
    // One controller per user: a second one ends silently. Priority and affinity are set
    // whatever the answer.
    auto instance = qr7::SingleInstanceLock::acquire("kzp3_dual_app");
    qr7::raisePriorityAndPinToFirstCpu();
    if (!instance) return 0;

    // Installed before the core is built, so a signal during construction is remembered and ends
    // Run at its first loop test.
    HeadlessFrontEnd::InstallSignalHandlers();
    // Declared after the instance lock and so destroyed before it: the lock is held until the core
    // has shut down.
    HeadlessFrontEnd frontEnd(options);
    if (!frontEnd.valid()) return 2;
    return frontEnd.Run();
}
