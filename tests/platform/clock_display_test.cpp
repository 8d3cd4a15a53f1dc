// The clocks, the desktop's monitors and the touch screen's mapping.
#include "platform_test_util.h"

#include <qr7platform/clock.h>
#include <qr7platform/display.h>

#include <gtest/gtest.h>

#include <csignal>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

// Last: Xlib's macros would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xrandr.h>

namespace {

constexpr int64_t kDay = 24LL * 3600 * 1000;

TEST(VirtualClock, TickMovesOnlyWhenToldAndWrapsAt32Bits)
{
    qr7::VirtualClock clock(0xFFFFFF00u);
    EXPECT_EQ(clock.tickMs(), 0xFFFFFF00u);
    EXPECT_EQ(clock.tickMs(), 0xFFFFFF00u);
    clock.advance(0x80);
    EXPECT_EQ(clock.tickMs(), 0xFFFFFF80u);
    // Sleeping on the virtual clock moves the time at once. 0xFFFFFF80 + 0x100 passes 32 bits and
    // leaves 0x80. The unsigned difference from the start is still right: 0x80 before the wrap
    // phase plus 0x100 slept gives 0x180.
    clock.sleepMs(0x100);
    EXPECT_EQ(clock.tickMs(), 0x80u);
    // Elapsed time across the wrap, as callers compute it.
    EXPECT_EQ(static_cast<uint32_t>(clock.tickMs() - 0xFFFFFF00u), 0x180u);
}

struct TimeOfDayCase {
    const char* label;
    uint32_t startTick;
    int64_t startOfDay;
    uint32_t advance;
    int64_t expected;
};

// GoogleTest picks this up to name the case in its output; otherwise it would print the raw bytes
// of the struct.
void PrintTo(const TimeOfDayCase& c, std::ostream* os) { *os << c.label; }

class VirtualTimeOfDay : public ::testing::TestWithParam<TimeOfDayCase> {};

// The time of day is the start plus the advance, taken modulo one day. PastMidnight starts 1000 ms
// before midnight and advances 2500, so 1500 is left. SeveralDays advances three whole days and 7
// ms, which still fits in 32 bits, and gives 7.
TEST_P(VirtualTimeOfDay, FollowsTheTickAndWrapsAtMidnight)
{
    const TimeOfDayCase& c = GetParam();
    qr7::VirtualClock clock(c.startTick, c.startOfDay);
    clock.advance(c.advance);
    EXPECT_EQ(clock.msSinceMidnight(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VirtualTimeOfDay,
    ::testing::Values(TimeOfDayCase{"Noon", 1000, 12 * 3600 * 1000, 0, 12 * 3600 * 1000},
                      TimeOfDayCase{"Later", 1000, 12 * 3600 * 1000, 1500, 12 * 3600 * 1000 + 1500},
                      TimeOfDayCase{"LastMs", 0, kDay - 1, 0, kDay - 1},
                      TimeOfDayCase{"PastMidnight", 1000, kDay - 1000, 2500, 1500},
                      TimeOfDayCase{"ExactlyMidnight", 5, kDay - 10, 10, 0},
                      // The tick wraps while the time of day simply goes on.
                      TimeOfDayCase{"AcrossTickWrap", 0xFFFFFF00u, 1000, 0x200, 1000 + 0x200},
                      TimeOfDayCase{"SeveralDays", 0, 0, 3u * 86400000u + 7, 7}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(VirtualClock, SetTimeOfDayKeepsTheTick)
{
    qr7::VirtualClock clock(5000);
    clock.setTimeOfDay(kDay - 50);
    EXPECT_EQ(clock.tickMs(), 5000u);
    EXPECT_EQ(clock.msSinceMidnight(), kDay - 50);
    // 50 ms reach midnight and the other 10 are the new time of day.
    clock.advance(60);
    EXPECT_EQ(clock.msSinceMidnight(), 10);
}

TEST(SystemClock, TimeOfDayInRangeAndSleepMovesTheTick)
{
    qr7::Clock& clock = qr7::systemClock();
    const int64_t ms = clock.msSinceMidnight();
    EXPECT_GE(ms, 0);
    EXPECT_LT(ms, kDay);
    const uint32_t before = clock.tickMs();
    clock.sleepMs(20);
    // Only a lower bound, because a busy machine may sleep longer. The unsigned difference holds
    // even if the tick wraps during the sleep.
    EXPECT_GE(static_cast<uint32_t>(clock.tickMs() - before), 20u);
}

TEST(PrimaryDisplay, WithoutDisplayGivesDefaults)
{
    // Runs in a child so that the changed environment does not reach the other tests.
    qr7test::Child child([] {
        unsetenv("DISPLAY");
        const qr7::DisplayInfo d = qr7::primaryDisplay();
        return !d.present && d.width == 1920 && d.height == 1080 && d.orientation == 0 ? 0 : 1;
    });
    EXPECT_EQ(child.wait(10000), 0);
}

// A private virtual X server (local socket only) of a known size, stopped with the test.
class VirtualXServer {
public:
    VirtualXServer(int width, int height)
    {
        if (access("/usr/bin/Xvfb", X_OK) != 0) return;
        int fds[2];
        if (pipe(fds) != 0) return;
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        const std::string fdText = std::to_string(fds[1]);
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            const int devnull = open("/dev/null", O_RDWR);
            dup2(devnull, 1);
            dup2(devnull, 2);
            execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fdText.c_str(), "-nolisten", "tcp", "-screen", "0",
                  screen.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // The server writes its display number once it accepts connections.
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        while (pid_ > 0 && poll(&p, 1, 10000) > 0) {
            char c;
            if (read(fds[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        close(fds[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    ~VirtualXServer()
    {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        if (!qr7test::waitUntil([&] { return waitpid(pid_, nullptr, WNOHANG) == pid_; }, 5000)) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& display() const { return display_; }
    // Ends the server at once, as a crashed or stopped desktop would.
    void kill9()
    {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    std::string display_;
};

TEST(PrimaryDisplay, ReadsSizeOfTheRunningDisplay)
{
    VirtualXServer server(800, 600);
    if (server.display().empty()) GTEST_SKIP() << "no virtual X server available";
    qr7test::Child child([&] {
        setenv("DISPLAY", server.display().c_str(), 1);
        const qr7::DisplayInfo d = qr7::primaryDisplay();
        return d.present && d.width == 800 && d.height == 600 && d.orientation == 0 ? 0 : 1;
    });
    EXPECT_EQ(child.wait(10000), 0);
}

// Defines RandR monitors on the server as a desktop does (xrandr --setmonitor): the first
// takes the server's one output, the others have none. The monitors last as long as the
// connection (the virtual server resets when its last client leaves).
struct WantedMonitor {
    const char* name;
    int x, y, w, h, wMm, hMm;
    bool primary;
};

class MonitorLayout {
public:
    MonitorLayout(const std::string& display, std::initializer_list<WantedMonitor> monitors);
    ~MonitorLayout()
    {
        if (display_ != nullptr) XCloseDisplay(display_);
    }
    bool ok() const { return display_ != nullptr; }

private:
    Display* display_ = nullptr;
};

MonitorLayout::MonitorLayout(const std::string& display, std::initializer_list<WantedMonitor> monitors)
{
    Display* d = XOpenDisplay(display.c_str());
    if (d == nullptr) return;
    const Window root = DefaultRootWindow(d);
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(d, root);
    bool first = true;
    for (const WantedMonitor& s : monitors) {
        XRRMonitorInfo* m = XRRAllocateMonitor(d, first && resources != nullptr && resources->noutput > 0 ? 1 : 0);
        m->name = XInternAtom(d, s.name, False);
        m->primary = s.primary;
        m->x = s.x;
        m->y = s.y;
        m->width = s.w;
        m->height = s.h;
        m->mwidth = s.wMm;
        m->mheight = s.hMm;
        if (m->noutput == 1) m->outputs[0] = resources->outputs[0];
        XRRSetMonitor(d, root, m);
        XFree(m);
        first = false;
    }
    if (resources != nullptr) XRRFreeScreenResources(resources);
    XSync(d, False);
    display_ = d;
}

TEST(DisplayLayout, TwoMonitorsSideBySideWithTheirPlacesSizesAndPrimary)
{
    VirtualXServer server(3000, 1024);
    if (server.display().empty()) GTEST_SKIP() << "no virtual X server available";
    MonitorLayout layout(server.display(), {{"LEFT", 0, 0, 1280, 1024, 338, 270, false},
                                            {"RIGHT", 1280, 0, 1720, 960, 527, 296, true}});
    ASSERT_TRUE(layout.ok());
    qr7test::Child child([&] {
        setenv("DISPLAY", server.display().c_str(), 1);
        const qr7::DisplayLayout l = qr7::displayLayout();
        if (!l.present || l.width != 3000 || l.height != 1024 || l.monitors.size() != 2) return 1;
        const qr7::DisplayInfo primary = qr7::primaryDisplay();
        const qr7::DisplayInfo left = qr7::touchMonitor("LEFT");
        const qr7::DisplayInfo wrong = qr7::touchMonitor("HDMI-9");
        if (primary.name != "RIGHT" || primary.x != 1280 || primary.y != 0 || primary.width != 1720 ||
            primary.height != 960 || primary.widthMm != 527 || primary.heightMm != 296 || primary.nameMissing)
            return 2;
        if (left.name != "LEFT" || left.x != 0 || left.width != 1280 || left.height != 1024 || left.widthMm != 338 ||
            left.desktopWidth != 3000 || left.desktopHeight != 1024)
            return 3;
        if (!wrong.nameMissing || wrong.name != "RIGHT") return 4;
        return 0;
    });
    EXPECT_EQ(child.wait(10000), 0);
}

TEST(TouchScreenMapping, WithoutADisplayNothingToMapOn)
{
    qr7test::Child child([] {
        unsetenv("DISPLAY");
        auto mapping = qr7::openTouchScreenMapping(0x25C8, 0x0001);
        const qr7::TouchScreenMapping::Result r = mapping->update(qr7::primaryDisplay());
        return !r.available && r.mapped.empty() ? 0 : 1;
    });
    EXPECT_EQ(child.wait(10000), 0);
}

int openFileCount()
{
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

// The controller asks for the layout once a second: the source answers from what it read
// until RandR tells of a change, and then reads the change.
TEST(DisplayLayoutSource, FollowsMonitorsThatADesktopDefinesAndRemoves)
{
    VirtualXServer server(3000, 1024);
    if (server.display().empty()) GTEST_SKIP() << "no virtual X server available";
    qr7test::Child child([&] {
        setenv("DISPLAY", server.display().c_str(), 1);
        auto source = qr7::openDisplayLayoutSource();
        qr7::DisplayLayout l = source->layout();
        if (!l.present || l.width != 3000 || l.monitors.size() != 1 || l.monitors[0].width != 3000) return 1;
        if (source->layout().monitors.size() != 1) return 2;
        {
            MonitorLayout two(server.display(), {{"LEFT", 0, 0, 1280, 1024, 338, 270, false},
                                                 {"RIGHT", 1280, 0, 1720, 960, 527, 296, true}});
            if (!two.ok()) return 3;
            if (!qr7test::waitUntil([&] { return source->layout().monitors.size() == 2; }, 5000)) return 4;
            const qr7::DisplayInfo right = qr7::chooseMonitor(source->layout(), "RIGHT");
            if (right.nameMissing || right.x != 1280 || right.width != 1720 || right.widthMm != 527) return 5;
            Display* x = XOpenDisplay(nullptr);
            if (x == nullptr) return 6;
            XRRDeleteMonitor(x, DefaultRootWindow(x), XInternAtom(x, "LEFT", False));
            XCloseDisplay(x);
            // LEFT goes (the server's output it held shows as a monitor of its own again).
            if (!qr7test::waitUntil([&] { return qr7::chooseMonitor(source->layout(), "LEFT").nameMissing; }, 5000))
                return 7;
            if (qr7::chooseMonitor(source->layout(), "RIGHT").nameMissing) return 8;
        }
        return 0;
    });
    EXPECT_EQ(child.wait(15000), 0);
}

// A server that goes away while the controller runs leaves it running (Xlib would end the
// process): the layout is "no display", nothing is mapped, the broken connections are closed
// (no descriptor left behind, however often it happens), and a new server is found again. The
// new server has XInput 2 but no device of ours: nothing to map.
TEST(TouchScreenMapping, ServersThatGoAwayAreLetGoAndANewOneIsFound)
{
    std::unique_ptr<VirtualXServer> server = std::make_unique<VirtualXServer>(1280, 800);
    if (server->display().empty()) GTEST_SKIP() << "no virtual X server available";
    int go[2], ready[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(ready), 0);
    qr7test::Child child([&] {
        close(go[1]);
        close(ready[0]);
        const int before = openFileCount();
        auto mapping = qr7::openTouchScreenMapping(0x25C8, 0x0001);
        auto source = qr7::openDisplayLayoutSource();
        for (int round = 0; round < 3; ++round) {
            // The parent names the server of this round.
            char name[32] = {};
            if (read(go[0], name, sizeof name - 1) <= 0) return 10;
            setenv("DISPLAY", name, 1);
            const qr7::DisplayLayout layout = source->layout();
            if (!layout.present || layout.width != 1280) return 11;
            const qr7::DisplayInfo monitor = qr7::chooseMonitor(layout, "");
            qr7::TouchScreenMapping::Result r = mapping->update(monitor);
            if (!r.available || !r.mapped.empty()) return 12;
            if (r.matrix != qr7::touchScreenMatrix(monitor)) return 13;
            // Unchanged: no work at all.
            r = mapping->update(monitor);
            if (!r.available || !r.mapped.empty()) return 14;
            // The parent ends the server; then every call returns and says there is nothing.
            char c = 'r';
            if (write(ready[1], &c, 1) != 1 || read(go[0], &c, 1) != 1) return 15;
            for (int i = 0; i < 3; ++i) {
                if (mapping->update(monitor).available) return 16;
                if (source->layout().present) return 17;
            }
            if (openFileCount() != before) return 18;
        }
        return 0;
    });
    close(go[0]);
    close(ready[1]);
    for (int round = 0; round < 3; ++round) {
        if (round > 0) server = std::make_unique<VirtualXServer>(1280, 800);
        ASSERT_FALSE(server->display().empty());
        ASSERT_EQ(write(go[1], server->display().c_str(), server->display().size()), static_cast<ssize_t>(server->display().size()));
        pollfd p{ready[0], POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 10000), 1);
        char c;
        ASSERT_EQ(read(ready[0], &c, 1), 1);
        server->kill9();
        ASSERT_EQ(write(go[1], "g", 1), 1);
    }
    close(go[1]);
    close(ready[0]);
    EXPECT_EQ(child.wait(20000), 0);
}

// The virtual server's own pointer stands in for the touch screen: it gets our ids (as the X
// input driver gives them to the device), and the mapping sets its matrix for the monitor; a
// device that comes (any change of the device hierarchy) is looked at again, nothing else is.
TEST(TouchScreenMapping, SetsTheMatrixOfOurDeviceAndAgainWhenDevicesChange)
{
    VirtualXServer server(1920, 1080);
    if (server.display().empty()) GTEST_SKIP() << "no virtual X server available";
    qr7test::Child child([&] {
        setenv("DISPLAY", server.display().c_str(), 1);
        Display* x = XOpenDisplay(nullptr);  // also keeps the server from resetting
        if (x == nullptr) return 1;
        int count = 0, device = -1;
        XIDeviceInfo* devices = XIQueryDevice(x, XIAllDevices, &count);
        for (int i = 0; i < count; ++i)
            if (devices[i].use == XISlavePointer && std::string(devices[i].name).find("XTEST") == std::string::npos)
                device = devices[i].deviceid;
        XIFreeDeviceInfo(devices);
        if (device < 0) return 2;
        const Atom matrixAtom = XInternAtom(x, "Coordinate Transformation Matrix", False);
        const Atom floatAtom = XInternAtom(x, "FLOAT", False);
        uint32_t ids[2] = {0x25C8, 0x0001};
        XIChangeProperty(x, device, XInternAtom(x, "Device Product ID", False), XA_INTEGER, 32, PropModeReplace,
                         reinterpret_cast<unsigned char*>(ids), 2);
        XSync(x, False);
        auto matrix = [&] {
            std::array<float, 9> m{};
            Atom type;
            int format;
            unsigned long items, after;
            unsigned char* data = nullptr;
            if (XIGetProperty(x, device, matrixAtom, 0, 9, False, floatAtom, &type, &format, &items, &after, &data) ==
                    Success &&
                data != nullptr && items == 9)
                std::memcpy(m.data(), data, sizeof(float) * 9);
            if (data != nullptr) XFree(data);
            return m;
        };

        qr7::DisplayInfo right = qr7::primaryDisplay();
        right.x = 960;
        right.width = 960;
        const std::array<float, 9> wanted = {0.5f, 0, 0.5f, 0, 1, 0, 0, 0, 1};
        auto mapping = qr7::openTouchScreenMapping(0x25C8, 0x0001);
        qr7::TouchScreenMapping::Result r = mapping->update(right);
        if (r.mapped.size() != 1 || r.mapped[0].id != device || r.matrix != wanted) return 3;
        if (matrix() != wanted) return 4;
        if (!mapping->update(right).mapped.empty()) return 5;
        // Someone else changes the matrix: no event of ours, left alone.
        std::array<float, 9> identity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        XIChangeProperty(x, device, matrixAtom, floatAtom, 32, PropModeReplace,
                         reinterpret_cast<unsigned char*>(identity.data()), 9);
        XSync(x, False);
        if (!mapping->update(right).mapped.empty()) return 6;
        // A device comes: everything is looked at again.
        XIAddMasterInfo add{XIAddMaster, const_cast<char*>("qr7 test"), True, True};
        XIChangeHierarchy(x, reinterpret_cast<XIAnyHierarchyChangeInfo*>(&add), 1);
        XSync(x, False);
        const bool again = qr7test::waitUntil([&] { return mapping->update(right).mapped.size() == 1; }, 5000);
        if (!again || matrix() != wanted) return 7;
        XCloseDisplay(x);
        return 0;
    });
    EXPECT_EQ(child.wait(10000), 0);
}

} // namespace
