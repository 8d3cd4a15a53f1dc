#include "shell/ControllerOptions.h"

#include <cstdio>

#include <qr7platform/clock.h>
#include <qr7platform/hid.h>

namespace {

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

const char* ControllerOptions::usage()
{
    return "Usage: QR7-64W [--headless] [--board hid|sim|sim:SCENARIO[,key=value...]]\n"
           "               [--settings FILE] [--no-auto-calibrate] [--exit-after MS] [--quiet]\n"
           "               [--record FILE | --play FILE]\n"
           "The QR7 touch controller: keeps the foil's board connected, finds and tracks up to\n"
           "two touches, maps them to the screen through a four-point calibration and delivers\n"
           "them to the virtual touch device, or to the shared block and the touch pipe.\n"
           "\n"
           "  --headless           run the controller without any window (without a display,\n"
           "                       or in a build without the window front end, it always does)\n"
           "  --board SEL          the board behind the link: hid (a real board on hidraw, the\n"
           "                       default) or the simulator, sim[:SCENARIO][,key=value...]\n"
           "  --settings FILE      the settings file (default QR7-64W.INI in the working folder)\n"
           "  --no-auto-calibrate  do not start a calibration when none is stored (with or\n"
           "                       without a window, the controller starts one by itself)\n"
           "  --exit-after MS      end after MS milliseconds, as the tray's Exit does\n"
           "  --quiet              no status lines on standard error\n"
           "  --record FILE        record the board's report stream into FILE from the start,\n"
           "                       as File, Logging, Record does into ../Log/QR7_64.LOG\n"
           "  --play FILE          play the recording FILE in place of the board, as File,\n"
           "                       Logging, Play does\n"
           "  --help               this text\n"
           "  --version            the suite's version\n"
           "\n"
           "With a display and without --headless the controller opens its main window.\n"
           "Without a window a calibration says on standard error (the journal, in a service)\n"
           "which target to touch, how far it is and where the points were stored.\n"
           "SIGINT and SIGTERM end the controller as the tray's Exit does: the closing marker goes\n"
           "to the shared block and the pipe, the link is stopped; the settings are not saved.\n";
}

bool ControllerOptions::parse(const std::vector<std::string>& args, ControllerOptions& out, std::string* error)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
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
        } else if (a == "--version") {
            out.version = true;
        } else if (a == "--record") {
            if (!value(&out.recordPath)) return false;
        } else if (a == "--play") {
            if (!value(&out.playPath)) return false;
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
    if (!out.recordPath.empty() && !out.playPath.empty()) {
        if (error) *error = "--record and --play exclude each other, as the menu's Record and Play do";
        return false;
    }
    if (out.board != "hid" && out.board != "sim" && out.board.rfind("sim:", 0) != 0) {
        if (error) *error = "--board takes hid, sim or sim:SCENARIO, not '" + out.board + "'";
        return false;
    }
    return true;
}

std::vector<std::string> ControllerOptions::restartArguments() const
{
    const ControllerOptions defaults;
    std::vector<std::string> args;
    if (board != defaults.board) args.insert(args.end(), {"--board", board});
    if (settings != defaults.settings) args.insert(args.end(), {"--settings", settings});
    if (!autoCalibrate) args.push_back("--no-auto-calibrate");
    if (quiet) args.push_back("--quiet");
    return args;
}

bool systemEnvironment(const ControllerOptions& options, BoardSelection& board, ControllerCore::Environment* env,
                       std::string* error)
{
    qr7::Clock& clock = qr7::systemClock();
    if (!board.choose(options.board, clock, error)) return false;
    env->clock = &clock;
    env->link = std::make_unique<UsbControllerLink>(board.backend(), clock);
    env->virtualDeviceHid = &qr7::systemHidBackend();
    env->settingsPath = options.settings;
    env->calibrateWhenMissing = options.autoCalibrate;
    env->recordPath = options.recordPath;
    env->playPath = options.playPath;
    env->restartArguments = options.restartArguments();
    return true;
}

std::unique_ptr<ControllerCore> makeSystemCore(const ControllerOptions& options, BoardSelection& board,
                                               ControllerFrontEnd& frontEnd)
{
    ControllerCore::Environment env;
    std::string error;
    if (!systemEnvironment(options, board, &env, &error)) {
        std::fprintf(stderr, "QR7-64W: %s\n", error.c_str());
        return nullptr;
    }
    return std::make_unique<ControllerCore>(std::move(env), frontEnd);
}

std::string SingleInstanceRefusal(const std::string& reason)
{
    return "QR7-64W: " + reason + "\nQR7-64W: ends with status " + std::to_string(kRefusedStatus) +
           ": without its object folder it can neither tell whether it runs already nor publish touches";
}
