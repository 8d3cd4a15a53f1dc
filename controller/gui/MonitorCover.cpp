#include "gui/MonitorCover.h"

#include <wx/display.h>
#include <wx/toplevel.h>

#if defined(__WXGTK__)
#include <dlfcn.h>
#endif

namespace {

#if defined(__WXGTK__)
// GTK's own full-screen calls, for the toolkit's window (GetHandle(): the GtkWindow).
// wxWidgets' ShowFullScreen() maps a hidden window first and asks for full screen only then;
// the window manager may take the new window before it reads that request and keep it a
// framed window (weston's XWayland window manager does so now and then when a window the size
// of the output is shown again). Asked before the window is mapped, full screen is part of the
// window's first state (X11: its first _NET_WM_STATE; Wayland: its first configuration), on
// the monitor named, so nothing can race it. With no window manager at all nobody acts on the
// state and the window keeps the monitor's rectangle it was given (the toolkit's own fallback
// for that case would stretch it over the whole desktop).
// The toolkit's development headers are not part of the build: the calls are looked up in the
// GTK library wxWidgets has loaded.
class GtkFullScreen {
public:
    static const GtkFullScreen& get()
    {
        static const GtkFullScreen calls;
        return calls;
    }

    bool available() const { return screenOf_ != nullptr && onMonitor_ != nullptr && plain_ != nullptr && off_ != nullptr; }

    // Full screen on the toolkit's monitor `monitor` (wxDisplay's index, GDK's monitor
    // number), or with wxNOT_FOUND on the monitor the window is on.
    void fullScreen(wxTopLevelWindow& window, int monitor) const
    {
        void* widget = window.GetHandle();
        if (monitor != wxNOT_FOUND)
            onMonitor_(widget, screenOf_(widget), monitor);
        else
            plain_(widget);
    }
    void leave(wxTopLevelWindow& window) const { off_(window.GetHandle()); }

private:
    GtkFullScreen()
        : screenOf_(reinterpret_cast<void* (*)(void*)>(dlsym(RTLD_DEFAULT, "gtk_widget_get_screen"))),
          onMonitor_(reinterpret_cast<void (*)(void*, void*, int)>(dlsym(RTLD_DEFAULT, "gtk_window_fullscreen_on_monitor"))),
          plain_(reinterpret_cast<void (*)(void*)>(dlsym(RTLD_DEFAULT, "gtk_window_fullscreen"))),
          off_(reinterpret_cast<void (*)(void*)>(dlsym(RTLD_DEFAULT, "gtk_window_unfullscreen")))
    {
    }

    void* (*screenOf_)(void*);
    void (*onMonitor_)(void*, void*, int);
    void (*plain_)(void*);
    void (*off_)(void*);
};

// The toolkit's monitor with exactly the rectangle `rect`; wxNOT_FOUND when it has none (the
// toolkit leaves out monitors a desktop defined without an output).
int ToolkitMonitor(const wxRect& rect)
{
    for (unsigned i = 0; i < wxDisplay::GetCount(); ++i)
        if (wxDisplay(i).GetGeometry() == rect) return static_cast<int>(i);
    return wxNOT_FOUND;
}
#endif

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
#if defined(__WXGTK__)
    const GtkFullScreen& gtk = GtkFullScreen::get();
    if (gtk.available()) {
        // Leaving full screen first lets a shown window move to another monitor.
        if (window.IsShown()) gtk.leave(window);
        // The size first, so the toolkit does not fix a smaller one when full screen is asked
        // for; then full screen, and only then the window is mapped.
        window.SetSize(rect);
        gtk.fullScreen(window, ToolkitMonitor(rect));
        if (!window.IsShown()) window.Show(true);
        window.Raise();
        return rect;
    }
#endif
    if (window.IsFullScreen()) window.ShowFullScreen(false);
    window.SetSize(rect);
    if (!window.IsShown()) window.Show(true);
    window.ShowFullScreen(true, wxFULLSCREEN_ALL);
    window.Raise();
    return rect;
}

void UncoverMonitor(wxTopLevelWindow& window)
{
#if defined(__WXGTK__)
    const GtkFullScreen& gtk = GtkFullScreen::get();
    if (gtk.available()) {
        gtk.leave(window);
        window.Hide();
        return;
    }
#endif
    if (window.IsFullScreen()) window.ShowFullScreen(false);
    window.Hide();
}
