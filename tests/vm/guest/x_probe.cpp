// qr7-x-probe: the X server's view in the VM tests. Waits for the display ($DISPLAY) to take
// clients, prints the screen's size, and follows the pointer: a case names the pixel a touch
// must move the pointer to, and the probe waits until the pointer rests within the tolerance of
// it; ends with "xprobe: PASS" and status 0, or "xprobe: FAIL ..." and 1.
//
//   --ms N               wait at most N ms in all (default 20000)
//   --screen             only print "screen W H" once the display takes clients
//   --pointer X,Y        the pointer comes to rest within the tolerance of pixel (X, Y)
//   --tolerance F        a fraction of the screen's width and height (default 0.005)
#include <X11/Xlib.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

long msSince(Clock::time_point t0)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
}

// Drops the connection's error handler's default of ending the program on a lost server.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

} // namespace

int main(int argc, char** argv)
{
    long limitMs = 20000;
    bool screenOnly = false;
    bool wantPointer = false;
    double wantX = 0, wantY = 0, tolerance = 0.005;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--screen") {
            screenOnly = true;
        } else if (a == "--ms" && v != nullptr) {
            limitMs = std::atol(v);
            ++i;
        } else if (a == "--pointer" && v != nullptr && std::sscanf(v, "%lf,%lf", &wantX, &wantY) == 2) {
            wantPointer = true;
            ++i;
        } else if (a == "--tolerance" && v != nullptr) {
            tolerance = std::atof(v);
            ++i;
        } else {
            std::fprintf(stderr, "xprobe: bad option %s\n", a.c_str());
            return 2;
        }
    }

    const auto t0 = Clock::now();
    Display* display = nullptr;
    while ((display = XOpenDisplay(nullptr)) == nullptr) {
        if (msSince(t0) > limitMs) {
            std::printf("xprobe: FAIL no display %s within %ld ms\n", std::getenv("DISPLAY"), limitMs);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    XSetErrorHandler(ignoreErrors);
    const int screen = DefaultScreen(display);
    const int width = DisplayWidth(display, screen);
    const int height = DisplayHeight(display, screen);
    std::printf("xprobe: screen %d %d after %ld ms\n", width, height, msSince(t0));
    std::fflush(stdout);
    if (screenOnly || !wantPointer) {
        XCloseDisplay(display);
        return 0;
    }

    const double allowedX = tolerance * width, allowedY = tolerance * height;
    const Window root = RootWindow(display, screen);
    int lastX = -1, lastY = -1;
    long restingSince = -1;
    bool pass = false;
    while (msSince(t0) <= limitMs) {
        Window r, child;
        int x = 0, y = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        if (!XQueryPointer(display, root, &r, &child, &x, &y, &wx, &wy, &mask)) break;
        if (x != lastX || y != lastY) {
            std::printf("xprobe: pointer %d %d at %ld ms\n", x, y, msSince(t0));
            std::fflush(stdout);
            lastX = x;
            lastY = y;
            restingSince = msSince(t0);
        }
        // At the place and resting there for a moment (not just passing through).
        if (std::fabs(x - wantX) <= allowedX && std::fabs(y - wantY) <= allowedY && msSince(t0) - restingSince >= 300) {
            pass = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (pass) {
        std::printf("xprobe: PASS pointer at %d %d, within %.1f x %.1f px of %.0f %.0f\n", lastX, lastY, allowedX,
                    allowedY, wantX, wantY);
    } else {
        std::printf("xprobe: FAIL the pointer rests at %d %d, not within %.1f x %.1f px of %.0f %.0f\n", lastX, lastY,
                    allowedX, allowedY, wantX, wantY);
    }
    XCloseDisplay(display);
    return pass ? 0 : 1;
}
