// The desktop's monitors through XRandR, and the touch screen's mapping through XInput 2.
// Failures of any kind fall back to the defaults; X errors are never fatal, and a display that
// goes away does not end the process.
#include <qr7platform/display.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xrandr.h>

namespace qr7 {
namespace {

// Xlib's default error handler ends the process; a display that refuses a request must not.
// The handler is process-wide: one piece of X work at a time, and the previous handler (the
// toolkit's, in the window front end) back afterwards.
std::mutex& xMutex()
{
    static std::mutex m;
    return m;
}

int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}

// Xlib's own handler of a lost connection ends the process; this one leaves the decision to
// the connection's exit handler (onConnectionLost below for the mapping's own connection).
int quietIOError(Display*)
{
    return 0;
}

// While it lives, X errors and a lost connection are quiet; afterwards (once the requests made
// meanwhile are answered) the previous handlers are back. `lost`, when given, tells that the
// connection broke (then nothing more is sent).
class QuietErrors {
public:
    explicit QuietErrors(Display* display, const bool* lost = nullptr)
        : display_(display), lost_(lost), lock_(xMutex()), first_(NextRequest(display)),
          previous_(XSetErrorHandler(ignoreXError)), previousIO_(XSetIOErrorHandler(quietIOError))
    {
    }
    ~QuietErrors()
    {
        // No request made, no answer to wait for (a look for events costs no round trip).
        if ((lost_ == nullptr || !*lost_) && NextRequest(display_) != first_) XSync(display_, False);
        XSetIOErrorHandler(previousIO_);
        XSetErrorHandler(previous_);
    }

private:
    Display* display_;
    const bool* lost_;
    std::lock_guard<std::mutex> lock_;
    unsigned long first_;
    XErrorHandler previous_;
    XIOErrorHandler previousIO_;
};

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

std::string atomName(Display* display, Atom atom)
{
    if (atom == None) return "";
    char* text = XGetAtomName(display, atom);
    if (text == nullptr) return "";
    std::string name = text;
    XFree(text);
    return name;
}

// The rotation of the CRTC that shows `output`; 0 when it has none.
int outputOrientation(Display* display, XRRScreenResources* resources, RROutput output)
{
    if (resources == nullptr) return 0;
    XRROutputInfo* info = XRRGetOutputInfo(display, resources, output);
    if (info == nullptr) return 0;
    int orientation = 0;
    if (info->crtc != None) {
        XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, info->crtc);
        if (crtc != nullptr) {
            orientation = orientationOf(crtc->rotation);
            XRRFreeCrtcInfo(crtc);
        }
    }
    XRRFreeOutputInfo(info);
    return orientation;
}

// RandR 1.5: the monitors the server (or a desktop) defined.
void readMonitors(Display* display, Window root, XRRScreenResources* resources, DisplayLayout& layout)
{
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(display, root, True, &count);
    if (monitors == nullptr) return;
    for (int i = 0; i < count; ++i) {
        const XRRMonitorInfo& m = monitors[i];
        if (m.width <= 0 || m.height <= 0) continue;
        MonitorInfo info;
        info.name = atomName(display, m.name);
        info.x = m.x;
        info.y = m.y;
        info.width = m.width;
        info.height = m.height;
        info.widthMm = m.mwidth;
        info.heightMm = m.mheight;
        info.primary = m.primary != 0;
        if (m.noutput > 0) info.orientation = outputOrientation(display, resources, m.outputs[0]);
        layout.monitors.push_back(info);
    }
    XRRFreeMonitors(monitors);
}

