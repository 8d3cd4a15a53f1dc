// A monitor of a made-up desktop, for tests of choosing, following and mapping the foil's
// monitor without a display.
#pragma once
#include <qr7platform/display.h>

namespace qr7test {

// `name` at (x, y), w × h pixels, a quarter of that in millimetres.
inline qr7::MonitorInfo monitor(const char* name, int x, int y, int w, int h, bool primary = false, int orientation = 0)
{
    qr7::MonitorInfo m;
    m.name = name;
    m.x = x;
    m.y = y;
    m.width = w;
    m.height = h;
    m.widthMm = w / 4;
    m.heightMm = h / 4;
    m.primary = primary;
    m.orientation = orientation;
    return m;
}

} // namespace qr7test
