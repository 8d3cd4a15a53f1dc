// The desktop's layout as the controller asks for it once a second: read through a connection
// opened for each look (displayLayout()), and from a DisplayLayoutSource that keeps its
// connection and reads again only after RandR tells of a change. Each look is one call; the
// server is a private Xvfb (3000 x 1024, two RandR monitors), started by the benchmark.
#include <qr7platform/display.h>

#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace {

class PrivateXServer {
public:
    PrivateXServer()
    {
        int fds[2];
        if (access("/usr/bin/Xvfb", X_OK) != 0 || pipe(fds) != 0) return;
        const std::string fd = std::to_string(fds[1]);
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            if (std::freopen("/dev/null", "w", stderr) == nullptr) _exit(127);
            execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "3000x1024x24",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char c;
        while (poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) return;
        setenv("DISPLAY", (":" + number).c_str(), 1);
        // Two monitors, as a desktop defines them; this connection keeps them (and the server)
        // alive.
        keeper_ = XOpenDisplay(nullptr);
        if (keeper_ == nullptr) return;
        const Window root = DefaultRootWindow(keeper_);
        for (int i = 0; i < 2; ++i) {
            XRRMonitorInfo* m = XRRAllocateMonitor(keeper_, 0);
            m->name = XInternAtom(keeper_, i == 0 ? "LEFT" : "RIGHT", False);
            m->primary = i == 1;
            m->x = i * 1280;
            m->width = i == 0 ? 1280 : 1720;
            m->height = 1024;
            m->mwidth = 338;
            m->mheight = 270;
            XRRSetMonitor(keeper_, root, m);
            XFree(m);
        }
        XSync(keeper_, False);
    }
    ~PrivateXServer()
    {
        if (keeper_ != nullptr) XCloseDisplay(keeper_);
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool ok() const { return keeper_ != nullptr; }

private:
    pid_t pid_ = -1;
    Display* keeper_ = nullptr;
};

PrivateXServer& server()
{
    static PrivateXServer s;
    return s;
}

void BM_LayoutThroughANewConnection(benchmark::State& state)
{
    if (!server().ok()) {
        state.SkipWithError("no virtual X server");
        return;
    }
    for (auto _ : state) {
        const qr7::DisplayLayout layout = qr7::displayLayout();
        benchmark::DoNotOptimize(layout.monitors.size());
    }
}
BENCHMARK(BM_LayoutThroughANewConnection)->Unit(benchmark::kMicrosecond);

void BM_LayoutFromTheKeptSource(benchmark::State& state)
{
    if (!server().ok()) {
        state.SkipWithError("no virtual X server");
        return;
    }
    auto source = qr7::openDisplayLayoutSource();
    benchmark::DoNotOptimize(source->layout().monitors.size());
    for (auto _ : state) {
        const qr7::DisplayLayout layout = source->layout();
        benchmark::DoNotOptimize(layout.monitors.size());
    }
}
BENCHMARK(BM_LayoutFromTheKeptSource)->Unit(benchmark::kMicrosecond);

} // namespace