// RandR 1.2: one monitor per connected output that shows something.
void readOutputs(Display* display, Window root, XRRScreenResources* resources, DisplayLayout& layout)
{
    if (resources == nullptr) return;
    const RROutput primary = XRRGetOutputPrimary(display, root);
    for (int i = 0; i < resources->noutput; ++i) {
        XRROutputInfo* out = XRRGetOutputInfo(display, resources, resources->outputs[i]);
        if (out == nullptr) continue;
        if (out->connection == RR_Connected && out->crtc != None) {
            XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, out->crtc);
            if (crtc != nullptr && crtc->width > 0 && crtc->height > 0) {
                MonitorInfo info;
                info.name = out->name != nullptr ? out->name : "";
                info.x = crtc->x;
                info.y = crtc->y;
                info.width = static_cast<int>(crtc->width);
                info.height = static_cast<int>(crtc->height);
                info.orientation = orientationOf(crtc->rotation);
                const bool turned = info.orientation == 1 || info.orientation == 3;
                info.widthMm = static_cast<int>(turned ? out->mm_height : out->mm_width);
                info.heightMm = static_cast<int>(turned ? out->mm_width : out->mm_height);
                info.primary = resources->outputs[i] == primary;
                layout.monitors.push_back(info);
            }
            if (crtc != nullptr) XRRFreeCrtcInfo(crtc);
        }
        XRRFreeOutputInfo(out);
    }
}

DisplayLayout readLayout(Display* display)
{
    DisplayLayout layout;
    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    layout.present = true;
    // The root window's geometry is the screen's size now (Xlib's cached screen size follows
    // RandR changes only for clients that pass the events on).
    Window ignoredRoot;
    int gx = 0, gy = 0;
    unsigned int gw = 0, gh = 0, border = 0, depth = 0;
    if (XGetGeometry(display, root, &ignoredRoot, &gx, &gy, &gw, &gh, &border, &depth) && gw > 0 && gh > 0) {
        layout.width = static_cast<int>(gw);
        layout.height = static_cast<int>(gh);
    } else {
        layout.width = DisplayWidth(display, screen);
        layout.height = DisplayHeight(display, screen);
    }

    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (XRRQueryExtension(display, &eventBase, &errorBase) && XRRQueryVersion(display, &major, &minor)) {
        XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
        if (major > 1 || (major == 1 && minor >= 5)) readMonitors(display, root, resources, layout);
        if (layout.monitors.empty()) readOutputs(display, root, resources, layout);
        if (resources != nullptr) XRRFreeScreenResources(resources);
    }
    if (layout.monitors.empty()) {
        // No RandR: the screen is the one monitor.
        MonitorInfo whole;
        whole.name = "screen";
        whole.width = layout.width;
        whole.height = layout.height;
        whole.widthMm = DisplayWidthMM(display, screen);
        whole.heightMm = DisplayHeightMM(display, screen);
        whole.primary = true;
        layout.monitors.push_back(whole);
    }
    return layout;
}

// ---- a connection of our own, kept open ----

void onConnectionLost(Display*, void* self);

// One connection to the X server that DISPLAY names, opened when first needed and again after
// the server went away. It hears the screen's layout change (RandR) and, when asked for, input
// devices come and go (XInput 2). A lost connection never ends the process: it is closed, and
// the next open() tries a new one.
class XConnection {
public:
    struct Changes {
        bool opened = false;   // the connection is new (everything counts as changed)
        bool layout = false;   // the screen's size, a CRTC, an output or a monitor changed
        bool devices = false;  // the input device hierarchy changed
    };

