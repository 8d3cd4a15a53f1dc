// Real processes: the headless controller on the simulated board ended by SIGTERM, a second
// instance, the command line; and qr7-replay replaying a recording it made to the same outputs.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <qr7platform/local_pipe.h>
#include <qr7platform/shared_memory.h>

#include "ChildProcess.h"
#include "IdentityCalibration.h"
#include "MutexScribbler.h"
#include "TempDir.h"
#include "wire/TouchWire.h"

namespace {

// One finger held at (0.6, 0.4) from 2 s for longer than any test runs (tests/support).
const std::string kHeldFinger = std::string("sim:") + QR7_HELD_FINGER;

void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path);
    out << text;
}

using qr7test::readFile;
using qr7test::Spawn;

class ControllerProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteFile(work_.file("QR7-64W.INI"), qr7test::kIdentityOnThePipe);
    }

    std::vector<std::string> Controller(const std::string& board) const
    {
        return {QR7_64W_PATH, "--headless", "--board", board, "--settings", work_.file("QR7-64W.INI")};
    }

    qr7test::TempDir work_;
};

// Connects to the controller's pipe, waiting at most `ms` for it to be served.
std::unique_ptr<qr7::PipeConnection> ConnectWithin(const std::string& name, int ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto c = qr7::pipeConnect(name)) return c;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return nullptr;
}

// Reads whole messages until one satisfies `done`, at most `ms`.
template <typename Done>
bool ReadUntil(qr7::PipeConnection& c, int ms, Done done, qr7out::PipeMessage* last = nullptr)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    uint8_t buf[qr7out::kPipeMessageSize];
    std::size_t got = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        const ssize_t n = c.readSomeFor(buf + got, sizeof buf - got, 100);
        if (n == 0) return false;  // closed
        if (n < 0) continue;
        got += static_cast<std::size_t>(n);
        if (got < sizeof buf) continue;
        got = 0;
        const qr7out::PipeMessage m = qr7out::decodePipeMessage(buf);
        if (last) *last = m;
        if (done(m)) return true;
    }
    return false;
}

TEST_F(ControllerProcessTest, SigtermLeavesTheClosingMarkerInTheBlockAndOnThePipe)
{
    const std::string before = readFile(work_.file("QR7-64W.INI"));
    auto child = Spawn(Controller(kHeldFinger), work_.file("out.txt"), work_.file("err.txt"));
    ASSERT_TRUE(child->started());
    auto client = ConnectWithin("TouchPipe", 15000);
    ASSERT_TRUE(client) << readFile(work_.file("err.txt"));
    // Hold the block open so that it outlives the controller.
    auto block = qr7::SharedMemory::open("mymemory", 32);
    ASSERT_TRUE(block);
    // The held finger (0.6, 0.4 from 2 s on, never lifted while the test runs) arrives on the
    // pipe, however late the test connects.
    qr7out::PipeMessage m{};
    ASSERT_TRUE(ReadUntil(*client, 15000, [](const qr7out::PipeMessage& x) {
        return x.finger == 1 && x.status == qr7out::kStatusDown;
    }, &m));
    EXPECT_NEAR(m.x / 65535.0f, 0.6f, 0.02f);
    EXPECT_NEAR(m.y / 65535.0f, 0.4f, 0.02f);

    ASSERT_EQ(kill(child->pid(), SIGTERM), 0);
    EXPECT_TRUE(ReadUntil(*client, 10000, [](const qr7out::PipeMessage& x) {
        return x.status == qr7out::kStatusClosed;
    }));
    EXPECT_EQ(child->wait(10000), 0) << readFile(work_.file("err.txt"));
    const qr7out::FingerRecord f1 = qr7out::decodeFingerRecord(static_cast<const uint8_t*>(block->data()));
    EXPECT_TRUE(qr7out::isClosingMarker(f1));
    // Ended as the tray's Exit: the settings file was not written.
    EXPECT_EQ(readFile(work_.file("QR7-64W.INI")), before);
}

