// Puts a full-screen window on one monitor so that it covers that monitor exactly, with or
// without a window manager, under X11 and under a Wayland compositor.
#pragma once
#include <wx/gdicmn.h>

#include <qr7platform/display.h>

class wxTopLevelWindow;

// The monitor's rectangle on the desktop; without a display the toolkit's primary display.
wxRect MonitorRect(const qr7::DisplayInfo& monitor);

// Moves and sizes `window` to the monitor, shows it, then asks for full screen on it, where a
// window manager or a compositor would otherwise place and frame it as it likes (below a panel,
// with its edges off the screen). Without a window manager the window keeps the monitor's
// rectangle, which nobody changes. Returns the rectangle asked for.
wxRect CoverMonitor(wxTopLevelWindow& window, const qr7::DisplayInfo& monitor);

// Leaves full screen and hides the window.
void UncoverMonitor(wxTopLevelWindow& window);
