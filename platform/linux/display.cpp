// The primary display through XRandR. Failures of any kind fall back to the defaults.
#include <qr7platform/display.h>

#include <cstdlib>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <mutex>

namespace qr7 {
namespace {

// Xlib's default error handler ends the process; a display that refuses a request must not.
int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}

int orientationOf(Rotation rotation)
{
    switch (rotation & (RR_Rotate_0 | RR_Rotate_90 | RR_Rotate_180 | RR_Rotate_270)) {
    case RR_Rotate_90:
        return 1;
    case RR_Rotate_180:
        return 2;
    case RR_Rotate_270:
        return 3;
    default:
        return 0;
    }
}

// The primary output's CRTC, else the first connected output that has one.
RRCrtc primaryCrtc(Display* display, Window root, XRRScreenResources* resources)
{
    const RROutput primary = XRRGetOutputPrimary(display, root);
    if (primary != None) {
        XRROutputInfo* info = XRRGetOutputInfo(display, resources, primary);
        if (info != nullptr) {
            const RRCrtc crtc = info->crtc;
            XRRFreeOutputInfo(info);
            if (crtc != None) return crtc;
        }
    }
    for (int i = 0; i < resources->noutput; ++i) {
        XRROutputInfo* info = XRRGetOutputInfo(display, resources, resources->outputs[i]);
        if (info == nullptr) continue;
        const bool usable = info->connection == RR_Connected && info->crtc != None;
        const RRCrtc crtc = info->crtc;
        XRRFreeOutputInfo(info);
        if (usable) return crtc;
    }
    return None;
}

} // namespace

DisplayInfo primaryDisplay()
{
    // The error handler is process-wide: one query at a time.
    static std::mutex queryMutex;
    std::lock_guard<std::mutex> guard(queryMutex);

    DisplayInfo result;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return result;
    XErrorHandler previous = XSetErrorHandler(ignoreXError);

    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    result.present = true;
    result.width = DisplayWidth(display, screen);
    result.height = DisplayHeight(display, screen);

    int eventBase = 0, errorBase = 0;
    if (XRRQueryExtension(display, &eventBase, &errorBase)) {
        XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
        if (resources != nullptr) {
            const RRCrtc crtc = primaryCrtc(display, root, resources);
            if (crtc != None) {
                XRRCrtcInfo* info = XRRGetCrtcInfo(display, resources, crtc);
                if (info != nullptr) {
                    // The CRTC's size is already as laid out on the desktop (after rotation).
                    if (info->width > 0 && info->height > 0) {
                        result.width = static_cast<int>(info->width);
                        result.height = static_cast<int>(info->height);
                    }
                    result.orientation = orientationOf(info->rotation);
                    XRRFreeCrtcInfo(info);
                }
            }
            XRRFreeScreenResources(resources);
        }
    }
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return result;
}

bool windowDisplayAvailable()
{
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && display[0] != '\0';
}

} // namespace qr7
