// What a window test on the X display needs of a desktop, as separate X clients of the test's
// own display: a window manager (twm, so that minimising and restoring take effect), a tray
// that is there (the owner of the system tray selection, as a desktop's panel is), and what
// the window manager and the X server say of a window (its WM_STATE, whether it is viewable,
// its place in the stacking order). Linux only.
#pragma once
#include <string>
#include <sys/types.h>

namespace qr7gui_test {

// twm on the test's display, until the object goes; ok() once it manages the screen.
class WindowManager {
public:
    WindowManager();
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;
    bool ok() const { return ok_; }

private:
    pid_t pid_ = -1;
    bool ok_ = false;
};

// Owns the system tray selection of screen 0 while it lives, so the toolkit sees a tray.
class StandInTray {
public:
    StandInTray();
    ~StandInTray();
    StandInTray(const StandInTray&) = delete;
    StandInTray& operator=(const StandInTray&) = delete;
    bool ok() const { return ok_; }

private:
    void* display_ = nullptr;
    unsigned long window_ = 0;
    bool ok_ = false;
};

// The window state (ICCCM WM_STATE) the window manager gave the top-level window titled
// `title`: 1 normal, 3 iconic (minimised); 0 when it has none (withdrawn, or unmanaged); -1
// when there is no such window.
long WindowManagerState(const std::string& title);
// True when the top-level window titled `title` is mapped and viewable.
bool WindowViewable(const std::string& title);
// True when the window titled `above` is stacked above the one titled `below` (both shown).
bool StackedAbove(const std::string& above, const std::string& below);
// Asks the window manager to minimise the window titled `title`, as its user would.
bool MinimiseThroughWindowManager(const std::string& title);
// The process id the window titled `title` names (_NET_WM_PID), or -1.
long WindowProcessId(const std::string& title);
// The instance name of the window's class (WM_CLASS), by which desktops match it to its
// desktop entry (StartupWMClass); empty when there is none.
std::string WindowClassName(const std::string& title);

} // namespace qr7gui_test
