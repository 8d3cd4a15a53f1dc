// No touch left behind, none invented: on the board simulator in virtual time, a lift reaches the
// block, the pipe and the virtual touch device within three profile pairs however long the
// finger rested; a board that goes away takes its touches with it; the controller's end lifts
// every contact; a finger that stays on the foil is never reported up and keeps its contact
// identifier while the other finger lifts and lands.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "IntegrationHarness.h"
#include "FakeHid.h"
#include "IdentityCalibration.h"

namespace {

using integ::Harness;

// Three profile pairs at 100 pairs a second.
constexpr uint32_t kLiftBudgetMs = 30;

// The virtual touch device: every report sent, with the virtual time it was sent at.
class DeviceRecorder final : public qr7::HidBackend {
public:
    struct Sent {
        uint32_t t = 0;
        std::array<uint8_t, 65> bytes{};
        bool down(int contact) const { return bytes[contact == 0 ? 3 : 13] != 0; }
        int id(int contact) const { return bytes[contact == 0 ? 4 : 14]; }
    };

    explicit DeviceRecorder(std::function<uint32_t()> now) : now_(std::move(now)) {}

    std::vector<qr7::HidDeviceInfo> enumerate() override
    {
        return {qr7test::FakeHidBackend::virtualTouch("/dev/hidraw-virtual-touch")};
    }
    std::unique_ptr<qr7::HidDevice> open(const std::string&, qr7::HidAccess) override
    {
        return std::make_unique<Device>(*this);
    }

    std::vector<Sent> sent;

private:
    class Device final : public qr7test::OutputReportDevice {
    public:
        explicit Device(DeviceRecorder& owner) : owner_(owner) {}
        bool setOutputReport(const uint8_t* report, std::size_t length) override
        {
            Sent s;
            s.t = owner_.now_();
            std::copy(report, report + std::min<std::size_t>(length, 65), s.bytes.begin());
            owner_.sent.push_back(s);
            return true;
        }

    private:
        DeviceRecorder& owner_;
    };
    std::function<uint32_t()> now_;
};

enum class Road { Pipe, Device };

// The harness on one road, with the device recorder and (pipe road) a pipe client.
struct RoadRig {
    explicit RoadRig(const std::string& tag, Road road)
        : h(tag), road(road), device([this] { return h.Now(); })
    {
        h.WriteSettings(qr7test::kIdentityCalibration + (road == Road::Device ? "Win7Touch=1\n" : "Win7Touch=0\n"));
        h.virtualDevice = &device;
    }
    void Build(const qr7sim::Scenario& s, const qr7sim::SimOptions& o)
    {
        h.Build(s, o, false);
        if (road == Road::Pipe) {
            // The pipe exists from the first published frame on.
            h.RunUntil(1100);
            client = qr7::pipeConnect(h.names.pipe);
            ASSERT_TRUE(client);
        }
    }
    void RunUntil(uint32_t ms)
    {
        if (client) h.RunReading(ms, *client, pipe);
        else h.RunUntil(ms);
    }
    // Time of the frame that carried frame counter `counter`.
    uint32_t TimeOfCounter(int32_t counter) const
    {
        for (const integ::OutputSample& s : h.outputs)
            if (s.counter[0] == counter) return s.t;
        return UINT32_MAX;
    }