// Waits at most `ms` for `done()`, looking every 20 ms.
template <typename Done>
bool WaitUntil(int ms, Done done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The real link on the simulated board, which is pulled out and put back: "Plugin USB", then the
// board is found again, the reconnect check runs and touches resume on the pipe. The finger
// (down from 2 s, after the first second's baseline) stays at x = 0.3 until well before the
// unplug and is at x = 0.7 from the re-plug on, so where a touch lies says on which side of the
// re-plug it was made, however late the test reads it (a busy machine may hold the test back
// for seconds). The plug events are 6.5 s and 9 s into the board's time, which leaves the test
// that long to connect; every wait is on a condition.
TEST_F(ControllerProcessTest, UnplugAndReplugThroughTheLink)
{
    WriteFile(work_.file("held.txt"), "2000 1 0.3 0.5\n6000 1 0.3 0.5\n9000 1 0.7 0.5\n120000 1 0.7 0.5\n");
    auto child = Spawn(Controller("sim:" + work_.file("held.txt") + ",unplug=6500,replug=9000"),
                       work_.file("out.txt"), work_.file("err.txt"));
    ASSERT_TRUE(child->started());
    auto client = ConnectWithin("TouchPipe", 15000);
    ASSERT_TRUE(client) << readFile(work_.file("err.txt"));
    auto count = [&](const std::string& what) {
        const std::string err = readFile(work_.file("err.txt"));
        int n = 0;
        for (std::size_t at = err.find(what); at != std::string::npos; at = err.find(what, at + 1)) ++n;
        return n;
    };
    auto downAt = [](float lo, float hi) {
        return [lo, hi](const qr7out::PipeMessage& m) {
            const float x = m.x / 65535.0f;
            return m.finger == 1 && m.status == qr7out::kStatusDown && x > lo && x < hi;
        };
    };
    qr7out::PipeMessage before{}, after{};
    ASSERT_TRUE(ReadUntil(*client, 60000, downAt(0.25f, 0.35f), &before))
        << "no touch before the unplug\n" << readFile(work_.file("err.txt"));
    ASSERT_TRUE(ReadUntil(*client, 60000, downAt(0.65f, 0.75f), &after))
        << "no touch after the re-plug\n" << readFile(work_.file("err.txt"));
    EXPECT_GT(after.count, before.count);
    // The board was given up and found again (the second line may follow the touch).
    EXPECT_TRUE(WaitUntil(10000, [&] { return count("Plugin USB") >= 1 && count("board connected") >= 2; }))
        << readFile(work_.file("err.txt"));
    const std::string err = readFile(work_.file("err.txt"));
    EXPECT_LT(err.find("board connected"), err.find("Plugin USB"));
    EXPECT_LT(err.find("Plugin USB"), err.rfind("board connected"));
    kill(child->pid(), SIGTERM);
    EXPECT_EQ(child->wait(10000), 0);
}

// Another process of the user writes nonsense over the lock object "mymutex" while the
// controller runs: first its lock words, then its kind. The controller neither ends nor stalls:
// touches go on reaching the pipe, it says once that it refuses the object, and it ends
// normally, leaving the closing marker in the block.
TEST_F(ControllerProcessTest, NonsenseInTheLockObjectNeitherEndsNorHoldsTheController)
{
    // The finger stays down for the whole test: every round below reads new "down" messages.
    auto child = Spawn(Controller(kHeldFinger), work_.file("out.txt"), work_.file("err.txt"));
    ASSERT_TRUE(child->started());
    auto client = ConnectWithin("TouchPipe", 15000);
    ASSERT_TRUE(client) << readFile(work_.file("err.txt"));
    auto block = qr7::SharedMemory::open("mymemory", 32);
    ASSERT_TRUE(block);
    auto down = [](const qr7out::PipeMessage& x) { return x.finger == 1 && x.status == qr7out::kStatusDown; };
    qr7out::PipeMessage m{};
    ASSERT_TRUE(ReadUntil(*client, 15000, down, &m)) << readFile(work_.file("err.txt"));

    qr7test::MutexScribbler scribbler("mymutex");
    ASSERT_TRUE(scribbler.ok());
    for (int round = 0; round < 20; ++round) {
        scribbler.lockWords();
        const int32_t seen = m.count;
        ASSERT_TRUE(ReadUntil(*client, 15000, [&](const qr7out::PipeMessage& x) { return down(x) && x.count > seen; }, &m))
            << "round " << round << "\n" << readFile(work_.file("err.txt"));
    }
    scribbler.foreignKind();
    const int32_t seen = m.count;
    ASSERT_TRUE(ReadUntil(*client, 15000, [&](const qr7out::PipeMessage& x) { return down(x) && x.count > seen + 50; }, &m))
        << readFile(work_.file("err.txt"));
    const std::string err = readFile(work_.file("err.txt"));
    const std::string refusal = "named mutex 'mymutex' was overwritten by another process; refusing to use it";
    ASSERT_NE(err.find(refusal), std::string::npos) << err;
    EXPECT_EQ(err.find(refusal), err.rfind(refusal)) << "said once";

    ASSERT_EQ(kill(child->pid(), SIGTERM), 0);
    EXPECT_EQ(child->wait(10000), 0) << readFile(work_.file("err.txt"));
    EXPECT_TRUE(qr7out::isClosingMarker(qr7out::decodeFingerRecord(static_cast<const uint8_t*>(block->data()))));
}

// A second start ends silently with status 0. It asked the running controller for its window:
// this one has none (headless) and says so on its standard error, and runs on.
TEST_F(ControllerProcessTest, ASecondInstanceEndsSilently)
{
    auto first = Spawn(Controller("sim"), work_.file("out1.txt"), work_.file("err1.txt"));
    // The first holds the lock once it is up; it answers on the pipe.
    auto client = ConnectWithin("TouchPipe", 15000);
    ASSERT_TRUE(client);
    auto second = Spawn(Controller("sim"), work_.file("out2.txt"), work_.file("err2.txt"));
    EXPECT_EQ(second->wait(10000), 0);
    EXPECT_EQ(readFile(work_.file("err2.txt")), "");
    EXPECT_EQ(readFile(work_.file("out2.txt")), "");
    const std::string asked = "another start asked for the window: this controller runs without one";
    EXPECT_TRUE(WaitUntil(10000, [&] { return readFile(work_.file("err1.txt")).find(asked) != std::string::npos; }))
        << readFile(work_.file("err1.txt"));
    EXPECT_EQ(kill(first->pid(), 0), 0) << "the first runs on";
    kill(first->pid(), SIGINT);
    EXPECT_EQ(first->wait(10000), 0);
}

#ifdef QR7_WINDOW_FRONT_END_BUILT
// Started for its window in a Wayland session without XWayland (WAYLAND_DISPLAY, no DISPLAY),
// the controller says once that its window needs XWayland and how to get it, then runs without
// a window; no other line speaks of a window, not even while a calibration runs (the board has
// none stored, so one starts by itself).
TEST_F(ControllerProcessTest, AWaylandSessionWithoutXWaylandIsToldWhyThereIsNoWindow)
{
    WriteFile(work_.file("QR7-64W.INI"), "Win7Touch=0\n");
    const std::string err = work_.file("err.txt");
    const std::string settings = work_.file("QR7-64W.INI");
    qr7test::ChildProcess child([&]() -> int {
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int o = ::open("/dev/null", O_WRONLY);
        if (e < 0 || o < 0) return 97;
        dup2(o, 1);
        dup2(e, 2);
        setenv("WAYLAND_DISPLAY", "wayland-qr7test", 1);
        unsetenv("DISPLAY");
        execl(QR7_64W_PATH, QR7_64W_PATH, "--board", "sim", "--settings", settings.c_str(), "--exit-after", "3500",
              static_cast<char*>(nullptr));
        return 96;
    });
    ASSERT_TRUE(child.started());
    EXPECT_EQ(child.wait(30000), 0) << readFile(err);
    std::istringstream lines(readFile(err));
    int notices = 0;
    bool calibrating = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("WAYLAND_DISPLAY=wayland-qr7test") != std::string::npos) {
            ++notices;
            EXPECT_NE(line.find("XWayland"), std::string::npos) << line;
            continue;
        }
        if (line.find("calibration") != std::string::npos) calibrating = true;
        EXPECT_EQ(line.find("window"), std::string::npos) << line;
    }
    EXPECT_EQ(notices, 1) << readFile(err);
    EXPECT_TRUE(calibrating) << readFile(err);
}
#endif

