// The primary display: size and rotation.
#pragma once

namespace qr7 {

struct DisplayInfo {
    bool present = false;   // false: no display could be opened; the rest are the defaults
    int width = 1920;       // pixels, as the desktop is laid out (after rotation)
    int height = 1080;
    int orientation = 0;    // 0 none, 1 90°, 2 180°, 3 270°
};

// Reads the primary output through XRandR; without a display, present is false and the
// defaults above are returned.
DisplayInfo primaryDisplay();

// True when a window can be shown at all: on Linux a display is named in the environment
// (DISPLAY); on Windows the desktop is always there.
bool windowDisplayAvailable();

} // namespace qr7
