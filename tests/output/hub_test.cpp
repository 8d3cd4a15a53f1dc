// The output hub: area test, counters, clamping, filters, orientation, and the road chosen by
// the mode word, observed in the virtual device's reports and in the published block.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include <qr7platform/clock.h>
#include <qr7platform/shared_memory.h>

#include "FakeHid.h"
#include "TestNames.h"
#include "global/Global_Data.h"
#include "output/ShareMouse.h"
#include "output/ShareMouseCommon.h"
#include "wire/TouchWire.h"
#include "HubFixtures.h"

using qr7test::FakeHidBackend;
using qr7test::le16;

namespace {
using outtest::touchAt;

// Replaces the real filter with a visible one: it counts its calls, keeps its input and moves x by
// a fixed shift, leaving y alone. A published x therefore tells whether the filter ran.
class FakeJitter : public OutputJitter {
public:
    // Zero for finger 1 bypasses both filters, so tests that leave this default see unfiltered
    // positions.
    int32_t boundary = 0;
    float shift = 0.0f;
    int calls = 0;
    ImagePeak2D lastIn;
    int32_t Boundary() const override { return boundary; }
    void Filter(ImagePeak2D& touch) override
    {
        ++calls;
        // Copied before the shift, so a test sees the position exactly as the hub handed it over.
        lastIn = touch;
        touch.x.position += shift;
    }
};

// Stands in for the edge stretch and ignores its input position, so a published x of 125 shows
// both that it ran and that nothing moved x afterwards.
class FakeEdge : public OutputEdgeStretch {
public:
    bool on = false;
    int calls = 0;
    ImagePeak2D lastIn;
    bool enabled() const override { return on; }
    void apply(ImagePeak2D& touch) override
    {
        ++calls;
        lastIn = touch;
        touch.x.position = 0.125f;
    }
};

class output_HubTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        global.setMode(0);
        hid.addVirtualTouch("/dev/hidraw5");
        common = std::make_unique<ShareMouseCommon>(names.names());
        ASSERT_TRUE(common->open());
        reader = qr7::SharedMemory::open(names.names().block, qr7out::kTouchBlockSize);
        ASSERT_NE(reader, nullptr);
        hub = std::make_unique<ShareMouse>(jitter1, jitter2, edge, hid, clock, global, *common);
    }

    // The whole screen counts, so the area test never interferes.
    void frame(const ImagePeak2D& t1, const ImagePeak2D& t2, bool disable2nd = false)
    {
        // The area test is strict, so with limits of 0 and 1 a touch exactly on a screen edge
        // would count as up. These wider limits keep edge positions down.
        hub->output(t1, t2, -1.0f, 2.0f, -1.0f, 2.0f, disable2nd);
    }
    // Finger records lie 16 bytes apart from the start of the block; k is 0 for finger 1 and 1 for
    // finger 2.
    qr7out::FingerRecord blockRecord(int k) const
    {
        return qr7out::decodeFingerRecord(static_cast<const uint8_t*>(reader->data()) + 16 * k);
    }

    Global_Data global;  // the hub's own mode word and flags
    outtest::TestNames names{"hub"};
    FakeHidBackend hid;
    qr7::VirtualClock clock;
    FakeJitter jitter1;
    FakeJitter jitter2;
    FakeEdge edge;
    std::unique_ptr<ShareMouseCommon> common;
    std::unique_ptr<qr7::SharedMemory> reader;
    // Declared last and so destroyed first, while the fakes, global and common that it works with
    // still exist.
    std::unique_ptr<ShareMouse> hub;
};

// One position and the 16-bit coordinates expected for it. A plain axis maps 0.5 to 32767, cutting
// off the fraction of 32767.5. A mirrored axis runs from 65535 at 0 through 32769 at 0.5 to 1 at
// 1.0, so it does not reach 0. Orientation 1 takes X from y and Y from mirrored x: (1.0, 0.0)
// gives 0 and 1. Orientation 2 mirrors both axes, and 3 takes X from mirrored y and Y from x.
struct OrientationCase {
    int orientation;
    float x, y;
    int X, Y;  // low 16 bits as the device gets them
};

class output_HubOrientation : public output_HubTest, public ::testing::WithParamInterface<OrientationCase> {};

