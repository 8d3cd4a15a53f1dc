// The desktop's monitors: where each one lies, its size in pixels and millimetres and its
// rotation; the monitor the foil is mounted on; and the mapping that keeps the virtual touch
// screen's input on that monitor.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qr7 {

// One monitor of the desktop.
struct MonitorInfo {
    std::string name;        // the output's name ("HDMI-1"); on Windows the display device's ("\\.\DISPLAY1")
    int x = 0, y = 0;        // top-left corner on the desktop, pixels
    int width = 0, height = 0;      // pixels, as laid out on the desktop (after rotation)
    int widthMm = 0, heightMm = 0;  // physical size as laid out; 0 when the monitor does not say
    int orientation = 0;     // 0 none, 1 90°, 2 180°, 3 270°
    bool primary = false;
};

// The whole desktop: its size (the X screen, the Windows virtual screen) and its monitors.
struct DisplayLayout {
    bool present = false;    // false: no display could be opened
    int width = 0, height = 0;
    std::vector<MonitorInfo> monitors;
};

// The monitor the controller works on: the calibration window covers it, touches are 0..1 (the
// device's 0..65535) over it, and the touch screen is mapped to it.
struct DisplayInfo {
    bool present = false;   // false: no display could be opened; the rest are the defaults
    int width = 1920;       // pixels, as the desktop is laid out (after rotation)
    int height = 1080;
    int orientation = 0;    // 0 none, 1 90°, 2 180°, 3 270°
    int x = 0, y = 0;       // its top-left corner on the desktop
    int widthMm = 0, heightMm = 0;  // physical size as laid out; 0 unknown
    std::string name;       // the monitor's name; empty without a display
    int desktopWidth = 1920, desktopHeight = 1080;  // the whole desktop it is part of
    // A monitor was asked for by name and the desktop has none of that name: the primary one
    // stands in (`name` is then the primary's), and `namesThere` lists the desktop's monitors
    // ("A, B", for the message that says so; empty otherwise).
    bool nameMissing = false;
    std::string namesThere;
};

// The desktop as the platform lays it out: XRandR's monitors on Linux (a monitor per active
// output, or those a desktop defined), the display monitors on Windows. Without a display,
// present is false and there are no monitors.
DisplayLayout displayLayout();

// The desktop's layout for a caller that asks often (the controller, once a second). On X11 it
// keeps one connection open and reads the layout again only when RandR tells of a change (a
// new connection, after the display went away, reads it anew); on Windows the monitor calls are
// local and it reads them each time. Without a display: present false, no monitors.
class DisplayLayoutSource {
public:
    virtual ~DisplayLayoutSource() = default;
    virtual DisplayLayout layout() = 0;
};

std::unique_ptr<DisplayLayoutSource> openDisplayLayoutSource();

// The monitor of `layout` called `name` (exact spelling), or with an empty name the primary one
// (else the first). A name the layout lacks gives the primary one with nameMissing set. Without
// monitors the defaults above are returned (present as the layout has it).
DisplayInfo chooseMonitor(const DisplayLayout& layout, const std::string& name);

// chooseMonitor(displayLayout(), name).
DisplayInfo touchMonitor(const std::string& name);

// The primary monitor: touchMonitor("").
DisplayInfo primaryDisplay();

// The names of the layout's monitors, "A, B" (for messages).
std::string monitorNames(const DisplayLayout& layout);

// The coordinate transformation matrix (row-major 3 × 3, as XInput's "Coordinate
// Transformation Matrix" holds it) that puts a touch screen's whole range on `monitor` of its
// desktop: the device's 0..1 along each axis reaches the monitor's pixels, turned by the
// monitor's orientation, the turn the controller's device coordinates take off (so the two
// cancel and a touch lands where it was made). Without a desktop size: the identity.
std::array<float, 9> touchScreenMatrix(const DisplayInfo& monitor);

// Keeps the input devices of the virtual touch screen (those with the given USB-style ids)
// mapped to one monitor. On X11 it holds its own connection, hears the screen's layout change
// (RandR) and input devices come and go (a restarted qr7-vtouch makes a new one), and sets the
// devices' coordinate transformation matrix. Elsewhere (no X display, Windows) it does nothing.
class TouchScreenMapping {
public:
    struct Device {
        int id = 0;
        std::string name;
    };
    struct Result {
        bool available = false;          // an X display with XInput 2 is there to map on
        std::vector<Device> mapped;      // the devices whose matrix this call set
        std::array<float, 9> matrix{};   // the matrix they were given
    };

    virtual ~TouchScreenMapping() = default;
    // Call often (once a second): maps every matching device to `monitor` when the monitor
    // changed since the last call, the layout changed or a device appeared, and leaves devices
    // alone otherwise. Never blocks for long, never ends the process if the display goes away.
    virtual Result update(const DisplayInfo& monitor) = 0;
};

std::unique_ptr<TouchScreenMapping> openTouchScreenMapping(uint16_t vendor, uint16_t product);

// True when a window can be shown at all: on Linux a display is named in the environment
// (DISPLAY); on Windows the desktop is always there.
bool windowDisplayAvailable();

} // namespace qr7
