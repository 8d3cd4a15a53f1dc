// The clocks and the primary display.
#include "platform_test_util.h"

#include <qr7platform/clock.h>
#include <qr7platform/display.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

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
        // Each failure in here leaves display_ empty, which the test takes as a reason to skip.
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
            // Reached only if exec fails. _exit leaves at once, so the copied test program does
            // not go on running in the child.
            _exit(127);
        }
        // The parent must give up its own write end. Otherwise a server that dies early would not
        // end the stream, and the poll would sit out its 10 seconds.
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
        // This check matters: without a child pid_ is -1, and kill(-1) would signal every process
        // the user may signal.
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        // Asks politely first and gives it 5 seconds. Both paths collect the exit status, so no
        // zombie is left.
        if (!qr7test::waitUntil([&] { return waitpid(pid_, nullptr, WNOHANG) == pid_; }, 5000)) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& display() const { return display_; }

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

} // namespace
