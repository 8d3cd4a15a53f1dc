// The display monitors of the desktop: place, size, physical size and orientation of each.
// Windows assigns a touch screen to a monitor itself (docs/windows.md): the mapping does nothing.
#include <qr7platform/display.h>

#include <windows.h>

namespace qr7 {
namespace {

int orientationOf(DWORD orientation)
{
    switch (orientation) {
    case DMDO_90: return 1;
    case DMDO_180: return 2;
    case DMDO_270: return 3;
    default: return 0;
    }
}

BOOL CALLBACK addMonitor(HMONITOR handle, HDC, LPRECT, LPARAM data)
{
    auto& layout = *reinterpret_cast<DisplayLayout*>(data);
    MONITORINFOEXA info{};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoA(handle, &info)) return TRUE;
    MonitorInfo m;
    m.name = info.szDevice;
    m.x = info.rcMonitor.left;
    m.y = info.rcMonitor.top;
    m.width = info.rcMonitor.right - info.rcMonitor.left;
    m.height = info.rcMonitor.bottom - info.rcMonitor.top;
    m.primary = (info.dwFlags & MONITORINFOF_PRIMARY) != 0;
    DEVMODEA mode{};
    mode.dmSize = sizeof mode;
    if (EnumDisplaySettingsA(info.szDevice, ENUM_CURRENT_SETTINGS, &mode)) m.orientation = orientationOf(mode.dmDisplayOrientation);
    if (HDC dc = CreateDCA(info.szDevice, info.szDevice, nullptr, nullptr)) {
        m.widthMm = GetDeviceCaps(dc, HORZSIZE);
        m.heightMm = GetDeviceCaps(dc, VERTSIZE);
        DeleteDC(dc);
    }
    layout.monitors.push_back(m);
    return TRUE;
}

class LocalLayoutSource final : public DisplayLayoutSource {
public:
    DisplayLayout layout() override { return displayLayout(); }
};

class NoMapping final : public TouchScreenMapping {
public:
    Result update(const DisplayInfo&) override { return Result(); }
};

} // namespace

DisplayLayout displayLayout()
{
    DisplayLayout layout;
    EnumDisplayMonitors(nullptr, nullptr, addMonitor, reinterpret_cast<LPARAM>(&layout));
    if (layout.monitors.empty()) return layout;
    layout.present = true;
    // The virtual screen: every monitor's rectangle; monitors left of or above the primary one
    // have negative coordinates, which the layout keeps.
    layout.width = GetSystemMetrics(SM_CXVIRTUALSCREEN);
    layout.height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    return layout;
}

std::unique_ptr<DisplayLayoutSource> openDisplayLayoutSource()
{
    return std::make_unique<LocalLayoutSource>();
}

std::unique_ptr<TouchScreenMapping> openTouchScreenMapping(uint16_t, uint16_t)
{
    return std::make_unique<NoMapping>();
}

bool windowDisplayAvailable()
{
    return true;
}

} // namespace qr7