TEST_P(output_HubOrientation, DeviceCoordinates)
{
    const OrientationCase& c = GetParam();
    global.setOrientation(c.orientation);
    global.setMode(Global_Data::Win7Touch);
    // Both fingers get the same touch, so both contacts in the report must carry the same
    // coordinates.
    frame(touchAt(c.x, c.y), touchAt(c.x, c.y));
    const FrameRecord& f = hub->frameRecord();
    // The record's fields are wider than the report's, so only the low 16 bits are compared, the
    // part that the device receives.
    EXPECT_EQ(f.finger[0].X & 0xFFFF, c.X);
    EXPECT_EQ(f.finger[0].Y & 0xFFFF, c.Y);
    ASSERT_EQ(hid.sent.size(), 1u);
    EXPECT_EQ(le16(hid.sent[0].bytes, 5), c.X);
    EXPECT_EQ(le16(hid.sent[0].bytes, 7), c.Y);
    EXPECT_EQ(le16(hid.sent[0].bytes, 15), c.X);
    EXPECT_EQ(le16(hid.sent[0].bytes, 17), c.Y);
}

INSTANTIATE_TEST_SUITE_P(Output, output_HubOrientation,
                         ::testing::Values(OrientationCase{0, 0.0f, 0.0f, 0, 0},
                                           OrientationCase{0, 1.0f, 1.0f, 65535, 65535},
                                           OrientationCase{0, 0.5f, 0.25f, 32767, 16383},
                                           OrientationCase{1, 1.0f, 0.0f, 0, 1},
                                           OrientationCase{1, 0.5f, 0.5f, 32767, 32769},
                                           OrientationCase{2, 0.0f, 0.0f, 65535, 65535},
                                           OrientationCase{2, 1.0f, 1.0f, 1, 1},
                                           OrientationCase{3, 0.5f, 0.0f, 65535, 32767}));

// The block holds thousandths of the screen, while the pipe holds a 0 to 65535 scale in floats
// that carry whole numbers. Both cut the fraction off: 0.9999 gives 999 from 999.9 and 65528 from
// about 65528.4.
struct PublishCase {
    const char* name;
    float x, y;
    int thousandthsX, thousandthsY;
    float pipeX, pipeY;
};

class output_HubPublish : public output_HubTest, public ::testing::WithParamInterface<PublishCase> {};

TEST_P(output_HubPublish, RecordsAndPipeValues)
{
    const PublishCase& c = GetParam();
    // The rotation never reaches the published values.
    global.setOrientation(2);
    frame(touchAt(c.x, c.y), touchAt(0.5f, 0.5f, false));
    // A position that is not a number fails the area test as well.
    const int status = std::isnan(c.x) ? 1 : 2;
    // The hub's own copy and the bytes in the block must agree. The counter is 1 because this is
    // the first call on a new hub.
    for (const qr7out::FingerRecord& r : {hub->publishedRecord(0), blockRecord(0)}) {
        EXPECT_EQ(r.counter, 1);
        EXPECT_EQ(r.status, status);
        EXPECT_EQ(r.x, c.thousandthsX);
        EXPECT_EQ(r.y, c.thousandthsY);
    }
    const qr7out::PipeMessage& m = hub->pipeValues(0);
    EXPECT_EQ(m.count, 1);
    EXPECT_EQ(m.status, status);
    EXPECT_EQ(m.x, c.pipeX);
    EXPECT_EQ(m.y, c.pipeY);
    // Finger numbers in the pipe message start at 1, while the index passed to pipeValues starts
    // at 0.
    EXPECT_EQ(m.finger, 1);
    // Finger 2 is up: status 1, its position still carried.
    EXPECT_EQ(blockRecord(1).status, 1);
    EXPECT_EQ(blockRecord(1).x, 500);
    EXPECT_EQ(hub->pipeValues(1).finger, 2);
    EXPECT_TRUE(hid.sent.empty());
}

// Positions outside 0 to 1 are clamped before scaling, so 1.5 is published as 1000 and -0.5 as 0.
// A NaN x is published as 0 with status 1, since comparisons with NaN are false, and y keeps its
// own value of 500.
const PublishCase kPublish[] = {
    {"Centre", 0.5f, 0.25f, 500, 250, 32767.0f, 16383.0f},
    {"RightAndBottomEdges", 1.0f, 1.0f, 1000, 1000, 65535.0f, 65535.0f},
    {"JustBelowOne", 0.9999f, 0.9999f, 999, 999, 65528.0f, 65528.0f},
    {"LeftAndTopEdges", 0.0f, 0.0f, 0, 0, 0.0f, 0.0f},
    {"ClampedAbove", 1.5f, 1.75f, 1000, 1000, 65535.0f, 65535.0f},
    {"ClampedBelow", -0.5f, -0.75f, 0, 0, 0.0f, 0.0f},
    {"NotANumberBecomesZero", std::numeric_limits<float>::quiet_NaN(), 0.5f, 0, 500, 0.0f, 32767.0f},
};

