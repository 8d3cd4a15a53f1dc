// The controller's command-line options, which both front ends take, and the environment they
// run the core in.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "shell/BoardSelection.h"
#include "shell/ControllerCore.h"

struct ControllerOptions {
    bool headless = false;
    bool help = false;
    bool version = false;
    std::string board = "hid";        // "hid", "sim" or "sim:SCENARIO[,key=value...]"
    std::string settings = ControllerCore::kSettingsFile;
    bool autoCalibrate = true;        // "Calibrate" at start when no calibration is stored
    int64_t exitAfterMs = -1;         // end (as "E&xit") after this long; -1: run until a signal
    bool quiet = false;               // no status lines on standard error
    std::string recordPath;           // --record FILE: record the report stream from the start
    std::string playPath;             // --play FILE: play a recording instead of the board

    // False with a message in *error on an unknown option or a bad value.
    static bool parse(const std::vector<std::string>& args, ControllerOptions& out, std::string* error);
    static const char* usage();

    // The options "Restart" hands on to the controller it starts again, each as the command
    // line gives it: the board, the settings file, --no-auto-calibrate and --quiet. Not the
    // recording or playback (a new start would write the recording over, or play it from its
    // beginning again), nor --exit-after (a limit of this run) or --headless (only the window
    // restarts).
    std::vector<std::string> restartArguments() const;
};

// What both front ends say when the single-instance check could not be made (`reason`, naming
// the object folder that was refused): the program then ends with kRefusedStatus, never as
// silently as a second instance does.
std::string SingleInstanceRefusal(const std::string& reason);
inline constexpr int kRefusedStatus = 1;

// The environment both front ends run the core in: the board the options select (kept in
// `board`, which must outlive the core), the system clock and HID, the settings file. False,
// with a message in *error, when the board selection cannot be used.
bool systemEnvironment(const ControllerOptions& options, BoardSelection& board, ControllerCore::Environment* env,
                       std::string* error);
// The core of either front end in that environment; null, with the reason on standard error,
// when the board selection cannot be used.
std::unique_ptr<ControllerCore> makeSystemCore(const ControllerOptions& options, BoardSelection& board,
                                               ControllerFrontEnd& frontEnd);