TEST_F(ControllerProcessTest, CommandLine)
{
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* outContains;
        const char* errContains;
    };
    const Case cases[] = {
        {{"--help"}, 0, "--board", ""},
        {{"--headless", "--bogus"}, 2, "", "unknown option '--bogus'"},
        {{"--headless", "--board", "usb"}, 2, "", "--board takes hid, sim or sim:SCENARIO"},
        {{"--headless", "--board", "sim:nosuchscenario"}, 2, "", "nosuchscenario"},
        {{"--headless", "--exit-after", "soon"}, 2, "", "--exit-after needs milliseconds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        std::vector<std::string> argv = {QR7_64W_PATH};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto child = Spawn(argv, work_.file("o.txt"), work_.file("e.txt"));
        EXPECT_EQ(child->wait(10000), c.status);
        EXPECT_NE(readFile(work_.file("o.txt")).find(c.outContains), std::string::npos);
        EXPECT_NE(readFile(work_.file("e.txt")).find(c.errContains), std::string::npos) << readFile(work_.file("e.txt"));
    }
}

// The output lines of a qr7-replay run.
std::vector<std::string> OutputLines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (line.find("\"event\":\"output\"") != std::string::npos) lines.push_back(line);
    return lines;
}

TEST(ReplayProcessTest, ARecordingReplaysToTheSameOutputs)
{
    qr7test::TempDir work;
    WriteFile(work.file("s.ini"), qr7test::kIdentityOnThePipe);
    struct Case {
        const char* scenario;
    };
    for (const Case c : {Case{"sim:drag"}, Case{"sim:pinch,seed=3"}}) {
        SCOPED_TRACE(c.scenario);
        auto live = Spawn({QR7_REPLAY_PATH, "--scenario", c.scenario, "--settings", work.file("s.ini"), "--record",
                           work.file("r.log")},
                          work.file("live.jsonl"), work.file("e1.txt"));
        ASSERT_EQ(live->wait(60000), 0) << readFile(work.file("e1.txt"));
        auto replay = Spawn({QR7_REPLAY_PATH, "--recording", work.file("r.log"), "--settings", work.file("s.ini")},
                            work.file("replay.jsonl"), work.file("e2.txt"));
        ASSERT_EQ(replay->wait(60000), 0) << readFile(work.file("e2.txt"));
        const std::vector<std::string> a = OutputLines(work.file("live.jsonl"));
        const std::vector<std::string> b = OutputLines(work.file("replay.jsonl"));
        ASSERT_GT(a.size(), 300u);
        ASSERT_GE(b.size(), a.size());
        std::size_t touches = 0;
        for (std::size_t i = 0; i < a.size(); ++i) {
            ASSERT_EQ(a[i], b[i]) << "output " << i;
            touches += a[i].find("\"present\":true") != std::string::npos;
        }
        EXPECT_GT(touches, 100u);
    }
}

