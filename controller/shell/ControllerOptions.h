// The controller's command-line options, which both front ends take, and the environment they
// run the core in.
#pragma once
#include <cstdint>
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
    std::string monitor;              // --monitor NAME: the foil's monitor (empty: the settings file's)

    // False with a message in *error on an unknown option or a bad value.
    static bool parse(const std::vector<std::string>& args, ControllerOptions& out, std::string* error);
    static const char* usage();
};

// The environment both front ends run the core in: the board the options select (kept in
// `board`, which must outlive the core), the system clock and HID, the settings file. False,
// with a message in *error, when the board selection cannot be used.
bool systemEnvironment(const ControllerOptions& options, BoardSelection& board, ControllerCore::Environment* env,
                       std::string* error);