INSTANTIATE_TEST_SUITE_P(Output, output_HubPublish, ::testing::ValuesIn(kPublish),
                         [](const auto& info) { return std::string(info.param.name); });

// The limits stand in the order in which output() takes them: left, right, top, bottom. Status 2
// is down and 1 is up.
struct AreaCase {
    const char* name;
    float left, right, top, bottom;
    ImagePeak2D touch;
    int status;
};

class output_HubArea : public output_HubTest, public ::testing::WithParamInterface<AreaCase> {};

TEST_P(output_HubArea, StrictlyInsideCountsAsDown)
{
    const AreaCase& c = GetParam();
    // Calls output() directly because frame() would replace the limits under test with its own
    // wide ones.
    hub->output(c.touch, c.touch, c.left, c.right, c.top, c.bottom, false);
    EXPECT_EQ(hub->frameRecord().finger[0].status, c.status);
    EXPECT_EQ(hub->frameRecord().finger[1].status, c.status);
    EXPECT_EQ(blockRecord(0).status, c.status);
    EXPECT_EQ(blockRecord(1).status, c.status);
}

// A touch on a limit counts as up: x 0.2 against a left limit of 0.2 gives 1, while (0.21, 0.11)
// lies inside both lower limits and gives 2. The edge rows cover the four sides separately, so a
// single comparison that let equality through would fail its own row.
const AreaCase kArea[] = {
    {"DefaultsLeftEdge", 0, 1, 0, 1, touchAt(0.0f, 0.5f), 1},
    {"DefaultsBottomEdge", 0, 1, 0, 1, touchAt(0.5f, 1.0f), 1},
    {"DefaultsRightEdge", 0, 1, 0, 1, touchAt(1.0f, 0.5f), 1},
    {"DefaultsTopEdge", 0, 1, 0, 1, touchAt(0.5f, 0.0f), 1},
    {"DefaultsJustInside", 0, 1, 0, 1, touchAt(0.001f, 0.999f), 2},
    {"DefaultsCentre", 0, 1, 0, 1, touchAt(0.5f, 0.5f), 2},
    {"AbsentTouchStaysUp", 0, 1, 0, 1, touchAt(0.5f, 0.5f, false), 1},
    {"NarrowedOnTheLine", 0.2f, 0.8f, 0.1f, 0.9f, touchAt(0.2f, 0.5f), 1},
    {"NarrowedInside", 0.2f, 0.8f, 0.1f, 0.9f, touchAt(0.21f, 0.11f), 2},
    {"NarrowedOutsideBelow", 0.2f, 0.8f, 0.1f, 0.9f, touchAt(0.5f, 0.95f), 1},
};

INSTANTIATE_TEST_SUITE_P(Output, output_HubArea, ::testing::ValuesIn(kArea),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(output_HubTest, OnlyXValidIsStillDown)
{
    ImagePeak2D t = touchAt(0.5f, 0.5f, false);
    // The other settings stay as touchAt makes them for an absent touch. This flag alone turns
    // finger 1 from up to down, as finger 2, left absent, shows.
    t.x.valid = true;
    frame(t, touchAt(0.5f, 0.5f, false));
    EXPECT_EQ(blockRecord(0).status, 2);
    EXPECT_EQ(blockRecord(1).status, 1);
}

// Every call advances both counters, whether or not anything leaves the hub.
TEST_F(output_HubTest, CountersAdvanceOnEveryCall)
{
    struct Step {
        const char* what;
        int32_t mode;
        bool suspended;
        int orientation;
        int blockCounter;  // finger 1 and 2 counters in the block after the step
        // The total number of reports sent since the start of the test, not the number for this
        // step.
        std::size_t reports;
    };
    // The block keeps counter 1 while output is suspended, the orientation is outside 0 to 3, or
    // the device road is in use. The seventh call publishes again and the counter jumps from 1 to
    // 7, so a reader can see how many frames it missed. The orientation is checked on both roads:
    // -1 sends no report even in device mode.
    const Step steps[] = {
        {"published", 0, false, 0, 1, 0},
        {"suspended", 0, true, 0, 1, 0},
        {"suspended again", 0, true, 0, 1, 0},
        {"unknown orientation", 0, false, 4, 1, 0},
        {"negative orientation", Global_Data::Win7Touch, false, -1, 1, 0},
        {"virtual device road", Global_Data::Win7Touch, false, 0, 1, 1},
        {"published after the gap", Global_Data::Mouse, false, 3, 7, 1},
    };
    int calls = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        global.setMode(s.mode);
        global.setOutputSuspended(s.suspended);
        global.setOrientation(s.orientation);
        frame(touchAt(0.3f, 0.4f), touchAt(0.6f, 0.7f));
        ++calls;
        // The hub's own record advances even on steps where the block and the device receive
        // nothing.
        EXPECT_EQ(hub->frameRecord().finger[0].counter, calls);
        EXPECT_EQ(hub->frameRecord().finger[1].counter, calls);
        EXPECT_EQ(blockRecord(0).counter, s.blockCounter);
        EXPECT_EQ(blockRecord(1).counter, s.blockCounter);
        EXPECT_EQ(hid.sent.size(), s.reports);
    }
}