// What each kind of run prints: the device road with its report bytes without a settings file,
// the dispatched frames on request, the simulator's truth, the refresh's status; bad input
// refused.
TEST(ReplayProcessTest, LinesOfEachKind)
{
    qr7test::TempDir work;
    WriteFile(work.file("s.ini"), qr7test::kIdentityOnThePipe);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::vector<const char*> present;
        std::vector<const char*> absent;
    };
    const Case cases[] = {
        {{"--scenario", "sim:hold", "--ms", "3000", "--frames"},
         0,
         {"\"event\":\"frame\",\"t\":1000,\"type\":1,", "\"road\":\"device\"", "\"report\":\"", "\"event\":\"truth\"",
          "\"event\":\"board\"", "\"event\":\"status\",\"t\":2000"},
         {"\"road\":\"pipe\""}},
        {{"--scenario", "hold", "--ms", "3000", "--no-board", "--settings", work.file("s.ini")},
         0,
         {"\"road\":\"pipe\"", "\"present\":true", "\"calibrated\":true"},
         {"\"event\":\"board\"", "\"event\":\"frame\""}},
        {{"--recording", work.file("missing.log")}, 2, {}, {}},
        {{"--scenario", "sim:nosuch"}, 2, {}, {}},
        {{"--scenario", "hold", "--recording", "x"}, 2, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        std::vector<std::string> argv = {QR7_REPLAY_PATH};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto run = Spawn(argv, work.file("o.jsonl"), work.file("e.txt"));
        ASSERT_EQ(run->wait(60000), c.status) << readFile(work.file("e.txt"));
        const std::string out = readFile(work.file("o.jsonl"));
        for (const char* p : c.present) EXPECT_NE(out.find(p), std::string::npos) << p;
        for (const char* a : c.absent) EXPECT_EQ(out.find(a), std::string::npos) << a;
    }
}

} // namespace