    Harness h;
    Road road;
    DeviceRecorder device;
    std::unique_ptr<qr7::PipeConnection> client;
    std::vector<qr7out::PipeMessage> pipe;
};

// What one road last said about finger 1 (any contact, on the device) at or before `by`, and
// whether it said "down" at any time in (by, until).
struct RoadState {
    bool said = false;
    bool downAtBy = false;
    bool downLater = false;
    void See(uint32_t t, bool down, uint32_t by, uint32_t until)
    {
        if (t <= by) {
            said = true;
            downAtBy = down;
        } else if (t < until && down) {
            downLater = true;
        }
    }
};

RoadState BlockState(const RoadRig& r, uint32_t by, uint32_t until)
{
    RoadState st;
    for (const integ::OutputSample& s : r.h.outputs)
        if (!s.suspended) st.See(s.t, s.published[0].status == qr7out::kStatusDown, by, until);
    return st;
}

RoadState PipeState(const RoadRig& r, uint32_t by, uint32_t until)
{
    RoadState st;
    for (const qr7out::PipeMessage& m : r.pipe)
        if (m.finger == 1) st.See(r.TimeOfCounter(m.count), m.status == qr7out::kStatusDown, by, until);
    return st;
}

RoadState DeviceState(const RoadRig& r, uint32_t by, uint32_t until)
{
    RoadState st;
    for (const DeviceRecorder::Sent& s : r.device.sent) st.See(s.t, s.down(0) || s.down(1), by, until);
    return st;
}

// Every road of the rig says "up" within the budget after `liftMs` and nothing down again
// before `until`.
void ExpectLiftedBy(const RoadRig& r, uint32_t liftMs, uint32_t until, uint32_t budget)
{
    const uint32_t by = liftMs + budget;
    const std::vector<std::pair<const char*, RoadState>> roads =
        r.road == Road::Pipe
            ? std::vector<std::pair<const char*, RoadState>>{{"block", BlockState(r, by, until)},
                                                              {"pipe", PipeState(r, by, until)}}
            : std::vector<std::pair<const char*, RoadState>>{{"device", DeviceState(r, by, until)}};
    for (const auto& road : roads) {
        SCOPED_TRACE(road.first);
        ASSERT_TRUE(road.second.said) << "nothing on this road";
        EXPECT_FALSE(road.second.downAtBy) << "still down " << budget << " ms after the lift at " << liftMs;
        EXPECT_FALSE(road.second.downLater);
    }
}

// Finger 1 was reported down on the road in every frame of [from, until).
void ExpectDownThroughout(const RoadRig& r, uint32_t from, uint32_t until)
{
    int frames = 0;
    if (r.road == Road::Pipe) {
        for (const integ::OutputSample& s : r.h.outputs) {
            if (s.t < from || s.t >= until) continue;
            ++frames;
            EXPECT_EQ(s.published[0].status, qr7out::kStatusDown) << "at " << s.t;
        }
    } else {
        for (const DeviceRecorder::Sent& s : r.device.sent) {
            if (s.t < from || s.t >= until) continue;
            ++frames;
            EXPECT_TRUE(s.down(0)) << "at " << s.t;
        }
    }
    EXPECT_GT(frames, 0);
}

struct HoldCase {
    uint32_t holdMs;
    Road road;
};

class LiftAfterHold : public ::testing::TestWithParam<HoldCase> {};

// After holds of 3, 10 and 60 s the lift is on every road within three profile pairs. While the
// finger rests the baselines rise under it; after the lift the profiles show peaks beside the
// dip it leaves, which must not keep the finger down.
TEST_P(LiftAfterHold, ReachesEveryRoadWithinThreeProfilePairs)
{
    const HoldCase c = GetParam();
    RoadRig r("hold" + std::to_string(c.holdMs) + (c.road == Road::Pipe ? "p" : "d"), c.road);
    const uint32_t down = 2000;
    const uint32_t lift = down + c.holdMs;
    qr7sim::Scenario s;
    s.addDown(0, down, 0.6f, 0.4f);
    s.addUp(0, lift);
    r.Build(s, integ::SimOptions());
    r.RunUntil(lift + 1000);

    // A resting finger stays down; the simulated foil's baselines take in a finger that rests
    // for half a minute, so the longest hold is checked for its first ten seconds only.
    ExpectDownThroughout(r, down + 100, std::min(lift, down + 10000));
    ExpectLiftedBy(r, lift, lift + 1000, kLiftBudgetMs);
}

INSTANTIATE_TEST_SUITE_P(Lift, LiftAfterHold,
                         ::testing::Values(HoldCase{3000, Road::Pipe}, HoldCase{3000, Road::Device},
                                           HoldCase{10000, Road::Pipe}, HoldCase{10000, Road::Device},
                                           HoldCase{60000, Road::Pipe}, HoldCase{60000, Road::Device}),
                         [](const ::testing::TestParamInfo<HoldCase>& i) {
                             return std::to_string(i.param.holdMs / 1000) + "s" +
                                    (i.param.road == Road::Pipe ? "Pipe" : "Device");
                         });

class BoardGone : public ::testing::TestWithParam<Road> {};

// Unplugged while a finger rests: one frame step without touches lifts it on every road at once
// (the link's connection-change marker), nothing is down while the board is away, and after the
// re-plug the finger, still resting, comes back where it is and lifts on time.
TEST_P(BoardGone, UnplugWhileHoldingLiftsAndTheReplugStartsCleanly)
{
    RoadRig r(GetParam() == Road::Pipe ? "unplugp" : "unplugd", GetParam());
    qr7sim::Scenario s;
    s.addDown(0, 2000, 0.6f, 0.4f);
    s.addUp(0, 12000);
    qr7sim::SimOptions o = integ::SimOptions();
    o.faults.unplugAtMs = 4000.0;
    o.faults.replugAtMs = 8000.0;
    r.Build(s, o);
    r.RunUntil(3990);
    ExpectDownThroughout(r, 2100, 3990);
    r.RunUntil(13000);

    ExpectLiftedBy(r, 4000, 8000, kLiftBudgetMs);
    EXPECT_EQ(r.h.core->panel().Tracker().ActiveCount(), 0);
    // Back after the re-plug (the edge stages learn their baselines again first) and lifted on
    // time at the end.
    const integ::OutputSample* back = nullptr;
    for (const integ::OutputSample& x : r.h.outputs)
        if (x.t > 8000 && x.t < 12000 && x.touch[0].present()) back = &x;
    ASSERT_NE(back, nullptr);
    EXPECT_NEAR(back->touch[0].x.position, 0.6f, 0.01f);
    EXPECT_NEAR(back->touch[0].y.position, 0.4f, 0.01f);
    ExpectLiftedBy(r, 12000, 13000, kLiftBudgetMs);
}

// A board that stays listed but sends nothing: the once-a-second refresh that counts no frame
// lifts the finger.
TEST_P(BoardGone, SilentBoardLiftsAtTheRefreshThatCountsNoFrame)
{
    RoadRig r(GetParam() == Road::Pipe ? "silentp" : "silentd", GetParam());
    qr7sim::Scenario s;
    s.addDown(0, 2000, 0.6f, 0.4f);
    qr7sim::SimOptions o = integ::SimOptions();
    o.faults.silentFromMs = 3500.0;
    o.faults.silentToMs = 7000.0;
    r.Build(s, o);
    r.RunUntil(6900);
    // The first refresh that saw a whole second without frames (at most 2 s after the last).
    ExpectLiftedBy(r, 3500, 6900, 2000);
}

INSTANTIATE_TEST_SUITE_P(Lift, BoardGone, ::testing::Values(Road::Pipe, Road::Device),
                         [](const ::testing::TestParamInfo<Road>& i) {
                             return std::string(i.param == Road::Pipe ? "Pipe" : "Device");
                         });

// The controller ends normally while a finger is down in touch mode: its last device report has
// both contacts up; the block gets the closing marker.
TEST(LiftAtEnd, NormalEndInTouchModeSendsBothContactsUp)
{
    RoadRig r("end", Road::Device);
    qr7sim::Scenario s;
    s.addDown(0, 2000, 0.6f, 0.4f);
    r.Build(s, integ::SimOptions());
    r.RunUntil(3000);
    ASSERT_FALSE(r.device.sent.empty());
    ASSERT_TRUE(r.device.sent.back().down(0));
    r.h.core->Exit();
    EXPECT_TRUE(r.h.ended);
    const std::size_t before = r.device.sent.size();
    r.h.core.reset();

    ASSERT_EQ(r.device.sent.size(), before + 1);
    EXPECT_FALSE(r.device.sent.back().down(0));
    EXPECT_FALSE(r.device.sent.back().down(1));
    qr7out::FingerRecord block[2];
    r.h.ReadBlock(block);
    EXPECT_EQ(block[0].status, qr7out::kStatusClosed);
}

// Two fingers; the first lifts and lands again while the second rests. The second is down in
// every frame on the block (as finger 1 or finger 2, by the finger 1 / finger 2 rule) and on the
// device keeps its contact identifier in every report, whichever contact it is listed as.
TEST(LiftTwoFingers, TheFingerThatStaysIsNeverLifted)
{
    for (Road road : {Road::Pipe, Road::Device}) {
        SCOPED_TRACE(road == Road::Pipe ? "pipe" : "device");
        RoadRig r(road == Road::Pipe ? "twop" : "twod", road);
        qr7sim::Scenario s;
        s.addDown(0, 2000, 0.3f, 0.3f);
        s.addDown(1, 2000, 0.7f, 0.7f);
        s.addUp(0, 4000);
        s.addDown(0, 6000, 0.3f, 0.3f);
        s.addUp(0, 8000);
        s.addUp(1, 8000);
        r.Build(s, integ::SimOptions());
        r.RunUntil(9000);

        const auto staying = [](float x, float y) { return std::fabs(x - 0.7f) < 0.02f && std::fabs(y - 0.7f) < 0.02f; };
        if (road == Road::Pipe) {
            int frames = 0;
            for (const integ::OutputSample& o : r.h.outputs) {
                if (o.t < 2100 || o.t >= 8000) continue;
                ++frames;
                bool found = false;
                for (int k = 0; k < 2; ++k)
                    found = found || (o.published[k].status == qr7out::kStatusDown &&
                                      staying(o.published[k].x * 0.001f, o.published[k].y * 0.001f));
                EXPECT_TRUE(found) << "at " << o.t;
            }
            EXPECT_GT(frames, 500);
        } else {
            int id = -1;
            int reports = 0;
            for (const DeviceRecorder::Sent& d : r.device.sent) {
                if (d.t < 2100 || d.t >= 8000) continue;
                ++reports;
                int seen = -1;
                for (int c = 0; c < 2; ++c) {
                    const int x = d.bytes[c == 0 ? 5 : 15] | d.bytes[c == 0 ? 6 : 16] << 8;
                    const int y = d.bytes[c == 0 ? 7 : 17] | d.bytes[c == 0 ? 8 : 18] << 8;
                    if (d.down(c) && staying(x / 65535.0f, y / 65535.0f)) seen = d.id(c);
                }
                EXPECT_NE(seen, -1) << "at " << d.t;
                if (id == -1) id = seen;
                EXPECT_EQ(seen, id) << "at " << d.t;
                // The two contacts never share an identifier.
                EXPECT_NE(d.id(0), d.id(1));
            }
            EXPECT_GT(reports, 500);
        }
        ExpectLiftedBy(r, 8000, 9000, kLiftBudgetMs);
    }
}

// The reconnect check starts the options program only for the mouse mode or on a system
// without the modern touch input; touch mode and the pipe road alone on a modern system do not.
TEST(LiftReplug, ReconnectCheckStartsTheOptionsProgramOnlyForMouseModeOrAnOlderSystem)
{
    struct Case {
        const char* modeKeys;
        bool modern;
        bool launches;
    } cases[] = {
        {"Win7Touch=1\nMouse=0\n", true, false}, {"Win7Touch=0\nMouse=0\n", true, false},
        {"Win7Touch=0\nMouse=1\n", true, true},  {"Win7Touch=1\nMouse=0\n", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.modeKeys) + (c.modern ? "modern" : "older"));
        Harness h("reconnect");
        h.WriteSettings(qr7test::kIdentityCalibration + c.modeKeys);
        qr7sim::SimOptions o = integ::SimOptions();
        o.faults.unplugAtMs = 1500.0;
        o.faults.replugAtMs = 3500.0;
        h.Build(qr7sim::Scenario(), o, false);
        h.global().setModernWindows(c.modern);  // before the first refresh
        h.RunUntil(5100);
        EXPECT_FALSE(h.core->reconnectCheckPending());
        EXPECT_TRUE(h.global().calibrated());
        EXPECT_EQ(std::count(h.launched.begin(), h.launched.end(), "Tunexa_Core.exe"), c.launches ? 1 : 0);
    }
}

} // namespace