    explicit XConnection(bool devices) : wantDevices_(devices) {}
    ~XConnection() { close(); }
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    // The open connection, or null when there is no display to open. A new connection reports
    // itself and everything as changed at its first drain().
    Display* open()
    {
        if (display_ != nullptr) return display_;
        if (!windowDisplayAvailable()) return nullptr;
        display_ = XOpenDisplay(nullptr);
        if (display_ == nullptr) return nullptr;
        XSetIOErrorExitHandler(display_, onConnectionLost, this);
        QuietErrors quiet(display_, &lost_);
        const Window root = DefaultRootWindow(display_);
        int event = 0, error = 0;
        if (XRRQueryExtension(display_, &rrEvent_, &error)) {
            hasRandr_ = true;
            XRRSelectInput(display_, root, RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
        }
        // Monitors a desktop defines or removes (RandR 1.5, xrandr --setmonitor) come with no
        // RandR event, only as the root window's ConfigureNotify.
        XSelectInput(display_, root, StructureNotifyMask);
        // XInput 2 only for a connection that follows the devices (two round trips less for
        // the layout's own).
        xinput_ = wantDevices_ && XQueryExtension(display_, "XInputExtension", &xiOpcode_, &event, &error);
        if (xinput_) {
            int major = 2, minor = 0;
            xinput_ = XIQueryVersion(display_, &major, &minor) == Success;
        }
        if (xinput_) {
            unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
            XISetMask(bits, XI_HierarchyChanged);
            XIEventMask mask{XIAllDevices, static_cast<int>(sizeof bits), bits};
            XISelectEvents(display_, root, &mask, 1);
        }
        fresh_ = true;
        return display_;
    }

    // What the server told since the last call; the connection is closed when it broke
    // (isOpen() says).
    Changes drain()
    {
        Changes changes;
        if (display_ == nullptr) return changes;
        if (fresh_) {
            changes.opened = changes.layout = changes.devices = true;
            fresh_ = false;
        }
        {
            QuietErrors quiet(display_, &lost_);
            while (!lost_ && XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                if (lost_) break;
                if (hasRandr_ && (event.type == rrEvent_ + RRScreenChangeNotify || event.type == rrEvent_ + RRNotify)) {
                    XRRUpdateConfiguration(&event);
                    changes.layout = true;
                } else if (event.type == ConfigureNotify && event.xconfigure.window == DefaultRootWindow(display_)) {
                    XRRUpdateConfiguration(&event);
                    changes.layout = true;
                } else if (event.type == GenericEvent && event.xcookie.extension == xiOpcode_ &&
                           event.xcookie.evtype == XI_HierarchyChanged) {
                    changes.devices = true;
                }
            }
        }
        closeIfLost();
        return changes;
    }

    // Call after work on the connection: closes it when the server went away meanwhile.
    bool closeIfLost()
    {
        if (!lost_) return false;
        close();
        return true;
    }

    bool isOpen() const { return display_ != nullptr; }
    bool lost() const { return lost_; }
    const bool* lostFlag() const { return &lost_; }
    bool hasXInput() const { return xinput_; }
    void markLost() { lost_ = true; }

private:
    void close()
    {
        if (display_ == nullptr) return;
        {
            // Closing a broken connection meets the break again: quietly. The file descriptor
            // and Xlib's memory go with it.
            std::lock_guard<std::mutex> lock(xMutex());
            const XErrorHandler previous = XSetErrorHandler(ignoreXError);
            const XIOErrorHandler previousIO = XSetIOErrorHandler(quietIOError);
            XCloseDisplay(display_);
            XSetIOErrorHandler(previousIO);
            XSetErrorHandler(previous);
        }
        display_ = nullptr;
        lost_ = false;
        hasRandr_ = xinput_ = false;
    }

    const bool wantDevices_;
    Display* display_ = nullptr;
    bool lost_ = false;
    bool fresh_ = false;
    bool hasRandr_ = false;
    bool xinput_ = false;
    int xiOpcode_ = 0;
    int rrEvent_ = 0;
};

void onConnectionLost(Display*, void* self)
{
    // Instead of Xlib's exit(): the connection is closed and opened again later.
    static_cast<XConnection*>(self)->markLost();
}

// The layout read once and again only when RandR tells of a change.
class XLayoutSource final : public DisplayLayoutSource {
public:
    DisplayLayout layout() override
    {
        Display* display = connection_.open();
        if (display == nullptr) return DisplayLayout();
        const XConnection::Changes changes = connection_.drain();
        if (!connection_.isOpen()) return DisplayLayout();
        if (changes.layout) {
            DisplayLayout layout;
            {
                QuietErrors quiet(display, connection_.lostFlag());
                layout = readLayout(display);
            }
            if (connection_.closeIfLost()) return DisplayLayout();
            layout_ = layout;
        }
        return layout_;
    }

private:
    XConnection connection_{false};
    DisplayLayout layout_;
};

// ---- the touch screen's mapping ----

class XTouchScreenMapping final : public TouchScreenMapping {
public:
    XTouchScreenMapping(uint16_t vendor, uint16_t product) : vendor_(vendor), product_(product) {}

