// The controller's process-wide state shared by the main panel, the calibration engine and the
// output hub: the output mode word, the status flags, the display orientation, the jitter
// boundary and the mode-word link to the options program through "myTouchMemory".
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qr7 { class SharedMemory; }

class Global_Data {
public:
    enum ModeBits : int32_t {
        Win7Touch = 0x001,
        Mouse = 0x002,
        Custom = 0x008,
        Disable2ndWin7 = 0x010,
        DisableDragWin7 = 0x040,
        OptionsOpened = 0x080,
        OptionsLinkEnd = 0x100,
    };

    // Shows a message to the user: a message box in the GUI, a line on standard error headless.
    using Notifier = std::function<void(const std::string& text, const std::string& caption)>;
    // Starts a program by bare name with its arguments (the platform's detached launch by
    // default).
    using Launcher = std::function<void(const std::string& command, const std::vector<std::string>& args)>;

    // Opens (or creates) "myTouchMemory". The controller core creates the one object of the
    // process and hands it to the classes that use it; tests create their own.
    Global_Data();
    virtual ~Global_Data();
    Global_Data(const Global_Data&) = delete;
    Global_Data& operator=(const Global_Data&) = delete;

    void setModeBits(int32_t mask);
    void clearModeBits(int32_t mask);
    int32_t testModeBits(int32_t mask) const;
    int32_t mode() const { return mode_; }
    void setMode(int32_t mode) { mode_ = mode; }

    void publishMode();
    void refreshMode();
    void startupCheck(int arg);
    void launch(const std::string& command, const std::vector<std::string>& args = {});

    bool optionsLinkActive() const { return optionsLinkActive_; }
    void setOptionsLinkActive(bool v) { optionsLinkActive_ = v; }
    bool outputSuspended() const { return outputSuspended_; }
    void setOutputSuspended(bool v) { outputSuspended_ = v; }
    bool calibrated() const { return calibrated_; }
    void setCalibrated(bool v) { calibrated_ = v; }
    bool boardConnected() const { return boardConnected_; }
    void setBoardConnected(bool v) { boardConnected_ = v; }
    // Always true on Linux: the system counts as Windows 7 or later.
    bool modernWindows() const { return modernWindows_; }
    void setModernWindows(bool v) { modernWindows_ = v; }
    int orientation() const { return orientation_; }
    void setOrientation(int v) { orientation_ = v; }
    int32_t jitterBoundary() const { return jitterBoundary_; }
    void setJitterBoundary(int32_t v) { jitterBoundary_ = v; }

    void setNotifier(Notifier notifier);
    void setLauncher(Launcher launcher);

    // Puts every value back to its state at creation (tests; the block stays mapped).
    void resetForTest();

private:
    void notify(const std::string& text);

    int32_t mode_ = 1;
    bool optionsLinkActive_ = false;
    bool outputSuspended_ = false;
    bool calibrated_ = false;
    bool boardConnected_ = false;
    bool modernWindows_ = true;
    int orientation_ = 0;
    int32_t jitterBoundary_ = 8;
    std::unique_ptr<qr7::SharedMemory> block_;  // "myTouchMemory"; null when it could not be made
    std::mutex lock_;
    Notifier notifier_;
    Launcher launcher_;
};