// After 2^31-1 frames the counters wrap to -2^31 (defined, the same bits as ever on both roads).
TEST_F(output_HubTest, CountersWrapAtTheirLargestValue)
{
    // One below the maximum, so the first frame reaches 2147483647, the second wraps to
    // -2147483648 and the third gives -2147483647. A plain signed increment past the maximum would
    // be undefined behaviour in C++.
    hub->setFrameCountersForTest(std::numeric_limits<int32_t>::max() - 1);
    const int32_t expected[] = {std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min(),
                                std::numeric_limits<int32_t>::min() + 1};
    for (int32_t want : expected) {
        frame(touchAt(0.3f, 0.4f), touchAt(0.6f, 0.7f));
        EXPECT_EQ(hub->frameRecord().finger[0].counter, want);
        EXPECT_EQ(hub->frameRecord().finger[1].counter, want);
        EXPECT_EQ(blockRecord(0).counter, want);
        EXPECT_EQ(blockRecord(1).counter, want);
        EXPECT_EQ(hub->pipeValues(0).count, want);
    }
}

struct RoadCase {
    int32_t mode;
    bool toDevice;
};

// Each mode runs on a new hub and block, so a block counter of 0 means that nothing was published.
class output_HubRoad : public output_HubTest, public ::testing::WithParamInterface<RoadCase> {};

TEST_P(output_HubRoad, ModeWordChoosesTheRoad)
{
    global.setMode(GetParam().mode);
    frame(touchAt(0.3f, 0.4f), touchAt(0.6f, 0.7f));
    EXPECT_EQ(hid.sent.size(), GetParam().toDevice ? 1u : 0u);
    EXPECT_EQ(blockRecord(0).counter, GetParam().toDevice ? 0 : 1);
    // The pipe starts listening only when a record is published, so on the device road it must
    // still be closed.
    EXPECT_EQ(common->pipe().listening(), !GetParam().toDevice);
}

// The Win7Touch bit alone decides: modes without it go to the block and the pipe, and adding Mouse
// or DisableDragWin7 to it does not change the road.
INSTANTIATE_TEST_SUITE_P(Output, output_HubRoad,
                         ::testing::Values(RoadCase{0, false}, RoadCase{Global_Data::Mouse, false},
                                           RoadCase{Global_Data::Custom, false},
                                           RoadCase{Global_Data::Disable2ndWin7, false},
                                           RoadCase{Global_Data::Win7Touch, true},
                                           RoadCase{Global_Data::Win7Touch | Global_Data::Mouse, true},
                                           RoadCase{Global_Data::Win7Touch | Global_Data::DisableDragWin7, true}));

// Holds finger 1's boundary only; the test keeps finger 2's at 8 throughout.
struct JitterCase {
    const char* name;
    int32_t boundary1;
    bool disableSecond;
    int calls1, calls2;
};

class output_HubJitter : public output_HubTest, public ::testing::WithParamInterface<JitterCase> {};

TEST_P(output_HubJitter, WhichFiltersRun)
{
    const JitterCase& c = GetParam();
    jitter1.boundary = c.boundary1;
    // Not zero even in the rows where finger 1's boundary is 0. Finger 2's filter stays idle there
    // all the same, which shows that finger 1's boundary governs both.
    jitter2.boundary = 8;
    // These shifts and positions are exact in binary, so cutting to thousandths cannot land one
    // too low: 0.5 + 0.25 gives 750 and 0.25 + 0.125 gives 375.
    jitter1.shift = 0.25f;
    jitter2.shift = 0.125f;
    frame(touchAt(0.5f, 0.5f), touchAt(0.25f, 0.5f), c.disableSecond);
    EXPECT_EQ(jitter1.calls, c.calls1);
    EXPECT_EQ(jitter2.calls, c.calls2);
    EXPECT_EQ(blockRecord(0).x, c.calls1 ? 750 : 500);
    EXPECT_EQ(blockRecord(1).x, c.calls2 ? 375 : 250);
}