    Result update(const DisplayInfo& monitor) override
    {
        Result result;
        Display* display = connection_.open();
        if (display == nullptr) return result;
        const XConnection::Changes changes = connection_.drain();
        if (!connection_.isOpen() || !connection_.hasXInput()) return result;
        if (changes.opened) {
            QuietErrors quiet(display, connection_.lostFlag());
            matrixAtom_ = XInternAtom(display, "Coordinate Transformation Matrix", False);
            productAtom_ = XInternAtom(display, "Device Product ID", False);
            floatAtom_ = XInternAtom(display, "FLOAT", False);
        }
        if (connection_.closeIfLost()) return result;
        result.available = true;
        if (!changes.layout && !changes.devices && !differs(monitor, last_)) return result;
        last_ = monitor;
        result.matrix = touchScreenMatrix(monitor);
        mapDevices(display, result);
        if (connection_.closeIfLost()) {
            result.available = false;
            result.mapped.clear();
        }
        return result;
    }

private:
    static bool differs(const DisplayInfo& a, const DisplayInfo& b)
    {
        return a.x != b.x || a.y != b.y || a.width != b.width || a.height != b.height ||
               a.orientation != b.orientation || a.desktopWidth != b.desktopWidth ||
               a.desktopHeight != b.desktopHeight;
    }

    // `count` 32-bit items of the device's property `atom`, of type `type`; false when the
    // device has no such property. XInput 2 hands 32-bit items packed (core properties come
    // as longs).
    static bool deviceProperty(Display* display, int device, Atom atom, Atom type, unsigned long count, void* out)
    {
        Atom actualType = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XIGetProperty(display, device, atom, 0, static_cast<long>(count), False, type, &actualType, &format, &items,
                          &after, &data) != Success)
            return false;
        const bool ok = data != nullptr && actualType == type && format == 32 && items == count;
        if (ok) std::memcpy(out, data, count * 4);
        if (data != nullptr) XFree(data);
        return ok;
    }

    void mapDevices(Display* display, Result& result)
    {
        QuietErrors quiet(display, connection_.lostFlag());
        int count = 0;
        XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
        if (devices == nullptr) return;
        for (int i = 0; i < count && !connection_.lost(); ++i) {
            const XIDeviceInfo& d = devices[i];
            if (d.use != XISlavePointer && d.use != XIFloatingSlave) continue;
            // The "Device Product ID" (vendor, product), as the X input drivers set it.
            uint32_t ids[2] = {};
            if (!deviceProperty(display, d.deviceid, productAtom_, XA_INTEGER, 2, ids) || ids[0] != vendor_ ||
                ids[1] != product_)
                continue;
            std::array<float, 9> now{};
            if (!deviceProperty(display, d.deviceid, matrixAtom_, floatAtom_, 9, now.data())) continue;
            if (now == result.matrix) continue;
            // Packed 32-bit items, as XInput 2 takes them.
            std::array<float, 9> values = result.matrix;
            XIChangeProperty(display, d.deviceid, matrixAtom_, floatAtom_, 32, PropModeReplace,
                             reinterpret_cast<unsigned char*>(values.data()), 9);
            result.mapped.push_back({d.deviceid, d.name != nullptr ? d.name : ""});
        }
        XIFreeDeviceInfo(devices);
    }

    uint16_t vendor_, product_;
    XConnection connection_{true};
    Atom matrixAtom_ = None, productAtom_ = None, floatAtom_ = None;
    DisplayInfo last_;
};

} // namespace

DisplayLayout displayLayout()
{
    if (!windowDisplayAvailable()) return DisplayLayout();
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return DisplayLayout();
    DisplayLayout layout;
    {
        QuietErrors quiet(display);
        layout = readLayout(display);
    }
    XCloseDisplay(display);
    return layout;
}

std::unique_ptr<DisplayLayoutSource> openDisplayLayoutSource()
{
    return std::make_unique<XLayoutSource>();
}

std::unique_ptr<TouchScreenMapping> openTouchScreenMapping(uint16_t vendor, uint16_t product)
{
    return std::make_unique<XTouchScreenMapping>(vendor, product);
}

bool windowDisplayAvailable()
{
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && display[0] != '\0';
}

} // namespace qr7
