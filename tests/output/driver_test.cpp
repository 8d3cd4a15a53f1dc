// The virtual touch device: discovery and the bytes of every report in each variant.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <qr7platform/clock.h>
#include <qr7platform/log.h>

#include "FakeHid.h"
#include "output/WinVirtualDriver.h"

using qr7test::FakeHidBackend;
using qr7test::le16;
using qr7test::Report;

namespace {

struct Finger {
    int32_t status;
    int32_t X;
    int32_t Y;
};
constexpr Finger up(int32_t x = 0, int32_t y = 0) { return {1, x, y}; }
constexpr Finger down(int32_t x, int32_t y) { return {2, x, y}; }

struct Frame {
    Finger f1;
    Finger f2;
};

struct Contact {
    int flags;
    int x;
    int y;
};

struct Expected {
    int afterFrame;  // index of the frame that sent it
    Contact c1;
    Contact c2;
};

struct VariantCase {
    const char* name;
    bool freeze;
    bool single;
    std::vector<Frame> frames;
    std::vector<Expected> reports;
};

void checkFixedBytes(const Report& r)
{
    EXPECT_EQ(r[0], 0x40);
    EXPECT_EQ(r[1], 22);
    EXPECT_EQ(r[2], 1);
    EXPECT_EQ(r[4], 0);  // contact 1 identifier
    EXPECT_EQ(le16(r, 9), 250);
    EXPECT_EQ(le16(r, 11), 250);
    EXPECT_EQ(r[14], 1);  // contact 2 identifier
    EXPECT_EQ(le16(r, 19), 250);
    EXPECT_EQ(le16(r, 21), 250);
    EXPECT_EQ(r[23], 2);
    for (std::size_t i = 24; i < r.size(); ++i) EXPECT_EQ(r[i], 0) << "byte " << i;
}

class output_DriverVariants : public ::testing::TestWithParam<VariantCase> {};

TEST_P(output_DriverVariants, SendsTheseReports)
{
    const VariantCase& c = GetParam();
    FakeHidBackend hid;
    qr7::VirtualClock clock;
    hid.addVirtualTouch("/dev/hidraw7");
    WinVirtualDriver driver(hid, clock);
    ASSERT_TRUE(driver.deviceValid());

    std::vector<int> sentAfter;
    for (std::size_t i = 0; i < c.frames.size(); ++i) {
        FrameRecord frame;
        frame.finger[0] = {int32_t(i + 1), c.frames[i].f1.status, c.frames[i].f1.X, c.frames[i].f1.Y};
        frame.finger[1] = {int32_t(i + 1), c.frames[i].f2.status, c.frames[i].f2.X, c.frames[i].f2.Y};
        frame.finger[1].pointerId = 1;  // two fingers down are two pointers
        const std::size_t before = hid.sent.size();
        driver.write(frame, c.freeze, c.single);
        ASSERT_LE(hid.sent.size(), before + 1) << "frame " << i;
        if (hid.sent.size() > before) sentAfter.push_back(int(i));
    }

    ASSERT_EQ(hid.sent.size(), c.reports.size());
    for (std::size_t k = 0; k < c.reports.size(); ++k) {
        SCOPED_TRACE("report " + std::to_string(k));
        const Expected& e = c.reports[k];
        const Report& r = hid.sent[k].bytes;
        EXPECT_EQ(hid.sent[k].path, "/dev/hidraw7");
        EXPECT_EQ(sentAfter[k], e.afterFrame);
        checkFixedBytes(r);
        EXPECT_EQ(r[3], e.c1.flags);
        EXPECT_EQ(le16(r, 5), e.c1.x);
        EXPECT_EQ(le16(r, 7), e.c1.y);
        EXPECT_EQ(r[13], e.c2.flags);
        EXPECT_EQ(le16(r, 15), e.c2.x);
        EXPECT_EQ(le16(r, 17), e.c2.y);
    }
}

const VariantCase kVariants[] = {
    {"TwoContactsHeldThreeFramesThenLift", false, false,
     {{down(100, 200), up(5, 6)}, {down(100, 200), up(5, 6)}, {down(100, 200), up(5, 6)},
      {up(9, 9), up(5, 6)}, {up(9, 9), up(5, 6)}},
     {{0, {7, 100, 200}, {0, 5, 6}},
      {1, {7, 100, 200}, {0, 5, 6}},
      {2, {7, 100, 200}, {0, 5, 6}},
      {3, {0, 100, 200}, {0, 5, 6}}}},
    {"FirstCallSendsOneReportWithNoFinger", false, false,
     {{up(300, 400), up(500, 600)}, {up(300, 400), up(500, 600)}},
     {{0, {0, 0, 0}, {0, 0, 0}}}},
    {"TwoContactsSecondLiftsFirst", false, false,
     {{down(10, 20), down(30, 40)}, {down(11, 21), up(31, 41)}, {up(12, 22), up(32, 42)},
      {up(12, 22), up(32, 42)}},
     {{0, {7, 10, 20}, {7, 30, 40}},
      {1, {7, 11, 21}, {0, 31, 41}},
      {2, {0, 11, 21}, {0, 31, 41}}}},
    {"TwoContactsFirstLiftEndsOnlyItsContact", false, false,
     {{down(10, 20), down(30, 40)}, {up(11, 21), down(31, 41)}, {up(11, 21), up(31, 41)},
      {up(11, 21), up(31, 41)}},
     // finger 1's lift clears contact 1; finger 2, still down, stays down until it lifts
     {{0, {7, 10, 20}, {7, 30, 40}},
      {1, {0, 10, 20}, {7, 31, 41}},
      {2, {0, 10, 20}, {0, 31, 41}}}},
    {"SingleContactClearsContactTwo", false, true,
     {{down(100, 200), down(300, 400)}, {down(110, 210), down(310, 410)},
      {up(0, 0), down(320, 420)}, {up(0, 0), up(0, 0)}},
     {{0, {7, 100, 200}, {0, 0, 0}},
      {1, {7, 110, 210}, {0, 0, 0}},
      {2, {0, 110, 210}, {0, 0, 0}}}},
    {"FreezeHoldsTouchDownWhileSliding", true, false,
     {{down(1000, 1000), up()}, {down(15000, 15000), up()}, {down(30000, 30000), up()},
      {up(30000, 30000), up()}, {up(30000, 30000), up()}, {down(500, 600), up()}},
     {{0, {7, 1000, 1000}, {0, 0, 0}},
      {1, {7, 1000, 1000}, {0, 0, 0}},
      {2, {7, 1000, 1000}, {0, 0, 0}},
      {3, {0, 1000, 1000}, {0, 0, 0}},
      {5, {7, 500, 600}, {0, 0, 0}}}},
    {"FreezeSecondContactRenewedOnlyAfterFirstLifts", true, false,
     {{down(1000, 1000), down(2000, 2000)}, {down(1100, 1100), up(2100, 2100)},
      {down(1200, 1200), down(4000, 4000)}, {up(0, 0), up(0, 0)},
      {down(5000, 5000), down(6000, 6000)}},
     {{0, {7, 1000, 1000}, {7, 2000, 2000}},
      {1, {7, 1000, 1000}, {0, 2000, 2000}},
      {2, {7, 1000, 1000}, {7, 2000, 2000}},
      {3, {0, 1000, 1000}, {0, 2000, 2000}},
      {4, {7, 5000, 5000}, {7, 6000, 6000}}}},
    {"FreezeWinsOverSingle", true, true,
     {{down(1000, 1000), down(2000, 2000)}, {down(3000, 3000), down(4000, 4000)}},
     {{0, {7, 1000, 1000}, {7, 2000, 2000}}, {1, {7, 1000, 1000}, {7, 2000, 2000}}}},
    {"OnlyLowSixteenBitsReachTheReport", false, false,
     {{down(-1, -65535), down(65535, 0x12345)}},
     {{0, {7, 65535, 1}, {7, 65535, 0x2345}}}},
};

// The contact identifier follows the finger (its pointer id), not the contact it is listed as:
// a finger that stays keeps its identifier while the other lifts and a new one lands, and a new
// finger never takes over the identifier of a contact that lifts in the same report.
TEST(output_DriverIdentifiers, FollowTheFingerNotItsPlace)
{
    struct Step {
        int status1, id1, status2, id2;  // the frame: status and pointer id of finger 1 and 2
        int flags1, ident1, flags2, ident2;  // the report: contact 1 and 2 flags and identifiers
    };
    const Step steps[] = {
        {2, 0, 2, 1, 7, 0, 7, 1},  // two fingers
        {2, 1, 1, 0, 7, 1, 0, 0},  // the first lifted: the second is listed first, keeps 1
        {1, 0, 2, 1, 0, 0, 7, 1},  // a new finger lands before it (not yet reported): still 1
        {2, 0, 2, 1, 7, 0, 7, 1},  // the new finger takes the free identifier
        {2, 1, 1, 0, 7, 1, 0, 0},  // the first lifts again
        {1, 0, 1, 0, 0, 1, 0, 0},  // all up: the identifiers stay where they were
        {2, 1, 1, 0, 7, 0, 0, 1},  // a fresh touch starts at 0 (also with pointer id 1)
        {2, 1, 2, 0, 7, 0, 7, 1},  // a second finger lands after it
        {2, 0, 1, 0, 7, 1, 0, 0},  // the first lifts; the second, listed first, keeps 1
        {1, 0, 1, 0, 0, 1, 0, 0},  // all up
        {2, 0, 1, 1, 7, 0, 0, 1},  // a fresh touch
        {1, 0, 2, 1, 0, 0, 7, 1},  // it goes up as a new finger appears listed second: the new
                                   // one does not continue the contact that lifts
    };
    FakeHidBackend hid;
    qr7::VirtualClock clock;
    hid.addVirtualTouch("/dev/hidraw7");
    WinVirtualDriver driver(hid, clock);
    for (std::size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
        const Step& s = steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        FrameRecord frame;
        frame.finger[0] = {int32_t(i + 1), s.status1, 1000, 1000, s.id1};
        frame.finger[1] = {int32_t(i + 1), s.status2, 2000, 2000, s.id2};
        driver.write(frame, false, false);
        const uint8_t* r = driver.report();
        EXPECT_EQ(r[3], s.flags1);
        EXPECT_EQ(r[4], s.ident1);
        EXPECT_EQ(r[13], s.flags2);
        EXPECT_EQ(r[14], s.ident2);
    }
}

// The controller's end: a report with both contacts up when one is still down, else nothing.
TEST(output_DriverIdentifiers, ReleaseAllSendsBothContactsUpOnce)
{
    FakeHidBackend hid;
    qr7::VirtualClock clock;
    hid.addVirtualTouch("/dev/hidraw7");
    WinVirtualDriver driver(hid, clock);
    FrameRecord frame;
    frame.finger[0] = {1, 2, 1000, 1000, 0};
    frame.finger[1] = {1, 2, 2000, 2000, 1};
    driver.write(frame, false, false);
    ASSERT_EQ(hid.sent.size(), 1u);
    driver.releaseAll();
    ASSERT_EQ(hid.sent.size(), 2u);
    EXPECT_EQ(hid.sent[1].bytes[3], 0);
    EXPECT_EQ(hid.sent[1].bytes[13], 0);
    EXPECT_EQ(le16(hid.sent[1].bytes, 5), 1000);
    EXPECT_EQ(le16(hid.sent[1].bytes, 15), 2000);
    driver.releaseAll();
    EXPECT_EQ(hid.sent.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Output, output_DriverVariants, ::testing::ValuesIn(kVariants),
                         [](const auto& info) { return std::string(info.param.name); });

struct DiscoveryCase {
    const char* name;
    std::vector<qr7::HidDeviceInfo> devices;
    std::set<std::string> unopenable;
    const char* expected;  // nullptr: no device
};

qr7::HidDeviceInfo withIds(const char* path, uint16_t vid, uint16_t pid, uint16_t page, uint16_t usage)
{
    qr7::HidDeviceInfo info;
    info.path = path;
    info.vendorId = vid;
    info.productId = pid;
    info.usagePage = page;
    info.usage = usage;
    return info;
}

class output_DriverDiscovery : public ::testing::TestWithParam<DiscoveryCase> {};

TEST_P(output_DriverDiscovery, OpensTheFirstMatchingDevice)
{
    const DiscoveryCase& c = GetParam();
    FakeHidBackend hid;
    qr7::VirtualClock clock;
    for (const qr7::HidDeviceInfo& d : c.devices) {
        const auto device = hid.addDevice(d);
        const bool fails = c.unopenable.count(d.path) != 0;
        device->setOpenFails(qr7::HidAccess::Read, fails);
        device->setOpenFails(qr7::HidAccess::Write, fails);
    }
    WinVirtualDriver driver(hid, clock);
    FrameRecord frame;
    frame.finger[0] = {1, 2, 10, 10};
    frame.finger[1] = {1, 1, 0, 0};
    driver.write(frame, false, false);
    if (c.expected == nullptr) {
        EXPECT_FALSE(driver.deviceValid());
        EXPECT_TRUE(hid.sent.empty());
        EXPECT_EQ(driver.sendsLeft(), 1);  // the send still counts
    } else {
        ASSERT_TRUE(driver.deviceValid());
        ASSERT_EQ(hid.sent.size(), 1u);
        EXPECT_EQ(hid.sent[0].path, c.expected);
        EXPECT_EQ(hid.opened.size(), 1u);  // devices that do not match are never opened
    }
}

const DiscoveryCase kDiscovery[] = {
    {"NoDevices", {}, {}, nullptr},
    {"BoardIsNotTheVirtualDevice", {withIds("/dev/hidraw0", 0x102E, 0x000A, 0xFF00, 1)}, {}, nullptr},
    {"WrongUsagePage", {withIds("/dev/hidraw1", 0x25C8, 0x0001, 0x000D, 1)}, {}, nullptr},
    {"WrongUsage", {withIds("/dev/hidraw1", 0x25C8, 0x0001, 0xFF00, 4)}, {}, nullptr},
    {"WrongProduct", {withIds("/dev/hidraw1", 0x25C8, 0x0002, 0xFF00, 1)}, {}, nullptr},
    {"FirstMatchWins",
     {withIds("/dev/hidraw0", 0x102E, 0x000A, 0xFF00, 1), FakeHidBackend::virtualTouch("/dev/hidraw3"),
      FakeHidBackend::virtualTouch("/dev/hidraw4")},
     {},
     "/dev/hidraw3"},
    {"UnopenableMatchIsSkipped",
     {FakeHidBackend::virtualTouch("/dev/hidraw3"), FakeHidBackend::virtualTouch("/dev/hidraw4")},
     {"/dev/hidraw3"},
     "/dev/hidraw4"},
};

INSTANTIATE_TEST_SUITE_P(Output, output_DriverDiscovery, ::testing::ValuesIn(kDiscovery),
                         [](const auto& info) { return std::string(info.param.name); });

// Keeping the device found, on virtual time: frames every 10 ms as the report timer makes them,
// a device that comes, goes or fails, and the lines the message log gets.
class output_DriverRefind : public ::testing::Test {
protected:
    static constexpr uint32_t kFrameMs = 10;

    void SetUp() override
    {
        previousSink_ = qr7::setLogSink([this](const std::string& m) { log.push_back(m); });
    }
    void TearDown() override { qr7::setLogSink(previousSink_); }

    // A new backend with no device, and an empty log.
    FakeHidBackend& freshBackend()
    {
        hid = std::make_unique<FakeHidBackend>();
        log.clear();
        return *hid;
    }
    // One frame in touch mode, then the clock moves on by a frame period.
    void frame(WinVirtualDriver& driver, bool down)
    {
        FrameRecord f;
        ++counter_;
        f.finger[0] = {counter_, down ? 2 : 1, 1000, 2000, 0};
        f.finger[1] = {counter_, 1, 0, 0, 1};
        driver.write(f, false, false);
        clock.advance(kFrameMs);
    }
    // Frames until the clock reaches `tick`.
    void framesUntil(WinVirtualDriver& driver, uint32_t tick, bool down)
    {
        while (int32_t(tick - clock.tickMs()) > 0) frame(driver, down);
    }
    std::size_t reportsTo(const std::string& path) const
    {
        std::size_t n = 0;
        for (const auto& r : hid->sent) n += r.path == path ? 1 : 0;
        return n;
    }
    std::size_t linesWith(const std::string& text) const
    {
        std::size_t n = 0;
        for (const std::string& line : log) n += line.find(text) != std::string::npos ? 1 : 0;
        return n;
    }

    std::unique_ptr<FakeHidBackend> hid;
    qr7::VirtualClock clock;
    std::vector<std::string> log;

private:
    qr7::LogSink previousSink_;
    int32_t counter_ = 0;
};

// A device that appears after the controller started is used within two seconds (here within
// one search interval and a frame); the list is looked at no more than once a second. Touch
// mode without a device is told from the first search that finds none (the one at creation
// does not count: the settings may choose another road), then the device once it is found.
TEST_F(output_DriverRefind, DeviceThatAppearsLaterIsUsedWithinTwoSeconds)
{
    const struct {
        uint32_t appearAfter;
        std::size_t lines;  // "no device" and "found", or neither when found by the first search
    } cases[] = {{300, 0}, {999, 0}, {2500, 2}, {5000, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE("the device appears after " + std::to_string(c.appearAfter) + " ms");
        FakeHidBackend& backend = freshBackend();
        const uint32_t start = clock.tickMs();
        WinVirtualDriver driver(backend, clock);
        EXPECT_FALSE(driver.deviceValid());
        framesUntil(driver, start + c.appearAfter, true);
        EXPECT_TRUE(backend.sent.empty());
        EXPECT_EQ(log.size(), c.lines / 2);
        backend.addVirtualTouch("/dev/hidraw9");
        const uint32_t appeared = clock.tickMs();
        while (backend.sent.empty() && clock.tickMs() - appeared < 3000) frame(driver, true);
        ASSERT_FALSE(backend.sent.empty());
        EXPECT_LE(clock.tickMs() - appeared, 1000u + kFrameMs);  // one look a second
        EXPECT_EQ(driver.devicePath(), "/dev/hidraw9");
        // One look at creation, then at most one per second.
        EXPECT_LE(backend.enumerations(), 1 + int((clock.tickMs() - start) / 1000));
        framesUntil(driver, clock.tickMs() + 5000, true);
        ASSERT_EQ(log.size(), c.lines);
        if (c.lines == 2) {
            EXPECT_NE(log[0].find("no virtual touch device"), std::string::npos) << log[0];
            EXPECT_NE(log[1].find("virtual touch device found: /dev/hidraw9"), std::string::npos) << log[1];
        }
    }
}

// A send that fails closes the device. When a search is due the report goes, in the same
// frame, to the device it finds, at the same path (the kernel hands a free hidraw number to the
// next device) or another; when the last search was less than a second ago the reports are
// lost until the next one.
TEST_F(output_DriverRefind, FailedSendMovesToTheNewDevice)
{
    struct Case {
        const char* name;
        const char* newPath;
        uint32_t oldAppearsMs;     // after the driver's creation (0: there already)
        uint32_t failMs;           // the old device fails this long after the creation
        std::size_t lostReports;   // finger-down reports that reached no device
        std::size_t lines;
    };
    const Case cases[] = {
        {"same path, search due", "/dev/hidraw3", 0, 3500, 0, 1},
        {"other path, search due", "/dev/hidraw4", 0, 3500, 0, 1},
        // none, found by the search at 1000 ms, failed at 1300, gone until the search at 2000
        {"other path, searched 300 ms ago", "/dev/hidraw4", 500, 1300, 70, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHidBackend& backend = freshBackend();
        std::shared_ptr<qr7test::FakeHidBoard> oldDevice;
        if (c.oldAppearsMs == 0) oldDevice = backend.addVirtualTouch("/dev/hidraw3");
        const uint32_t start = clock.tickMs();
        WinVirtualDriver driver(backend, clock);
        if (!oldDevice) {
            framesUntil(driver, start + c.oldAppearsMs, true);
            oldDevice = backend.addVirtualTouch("/dev/hidraw3");
        }
        framesUntil(driver, start + c.failMs, true);
        const std::size_t before = backend.sent.size();
        EXPECT_EQ(reportsTo("/dev/hidraw3"), before);
        EXPECT_GT(before, 0u);
        oldDevice->unplug();
        backend.addVirtualTouch(c.newPath);
        framesUntil(driver, start + c.failMs + 2000, true);
        EXPECT_EQ(backend.sent.size() - before, 2000 / kFrameMs - c.lostReports);
        EXPECT_EQ(driver.devicePath(), c.newPath);
        EXPECT_EQ(linesWith("virtual touch device found: " + std::string(c.newPath)), 1u);
        EXPECT_EQ(linesWith("/dev/hidraw3 is gone"), c.lostReports == 0 ? 0u : 1u);
        EXPECT_EQ(log.size(), c.lines);
    }
}

// A node that goes away while no finger is down (nothing is sent) is noticed at the next check;
// the log says so once, and once more when a device is back. Nothing is said per frame.
TEST_F(output_DriverRefind, NodeGoneWhileIdleIsToldOnceAndFoundAgain)
{
    FakeHidBackend& backend = freshBackend();
    const auto first = backend.addVirtualTouch("/dev/hidraw3");
    const uint32_t start = clock.tickMs();
    WinVirtualDriver driver(backend, clock);
    framesUntil(driver, start + 1500, false);
    ASSERT_EQ(backend.sent.size(), 1u);  // the first call's report
    first->unplug();
    framesUntil(driver, start + 2000 + kFrameMs, false);
    EXPECT_FALSE(driver.deviceValid());
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("virtual touch device /dev/hidraw3 is gone"), std::string::npos) << log[0];
    framesUntil(driver, start + 8000, false);
    EXPECT_EQ(log.size(), 1u);
    EXPECT_LE(backend.enumerations(), 1 + 8);

    backend.addVirtualTouch("/dev/hidraw5");
    framesUntil(driver, start + 9000 + kFrameMs, false);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_NE(log[1].find("found: /dev/hidraw5"), std::string::npos) << log[1];
    frame(driver, true);
    frame(driver, false);
    EXPECT_EQ(reportsTo("/dev/hidraw5"), 2u);  // the touch and its lift
}
} // namespace
