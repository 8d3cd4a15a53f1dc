// The controller without any window: the core driven by a loop that sleeps until the next timer
// is due on the real clock. For kiosks, services and tests. Message boxes become one line on
// standard error; SIGINT and SIGTERM end the program as the tray's "E&xit" does (closing
// marker, link stopped and awaited; the settings are not saved).
#pragma once
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "shell/BoardSelection.h"
#include "shell/ControllerCore.h"

namespace qr7 {
class HidBackend;
}

struct HeadlessOptions {
    bool headless = false;
    bool help = false;
    std::string board = "hid";        // "hid", "sim" or "sim:SCENARIO[,key=value...]"
    std::string settings = ControllerCore::kSettingsFile;
    bool autoCalibrate = true;        // "Calibrate" at start when no calibration is stored
    int64_t exitAfterMs = -1;         // end (as "E&xit") after this long; -1: run until a signal
    bool quiet = false;               // no status lines on standard error

    // False with a message in *error on an unknown option or a bad value.
    static bool parse(const std::vector<std::string>& args, HeadlessOptions& out, std::string* error);
    static const char* usage();
};

// The environment both front ends run the core in: the board the options select (kept in
// `board`, which must outlive the core), the system clock and HID, the settings file. False,
// with a message in *error, when the board selection cannot be used.
bool systemEnvironment(const HeadlessOptions& options, BoardSelection& board, ControllerCore::Environment* env,
                       std::string* error);

class HeadlessFrontEnd final : public ControllerFrontEnd {
public:
    // Builds the board behind the link and the core; false (with the reason on standard error)
    // when the board selection is bad.
    explicit HeadlessFrontEnd(const HeadlessOptions& options);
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

    HeadlessOptions options_;
    BoardSelection board_;
    std::unique_ptr<ControllerCore> core_;
    bool ended_ = false;
    int lastConnection_ = -1;  // -1 unknown, 0 "Plugin USB", 1 frames flowing
    bool calibrationShown_ = false;
};

// The program's entry with its arguments (argv without the program name).
int RunControllerProgram(const std::vector<std::string>& args);
