#include "gui/MonitorCover.h"

#include <wx/display.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

namespace {

// Whether asking for full screen makes the window cover its monitor: a compositor or a window
// manager that supports it does; with no window manager the toolkit's own fallback would
// stretch the window over the whole desktop, every monitor at once.
bool FullScreenHonoured()
{
#if defined(__WXGTK__)
    const wxDisplayInfo info = wxGetDisplayInfo();
    if (info.type == wxDisplayWayland) return true;
    if (info.type == wxDisplayX11) return qr7::windowManagerDoesFullScreen(info.dpy);
    return false;
#else
    return true;
#endif
}

} // namespace

wxRect MonitorRect(const qr7::DisplayInfo& monitor)
{
    // The platform's rectangle is the one the touches are worked out on; without a display
    // the platform knows none, and the toolkit's primary display stands in.
    if (monitor.present) return wxRect(monitor.x, monitor.y, monitor.width, monitor.height);
    return wxDisplay().GetGeometry();
}

wxRect CoverMonitor(wxTopLevelWindow& window, const qr7::DisplayInfo& monitor)
{
    const wxRect rect = MonitorRect(monitor);
    // Leaving full screen first lets the window move to another monitor.
    if (window.IsFullScreen()) window.ShowFullScreen(false);
    // The size first, so the toolkit does not fix a smaller one when full screen is asked for.
    window.SetSize(rect);
    if (!window.IsShown()) window.Show(true);
    if (FullScreenHonoured()) window.ShowFullScreen(true, wxFULLSCREEN_ALL);
    window.Raise();
    return rect;
}

void UncoverMonitor(wxTopLevelWindow& window)
{
    if (window.IsFullScreen()) window.ShowFullScreen(false);
    window.Hide();
}
