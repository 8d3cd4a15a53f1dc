// Choosing the foil's monitor among the desktop's and the matrix that maps a touch screen to it:
// the same on every platform.
#include <qr7platform/display.h>

namespace qr7 {
namespace {

DisplayInfo infoOf(const DisplayLayout& layout, const MonitorInfo& m)
{
    DisplayInfo d;
    d.present = layout.present;
    d.width = m.width;
    d.height = m.height;
    d.orientation = m.orientation;
    d.x = m.x;
    d.y = m.y;
    d.widthMm = m.widthMm;
    d.heightMm = m.heightMm;
    d.name = m.name;
    d.desktopWidth = layout.width;
    d.desktopHeight = layout.height;
    return d;
}

} // namespace

DisplayInfo chooseMonitor(const DisplayLayout& layout, const std::string& name)
{
    const MonitorInfo* chosen = nullptr;
    if (!name.empty()) {
        for (const MonitorInfo& m : layout.monitors)
            if (m.name == name) {
                chosen = &m;
                break;
            }
    }
    const bool missing = !name.empty() && chosen == nullptr;
    if (chosen == nullptr) {
        for (const MonitorInfo& m : layout.monitors)
            if (m.primary) {
                chosen = &m;
                break;
            }
    }
    if (chosen == nullptr && !layout.monitors.empty()) chosen = &layout.monitors.front();
    DisplayInfo d;
    if (chosen != nullptr) {
        d = infoOf(layout, *chosen);
    } else {
        d.present = layout.present;
        if (layout.width > 0 && layout.height > 0) {
            d.width = d.desktopWidth = layout.width;
            d.height = d.desktopHeight = layout.height;
        }
    }
    d.nameMissing = missing && !layout.monitors.empty();
    if (d.nameMissing) d.namesThere = monitorNames(layout);
    return d;
}

DisplayInfo touchMonitor(const std::string& name) { return chooseMonitor(displayLayout(), name); }

DisplayInfo primaryDisplay() { return touchMonitor(""); }

std::string monitorNames(const DisplayLayout& layout)
{
    std::string names;
    for (const MonitorInfo& m : layout.monitors) {
        if (!names.empty()) names += ", ";
        names += m.name;
    }
    return names;
}

std::array<float, 9> touchScreenMatrix(const DisplayInfo& m)
{
    std::array<float, 9> t = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    if (m.desktopWidth <= 0 || m.desktopHeight <= 0 || m.width <= 0 || m.height <= 0) return t;
    // The monitor's place and size as fractions of the desktop.
    const double dw = m.desktopWidth, dh = m.desktopHeight;
    const float x = static_cast<float>(m.x / dw), y = static_cast<float>(m.y / dh);
    const float w = static_cast<float>(m.width / dw), h = static_cast<float>(m.height / dh);
    // Device coordinates (u, v) in 0..1 come turned as the controller turns them for the
    // monitor's orientation (1: u = y, v = 1 - x; 2: u = 1 - x, v = 1 - y; 3: u = 1 - y,
    // v = x); each matrix turns them back onto the monitor.
    switch (m.orientation) {
    case 1:
        t = {0, -w, x + w, h, 0, y, 0, 0, 1};
        break;
    case 2:
        t = {-w, 0, x + w, 0, -h, y + h, 0, 0, 1};
        break;
    case 3:
        t = {0, w, x, -h, 0, y + h, 0, 0, 1};
        break;
    default:
        t = {w, 0, x, 0, h, y, 0, 0, 1};
        break;
    }
    return t;
}

} // namespace qr7
