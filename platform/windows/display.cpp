// The primary display device and its current mode: size and orientation.
#include <qr7platform/display.h>

#include <windows.h>

namespace qr7 {

// Walks the display devices by index until it meets the one flagged primary, then copies that
// device's current mode. If none is primary or its mode can't be read, the result comes back as
// constructed.
DisplayInfo primaryDisplay()
{
    DisplayInfo info;
    DISPLAY_DEVICEA device{};
    device.cb = sizeof device;
    for (DWORD i = 0; EnumDisplayDevicesA(nullptr, i, &device, 0); ++i) {
        if ((device.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE) == 0) {
            // The call fills this record, so it is cleared and its size set again before the next
            // index.
            device = DISPLAY_DEVICEA{};
            device.cb = sizeof device;
            continue;
        }
        DEVMODEA mode{};
        mode.dmSize = sizeof mode;
        if (!EnumDisplaySettingsA(device.DeviceName, ENUM_CURRENT_SETTINGS, &mode)) break;
        info.present = true;
        info.width = static_cast<int>(mode.dmPelsWidth);
        info.height = static_cast<int>(mode.dmPelsHeight);
        // A quarter turn counts as one step, so DMDO_270 gives 3.
        switch (mode.dmDisplayOrientation) {
        case DMDO_90: info.orientation = 1; break;
        case DMDO_180: info.orientation = 2; break;
        case DMDO_270: info.orientation = 3; break;
        default: info.orientation = 0; break;
        }
        break;
    }
    return info;
}

bool windowDisplayAvailable()
{
    return true;
}

} // namespace qr7
