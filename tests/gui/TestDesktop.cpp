#include "TestDesktop.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "GuiTestSupport.h"

// Last: Xlib's macros clash with most other headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace qr7gui_test {

namespace {

bool g_xError = false;

int NoteXError(Display*, XErrorEvent*)
{
    g_xError = true;
    return 0;
}

// A connection of its own for one question, closed with the object.
class Connection {
public:
    Connection() : display_(XOpenDisplay(nullptr)) { previous_ = XSetErrorHandler(NoteXError); }
    ~Connection()
    {
        if (display_ != nullptr) XCloseDisplay(display_);
        XSetErrorHandler(previous_);
    }
    Display* get() const { return display_; }

private:
    Display* display_;
    XErrorHandler previous_;
};

bool TitleIs(Display* d, Window w, const std::string& title)
{
    char* name = nullptr;
    if (!XFetchName(d, w, &name) || name == nullptr) return false;
    const bool same = title == name;
    XFree(name);
    return same;
}

// Calls `visit` for every window below `w` (depth first, bottom to top) with the child of the
// root it lies in; stops when `visit` returns true.
bool Walk(Display* d, Window w, Window top, const std::function<bool(Window, Window)>& visit)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &n)) return false;
    bool stop = false;
    for (unsigned int i = 0; i < n && !stop; ++i) {
        const Window t = top == 0 ? children[i] : top;
        stop = visit(children[i], t) || Walk(d, children[i], t, visit);
    }
    if (children != nullptr) XFree(children);
    return stop;
}

// The client window titled `title` and the child of the root that holds it (its window
// manager's frame, or itself); 0 when there is none.
Window FindClient(Display* d, const std::string& title, Window* top = nullptr)
{
    Window found = 0;
    Walk(d, DefaultRootWindow(d), 0, [&](Window w, Window t) {
        if (!TitleIs(d, w, title)) return false;
        found = w;
        if (top != nullptr) *top = t;
        return true;
    });
    return found;
}

long CardinalProperty(Display* d, Window w, const char* name, Atom type)
{
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long value = -1;
    if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 2, False, type, &actual, &format, &count, &after,
                           &data) == Success &&
        data != nullptr && count >= 1 && format == 32)
        value = static_cast<long>(reinterpret_cast<unsigned long*>(data)[0]);
    if (data != nullptr) XFree(data);
    return value;
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// True when some client selects SubstructureRedirect on the root: a window manager runs.
bool ScreenManaged()
{
    Connection c;
    if (c.get() == nullptr) return false;
    g_xError = false;
    XSelectInput(c.get(), DefaultRootWindow(c.get()), SubstructureRedirectMask);
    XSync(c.get(), False);
    const bool managed = g_xError;
    if (!managed) {
        XSelectInput(c.get(), DefaultRootWindow(c.get()), NoEventMask);
        XSync(c.get(), False);
    }
    return managed;
}

} // namespace

WindowManager::WindowManager()
{
    // No title bars and no border, windows where they ask to be, minimising by unmapping: the
    // client window keeps the place the program gave it. The core font "fixed" is the one a
    // bare X server has.
    const std::string config = RootDir() + "/twmrc";
    std::ofstream(config) << "NoTitle\nRandomPlacement\nUsePPosition \"on\"\nBorderWidth 0\nIconifyByUnmapping\n"
                             "NoGrabServer\nTitleFont \"fixed\"\nResizeFont \"fixed\"\nMenuFont \"fixed\"\n"
                             "IconFont \"fixed\"\nIconManagerFont \"fixed\"\n";
    pid_ = fork();
    if (pid_ == 0) {
        setenv("LC_ALL", "C", 1);
        execl(QR7_TWM_PROGRAM, "twm", "-f", config.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    ok_ = pid_ > 0 && WaitUntil([] { return ScreenManaged(); }, 10000);
}

WindowManager::~WindowManager()
{
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 500; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
}

StandInTray::StandInTray()
{
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return;
    display_ = d;
    window_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    const Atom selection = XInternAtom(d, "_NET_SYSTEM_TRAY_S0", False);
    XSetSelectionOwner(d, selection, window_, CurrentTime);
    XSync(d, False);
    ok_ = XGetSelectionOwner(d, selection) == window_;
}

StandInTray::~StandInTray()
{
    auto* d = static_cast<Display*>(display_);
    if (d == nullptr) return;
    XDestroyWindow(d, window_);
    XCloseDisplay(d);
}

long WindowManagerState(const std::string& title)
{
    Connection c;
    if (c.get() == nullptr) return -1;
    const Window w = FindClient(c.get(), title);
    if (w == 0) return -1;
    const Atom wmState = XInternAtom(c.get(), "WM_STATE", False);
    const long state = CardinalProperty(c.get(), w, "WM_STATE", wmState);
    return state < 0 ? 0 : state;
}

bool WindowViewable(const std::string& title)
{
    Connection c;
    if (c.get() == nullptr) return false;
    const Window w = FindClient(c.get(), title);
    XWindowAttributes a;
    return w != 0 && XGetWindowAttributes(c.get(), w, &a) && a.map_state == IsViewable;
}

bool StackedAbove(const std::string& above, const std::string& below)
{
    Connection c;
    if (c.get() == nullptr) return false;
    Window topAbove = 0, topBelow = 0;
    if (FindClient(c.get(), above, &topAbove) == 0 || FindClient(c.get(), below, &topBelow) == 0) return false;
    // The root's children come bottom to top.
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(c.get(), DefaultRootWindow(c.get()), &root, &parent, &children, &n)) return false;
    int indexAbove = -1, indexBelow = -1;
    for (unsigned int i = 0; i < n; ++i) {
        if (children[i] == topAbove) indexAbove = static_cast<int>(i);
        if (children[i] == topBelow) indexBelow = static_cast<int>(i);
    }
    if (children != nullptr) XFree(children);
    return indexAbove >= 0 && indexBelow >= 0 && indexAbove > indexBelow;
}

bool MinimiseThroughWindowManager(const std::string& title)
{
    Connection c;
    if (c.get() == nullptr) return false;
    const Window w = FindClient(c.get(), title);
    if (w == 0) return false;
    const bool sent = XIconifyWindow(c.get(), w, DefaultScreen(c.get())) != 0;
    XSync(c.get(), False);
    return sent;
}

long WindowProcessId(const std::string& title)
{
    Connection c;
    if (c.get() == nullptr) return -1;
    const Window w = FindClient(c.get(), title);
    if (w == 0) return -1;
    return CardinalProperty(c.get(), w, "_NET_WM_PID", XA_CARDINAL);
}

std::string WindowClassName(const std::string& title)
{
    Connection c;
    if (c.get() == nullptr) return {};
    const Window w = FindClient(c.get(), title);
    XClassHint hint{};
    if (w == 0 || !XGetClassHint(c.get(), w, &hint)) return {};
    std::string name = hint.res_name != nullptr ? hint.res_name : "";
    if (hint.res_name != nullptr) XFree(hint.res_name);
    if (hint.res_class != nullptr) XFree(hint.res_class);
    return name;
}

} // namespace qr7gui_test