INSTANTIATE_TEST_SUITE_P(Output, output_HubJitter,
                         ::testing::Values(JitterCase{"BothFilter", 8, false, 1, 1},
                                           JitterCase{"SecondTouchJitterDisabled", 8, true, 1, 0},
                                           JitterCase{"BoundaryZeroBypassesBoth", 0, false, 0, 0},
                                           JitterCase{"BoundaryZeroAndDisabled", 0, true, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(output_HubTest, FiltersSeeClampedPositionsAndStretchComesAfterThem)
{
    // This boundary also lets finger 2's filter run, with its default shift of 0, so its x is
    // still published as 500.
    jitter1.boundary = 8;
    jitter1.shift = -0.25f;
    edge.on = true;
    // Finger 1's x shows the order of the steps: 1.5 is clamped to 1.0, the filter moves it to
    // 0.75, the stretch replaces that with 0.125, and 125 is published. Its y of -2.0 reaches the
    // filter as 0.0.
    frame(touchAt(1.5f, -2.0f), touchAt(0.5f, 0.5f));
    EXPECT_EQ(jitter1.lastIn.x.position, 1.0f);
    EXPECT_EQ(jitter1.lastIn.y.position, 0.0f);
    EXPECT_EQ(jitter2.lastIn.x.position, 0.5f);
    ASSERT_EQ(edge.calls, 1);  // finger 2 is never stretched
    EXPECT_EQ(edge.lastIn.x.position, 0.75f);
    EXPECT_EQ(blockRecord(0).x, 125);
    EXPECT_EQ(blockRecord(1).x, 500);
}

TEST_F(output_HubTest, StretchOffLeavesTouchesAlone)
{
    // Finger 1 is close to the left and bottom edges, yet with the stretch off its position must
    // arrive unaltered.
    frame(touchAt(0.01f, 0.99f), touchAt(0.5f, 0.5f));
    EXPECT_EQ(edge.calls, 0);
    EXPECT_EQ(blockRecord(0).x, 10);
    EXPECT_EQ(blockRecord(0).y, 990);
}

// Every field of both touches, to compare a caller's records before and after a frame.
std::vector<double> Fields(const ImagePeak2D& t)
{
    return {double(t.x.index), t.x.position, t.x.height,  double(t.x.valid), double(t.y.index),
            t.y.position,      t.y.height,   double(t.y.valid), double(t.pointerId), double(t.tag),
            t.blendWeight,     double(t.reserved)};
}

// The hub works on its own copies: the area test, the clamping, the filters and the edge
// stretch change what it sends, never the caller's records (which are not const here, so a
// hub that wrote through its arguments would be seen).
TEST_F(output_HubTest, CallersTouchesAreNotChanged)
{
    jitter1.boundary = jitter2.boundary = 8;
    jitter1.shift = jitter2.shift = 0.1f;
    edge.on = true;
    struct Case {
        const char* name;
        float x1, x2;  // finger 1 inside the area, finger 2 inside or beyond its right edge
        float left, right;
    } cases[] = {
        {"both inside: filtered and stretched", 0.4f, 0.7f, 0.0f, 1.0f},
        {"finger 2 outside the area: dropped", 0.4f, 1.5f, 0.0f, 1.0f},
        {"finger 1 beyond the screen: clamped", -0.2f, 0.7f, -1.0f, 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImagePeak2D t1 = touchAt(c.x1, 0.5f);
        ImagePeak2D t2 = touchAt(c.x2, 0.25f);
        t1.x.index = 7;
        t1.x.height = 0.03f;
        t1.pointerId = 1;
        t1.tag = 11;
        t1.blendWeight = 0.25f;
        t2.y.index = 3;
        t2.pointerId = 2;
        t2.reserved = 5;
        const std::vector<double> before1 = Fields(t1), before2 = Fields(t2);
        hub->output(t1, t2, c.left, c.right, 0.0f, 1.0f, false);
        EXPECT_EQ(Fields(t1), before1);
        EXPECT_EQ(Fields(t2), before2);
        // The hub did change its own copies, so the comparison above had something to see.
        EXPECT_NE(Fields(hub->finalTouch(0)), before1);
        EXPECT_NE(Fields(hub->finalTouch(1)), before2);
    }
}

} // namespace
