// The main panel's processing side: the command machine, the acceptance of answers, the pairing
// of X and Y peaks, the frame step's order and the tick.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "processing/CalibrationShared.h"
#include "processing/CalibrationShared.h"
#include "processing/DualPageCore.h"
#include "processing/GraphBuffer.h"
#include "processing/LinearData.h"
#include "processing/SliderValue.h"

namespace {

// The edge reports (1, 2 and 9) must carry this value as their first argument. A different one
// counts as a pre-scale change and resets both edge stages, so it has to equal the setting the
// core starts with.
constexpr int kEdgeEcho = 2;    // default EdgePreScale
// The centre lines (reports 3 and 4) and the window and probe answers (5 to 8) carry this one. A
// window answer sent with the edge value instead is refused.
constexpr int kCentreEcho = 1;  // default CentrePreScale

// An edge profile of level 100 with a raised peak (120, shoulders 110) at each index. Room for
// the longest frame a report can carry.
std::array<float, 255> EdgeProfile(const std::vector<int>& peaks)
{
    // The array starts uninitialised, so the fill must come before any peak is written. Samples
    // past the length passed with the profile stay at 100.
    std::array<float, 255> v;
    v.fill(100.0f);
    for (int p : peaks) {
        v[p] = 120.0f;
        // The shoulder is raised but never lowered. With peaks at 10 and 11, the second peak's
        // left shoulder would otherwise cut the first one from 120 to 110. The index test keeps a
        // peak at 0 from writing before the array.
        if (p > 0) v[p - 1] = v[p - 1] < 110.0f ? 110.0f : v[p - 1];
        if (p < 63) v[p + 1] = v[p + 1] < 110.0f ? 110.0f : v[p + 1];
    }
    return v;
}

// Ten ticks that saw flat profiles of the given lengths end the edge stages' warm-up (a new Y
// length resets both stages after the first X profile, hence one more); two sweeps of flat grid
// lines give the scan stages their baselines.
void WarmUp(DualPageCore& core, int xLength = 64, int yLength = 64)
{
    // This has to come first, because a tick before the panel is ready does not count the edge
    // stages' warm-up down.
    core.SetPanelReady(true);
    const auto flat = EdgeProfile({});
    for (int i = 0; i < 11; ++i) {
        core.HandleReport1(kEdgeEcho, xLength, flat.data());
        core.HandleReport2(kEdgeEcho, yLength, flat.data());
        core.Tick();
    }
    for (int sweep = 0; sweep < 2; ++sweep)
        for (int line = 0; line < 64; ++line) {
            core.HandleReport3(kCentreEcho, line, 64, flat.data());
            core.HandleReport4(kCentreEcho, line, 64, flat.data());
        }
    // The flat Y profiles above already ran frames, since a decision without touches emits one at
    // once. Tests can therefore expect absolute counts after this call. The command sequence is
    // not reset, so they must read it before comparing.
    core.SetFrameCounter(0);
}

// X has to go first. The decision runs on the Y profile and uses the X peaks found before it, so
// the swapped order would pair new Y peaks with the previous X peaks. One call therefore advances
// the command sequence by one.
void Profiles(DualPageCore& core, const std::vector<int>& xPeaks, const std::vector<int>& yPeaks,
              int xLength = 64, int yLength = 64)
{
    const auto x = EdgeProfile(xPeaks);
    const auto y = EdgeProfile(yPeaks);
    core.HandleReport1(kEdgeEcho, xLength, x.data());
    core.HandleReport2(kEdgeEcho, yLength, y.data());
}

// The parameters mean different things per command: window starts for 9, a line and two positions
// on the other axis for 5 to 8. Unused ones are 0.
struct Command {
    int command, p1, p2, p3, sequence;
};

Command Current(DualPageCore& core)
{
    Command c{};
    core.GetCommand(&c.command, &c.p1, &c.p2, &c.p3, &c.sequence);
    return c;
}

// Records what the frame step reaches outside, in order.
class Recorder : public FrameCalibration, public SettingsSaver, public ActiveAreaSource,
                 public TouchOutput, public ScanViewFeed {
public:
    void step(const ImagePeak2D& touch) override
    {
        calls.push_back("step");
        stepped.push_back(touch);
    }
    void mapPoint(const ImagePeak2D& source, ImagePeak2D& destination) override
    {
        calls.push_back("map");
        // The whole touch is copied first so that validity, index and the y part survive. Halving
        // only x then lets a test tell a mapped touch from a raw one, while y shows that nothing
        // else was changed.
        destination.CopyFrom(&source);
        destination.x.position = source.x.position * 0.5f;  // visible mapping
    }
    bool isFinished() const override
    {
        calls.push_back("isFinished");
        return finished;
    }
    void clearFinished() override
    {
        calls.push_back("clearFinished");
        // Dropping the flag here makes the save a single event: the next frame's isFinished
        // answers false.
        finished = false;
    }
    void SaveSettings() override { calls.push_back("save"); }
    // Only this one of the four area getters records itself, so one reading of the area gives one
    // "area" entry in the expected order.
    float AreaLeft() const override { calls.push_back("area"); return 0.1f; }
    float AreaRight() const override { return 0.9f; }
    float AreaTop() const override { return 0.2f; }
    float AreaBottom() const override { return 0.8f; }
    void output(const ImagePeak2D& t1, const ImagePeak2D& t2, float left, float right, float top,
                float bottom, bool jitterOff) override
    {
        // Both touches are stored even when absent, so the size of out1 is the number of frames
        // that reached the output and back() is the latest.
        calls.push_back("output");
        out1.push_back(t1);
        out2.push_back(t2);
        area[0] = left; area[1] = right; area[2] = top; area[3] = bottom;
        secondJitterOff = jitterOff;
    }
    void ProfileLength(Axis axis, int32_t length) override
    {
        lengths.push_back({static_cast<int>(axis), static_cast<int>(length)});
    }
    void Profile(Axis axis, const LinearData& work, const ImagePeak2D& m0, const ImagePeak2D& m1) override
    {
        lastAxis = axis;
        lastWorkCount = work.count;
        marker0 = m0;
        marker1 = m1;
        // The axis is sampled inside the callback because it is back to none once the report
        // handler returns. The start value of -1 shows that no profile was fed at all.
        graphAxisDuringFeed = GetGraphLock().axis;
    }
    void RefreshIfChanged() override { ++refreshes; }

    mutable std::vector<std::string> calls;  // const reads are recorded too
    std::vector<ImagePeak2D> stepped, out1, out2;
    std::vector<std::pair<int, int>> lengths;
    bool finished = false;
    float area[4] = {};
    bool secondJitterOff = false;
    int lastAxis = 0, lastWorkCount = 0, refreshes = 0, graphAxisDuringFeed = -1;
    ImagePeak2D marker0, marker1;
};

// One recorder stands behind all five sinks, so a single call list shows the order across the
// interfaces. The calibration records are declared before the core because members are built in
// declaration order and the core is constructed from them.
class FrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FrameSinks sinks;
        sinks.calibration = &rec;
        sinks.settings = &rec;
        sinks.activeArea = &rec;
        sinks.output = &rec;
        sinks.views = &rec;
        core.SetSinks(sinks);
    }

    void WarmUp()
    {
        ::WarmUp(core);
        // The warm-up frames reached the sinks too; without these clears they would appear ahead
        // of the calls a test compares. The profile lengths and view counters are not cleared
        // here.
        rec.calls.clear();
        rec.out1.clear();
        rec.out2.clear();
        rec.stepped.clear();
    }
    // The leading colons are needed: inside the class the member's name hides the free function,
    // and the unqualified call would not find it.
    void Profiles(const std::vector<int>& x, const std::vector<int>& y) { ::Profiles(core, x, y); }
    Command Current() { return ::Current(core); }

    Recorder rec;
    CalibrationShared shared;  // the panel's own calibration records
    DualPageCore core{shared};
};

TEST(FrameDecisionTest, DecisionChoosesTheCommandFromTheTouchCounts)
{
    struct Case {
        std::vector<int> x, y;
        Command expect;  // sequence ignored
        bool frame;
    };
    // Command 9 starts its windows six samples before the peaks: X 3 gives -3, held at 0, and X 60
    // gives 54, held at 50. Commands 5 and 6 read five samples around the single peak, so its
    // position is kept in 2..61: 1 becomes 2 and 62 becomes 61. Commands 7 and 8 read three
    // samples around both peaks of the axis where they lie further apart, on the line of the other
    // axis's first peak: X 10 and 50 against Y 20 and 24 probes row 20.
    const Case cases[] = {
        {{3}, {30}, {9, 0, 24, 0, 0}, true},
        {{60}, {7}, {9, 50, 1, 0, 0}, true},
        {{1}, {10, 40}, {5, 2, 10, 40, 0}, false},
        {{62}, {10, 40}, {5, 61, 10, 40, 0}, false},
        {{10, 40}, {1}, {6, 2, 10, 40, 0}, false},
        {{10, 50}, {20, 24}, {7, 20, 10, 50, 0}, false},   // closer in Y
        {{20, 24}, {10, 50}, {8, 20, 10, 50, 0}, false},   // closer in X
        {{10, 20}, {30, 40}, {8, 10, 30, 40, 0}, false},   // equal: column probe
        {{0, 63}, {20, 24}, {7, 20, 1, 62, 0}, false},     // probe columns kept inside 1..62
        {{}, {30}, {0, 0, 0, 0, 0}, true},
        {{}, {}, {0, 0, 0, 0, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "x " << (c.x.empty() ? -1 : c.x[0]) << " y "
                                          << (c.y.empty() ? -1 : c.y[0]) << " cmd " << c.expect.command);
        // A new core per case keeps peaks, damping and counters of one case out of the next.
        CalibrationShared freshShared;
        DualPageCore fresh(freshShared);
        ::WarmUp(fresh);
        // Read after the warm-up, whose decisions have already moved the sequence on.
        const Command before = ::Current(fresh);
        ::Profiles(fresh, c.x, c.y);
        ASSERT_EQ(fresh.XEdge().TouchCount(), static_cast<int>(c.x.size()));
        ASSERT_EQ(fresh.YEdge().TouchCount(), static_cast<int>(c.y.size()));

        const Command got = ::Current(fresh);
        EXPECT_EQ(got.command, c.expect.command);
        EXPECT_EQ(got.p1, c.expect.p1);
        EXPECT_EQ(got.p2, c.expect.p2);
        EXPECT_EQ(got.p3, c.expect.p3);
        EXPECT_EQ(got.sequence, (before.sequence + 1) % 256);
        // Commands 0 and 9 need no answer to pair the peaks, so their frame runs at once. Commands
        // 5 to 8 leave the pairing open, and the frame waits for the answer.
        EXPECT_EQ(fresh.FrameCounter(), c.frame ? 1 : 0);
    }
}

TEST_F(FrameTest, RowWindowAnswerIsAcceptedOnlyWhenItEchoesTheCommand)
{
    WarmUp();
    Profiles({1}, {10, 40});
    ASSERT_EQ(Current().command, 5);
    const Command asked = Current();

    // Dips at column 2 of row 10 and of row 40.
    const float v[10] = {100, 100, 80, 100, 100, 100, 100, 70, 100, 100};
    struct Case { int selector, p1, p2, p3, n; bool accepted; };
    // Each refused row differs from the asked 2, 10, 40 with ten values in a single respect, so
    // every check is proved on its own. The matching row comes last, and its touches are what the
    // checks after the loop read.
    const Case cases[] = {
        {kCentreEcho, 2, 10, 41, 10, false},
        {kCentreEcho, 3, 10, 40, 10, false},
        {kEdgeEcho, 2, 10, 40, 10, false},   // wrong pre-scale echo
        {kCentreEcho, 2, 10, 40, 9, false},
        {kCentreEcho, 2, 10, 40, 10, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.selector << " " << c.p1 << " " << c.p2 << " " << c.p3 << " n " << c.n);
        const int frames = core.FrameCounter();
        core.HandleReport5(c.selector, c.p1, c.p2, c.p3, 0, c.n, v);
        EXPECT_EQ(core.FrameCounter() - frames, c.accepted ? 1 : 0);
        const Command now = Current();
        // An answer, taken or refused, completes a command and does not issue one, so command and
        // sequence stay as they were.
        EXPECT_EQ(now.command, asked.command);
        EXPECT_EQ(now.sequence, asked.sequence);
    }
    // Touch 1 is row 10's dip with the first Y peak, touch 2 row 40's with the second.
    EXPECT_EQ(core.Touch1().x.index, 2);
    // Column 2 is derived from the answer: the five values start at p1 - 2 = 0 and the dip is at
    // offset 2. The y index comes from the edge peak, not from the window.
    EXPECT_EQ(core.Touch1().y.index, 10);
    EXPECT_EQ(core.Touch2().x.index, 2);
    EXPECT_EQ(core.Touch2().y.index, 40);

    // The wrong answer type is not accepted for command 5.
    const int frames = core.FrameCounter();
    // Every echoed parameter and the value count are right here, which leaves the report type as
    // the sole reason for refusal.
    core.HandleReport6(kCentreEcho, 2, 10, 40, 0, 10, v);
    EXPECT_EQ(core.FrameCounter(), frames);
}

TEST_F(FrameTest, ColumnWindowAnswerPairsXPeaksWithTheColumnDips)
{
    WarmUp();
    Profiles({10, 40}, {30});
    const Command asked = Current();
    ASSERT_EQ(asked.command, 6);
    ASSERT_EQ(asked.p1, 30);
    // Column 10 dips at row 29, column 40 at row 31.
    const float v[10] = {100, 80, 100, 100, 100, 100, 100, 100, 80, 100};
    core.HandleReport6(kCentreEcho, asked.p1, asked.p2, asked.p3, 0, 10, v);
    EXPECT_EQ(core.FrameCounter(), 1);
    EXPECT_EQ(core.Touch1().x.index, 10);
    // The window starts at row 30 - 2 = 28. The dip at offset 1 of the first five values gives row
    // 29; the one at offset 3 of the second five gives row 31. Each X peak thus gets its own row
    // although the Y edge saw just one peak.
    EXPECT_EQ(core.Touch1().y.index, 29);
    EXPECT_EQ(core.Touch2().x.index, 40);
    EXPECT_EQ(core.Touch2().y.index, 31);
}

TEST(FrameProbeTest, ProbeAnswersPairByTheSideOfTheMidpoint)
{
    struct Case {
        bool rowProbe;
        bool dipOnFirst;  // the dip lies at the first probed position
        bool straight;    // X first pairs with Y first
    };
    // The rule is the same for both probes. The probed line belongs to the first peak of one axis,
    // so a dip at the first position joins both first peaks, and a dip at the second position
    // crosses them.
    const Case cases[] = {{true, true, true}, {true, false, false}, {false, true, true}, {false, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "row " << c.rowProbe << " dip on first " << c.dipOnFirst);
        CalibrationShared coreShared;
        DualPageCore core(coreShared);
        ::WarmUp(core);
        // The peak pairs lie 40 apart on one axis and 4 on the other, which forces the wanted
        // probe: row 20 at columns 10 and 50, or column 20 at rows 10 and 50.
        if (c.rowProbe)
            ::Profiles(core, {10, 50}, {20, 24});
        else
            ::Profiles(core, {20, 24}, {10, 50});
        const Command asked = ::Current(core);
        ASSERT_EQ(asked.command, c.rowProbe ? 7 : 8);
        const float dip[3] = {100, 80, 100};
        const float flat[3] = {100, 100, 100};
        float v[6];
        for (int k = 0; k < 3; ++k) {
            // The answer holds three values around the first position, then three around the
            // second. Only one group dips, as a finger covers one of the two crossings.
            v[k] = c.dipOnFirst ? dip[k] : flat[k];
            v[3 + k] = c.dipOnFirst ? flat[k] : dip[k];
        }
        if (c.rowProbe)
            core.HandleReport7(kCentreEcho, asked.p1, asked.p2, asked.p3, 0, 6, v);
        else
            core.HandleReport8(kCentreEcho, asked.p1, asked.p2, asked.p3, 0, 6, v);
        ASSERT_EQ(core.FrameCounter(), 1);
        const int xFirst = core.XEdge().FirstPeak().index, xSecond = core.XEdge().SecondPeak().index;
        const int yFirst = core.YEdge().FirstPeak().index, ySecond = core.YEdge().SecondPeak().index;
        EXPECT_EQ(core.Touch1().x.index, xFirst);
        EXPECT_EQ(core.Touch2().x.index, xSecond);
        // Touch 1 keeps the first X peak in both pairings; only the Y peaks change places. With
        // the row probe dipping at column 50, row 20 belongs to X 50, so touch 1 becomes 10 with
        // 24.
        EXPECT_EQ(core.Touch1().y.index, c.straight ? yFirst : ySecond);
        EXPECT_EQ(core.Touch2().y.index, c.straight ? ySecond : yFirst);

        // A probe answer with five values is not accepted.
        if (c.rowProbe) core.HandleReport7(kCentreEcho, asked.p1, asked.p2, asked.p3, 0, 5, v);
        else core.HandleReport8(kCentreEcho, asked.p1, asked.p2, asked.p3, 0, 5, v);
        EXPECT_EQ(core.FrameCounter(), 1);
    }
}

TEST_F(FrameTest, EdgeWindowReportNeedsTwentySixValuesAndReRunsTheDecision)
{
    WarmUp();
    Profiles({30}, {30});
    const Command asked = Current();
    ASSERT_EQ(asked.command, 9);
    ASSERT_EQ(core.FrameCounter(), 1);
    std::array<float, 26> w;
    w.fill(100.0f);

    // One value short, the report is dropped whole: no decision, so neither the sequence nor the
    // frame counter moves.
    core.HandleReport9(kEdgeEcho, asked.p1, asked.p2, 0, 0, 25, w.data());
    EXPECT_EQ(Current().sequence, asked.sequence);
    EXPECT_EQ(core.FrameCounter(), 1);

    // Unlike answers 5 to 8, this report issues a command again, so the sequence advances. The
    // window values are flat, yet command 9 stays, because the decision still goes by the peaks of
    // the last full profiles.
    core.HandleReport9(kEdgeEcho, asked.p1, asked.p2, 0, 0, 26, w.data());
    EXPECT_EQ(Current().sequence, (asked.sequence + 1) % 256);
    EXPECT_EQ(Current().command, 9);
    EXPECT_EQ(core.FrameCounter(), 2);  // the same touch is emitted again
}

TEST_F(FrameTest, SequenceWrapsFrom255To0)
{
    WarmUp();
    const int start = Current().sequence;
    const auto flat = EdgeProfile({});
    // Each Y profile advances the sequence by one, with or without an X profile. Starting from 11,
    // for example, 244 reports lead to 255.
    for (int i = 0; i < 256 - start - 1; ++i) core.HandleReport2(kEdgeEcho, 64, flat.data());
    EXPECT_EQ(Current().sequence, 255);
    core.HandleReport2(kEdgeEcho, 64, flat.data());
    EXPECT_EQ(Current().sequence, 0);
}

TEST_F(FrameTest, FrameStepRunsItsStagesInOrder)
{
    WarmUp();
    core.SetDisableSecondTouchJitter(true);
    // Set before the profiles so that the very first frame finds the calibration finished and
    // takes the saving branch.
    rec.finished = true;
    Profiles({30}, {30});
    // The calibration step precedes the mapping, so it works on unmapped positions. The flag is
    // cleared after the save, and the mapping runs for both touch slots although one finger is
    // down.
    const std::vector<std::string> expected = {"area", "step", "isFinished", "save", "clearFinished",
                                               "map", "map", "output"};
    EXPECT_EQ(rec.calls, expected);
    EXPECT_FLOAT_EQ(rec.area[0], 0.1f);
    EXPECT_FLOAT_EQ(rec.area[1], 0.9f);
    EXPECT_FLOAT_EQ(rec.area[2], 0.2f);
    EXPECT_FLOAT_EQ(rec.area[3], 0.8f);
    EXPECT_TRUE(rec.secondJitterOff);

    // Calibration sees the raw touch; the output sees it only from the third frame (damper),
    // mapped.
    ASSERT_EQ(rec.stepped.size(), 1u);
    EXPECT_TRUE(rec.stepped[0].x.valid);
    EXPECT_EQ(rec.stepped[0].x.position, core.XEdge().FirstPeak().position);
    EXPECT_FALSE(rec.out1.back().present());
    // The damper holds a new touch back until its third frame, so two more equal frames are needed
    // before the output shows it.
    Profiles({30}, {30});
    Profiles({30}, {30});
    ASSERT_EQ(rec.out1.size(), 3u);
    EXPECT_TRUE(rec.out1.back().present());
    // The damper's mean of three equal positions (summed, then divided by 3 in float), through
    // the visible mapping (x halved).
    const auto meanOfThree = [](float v) { return ((v + v) + v) / 3.0f; };
    // Exact equality works because the helper repeats the damper's float operations in the same
    // order, and halving adds no rounding. An epsilon would be needed if either order changed.
    EXPECT_EQ(rec.out1.back().x.position, meanOfThree(core.XEdge().FirstPeak().position) * 0.5f);
    EXPECT_EQ(rec.out1.back().y.position, meanOfThree(core.YEdge().FirstPeak().position));
    EXPECT_FALSE(rec.out2.back().present());
    // Saved once only: the flag was cleared.
    int saves = 0;
    // The list spans all three frames, so a second save in a later one would be counted.
    for (const auto& c : rec.calls) saves += c == "save";
    EXPECT_EQ(saves, 1);
}

TEST_F(FrameTest, WithoutSinksTheFrameStepStillTracksAndCounts)
{
    DualPageCore bare(shared);
    bare.SetPanelReady(true);
    const auto flat = EdgeProfile({});
    for (int i = 0; i < 10; ++i) {
        bare.HandleReport1(kEdgeEcho, 64, flat.data());
        bare.HandleReport2(kEdgeEcho, 64, flat.data());
        bare.Tick();
    }
    // The counter is not zeroed here as the warm-up helper does, so the check has to be on the
    // difference.
    const int frames = bare.FrameCounter();
    const auto x = EdgeProfile({20});
    bare.HandleReport1(kEdgeEcho, 64, x.data());
    bare.HandleReport2(kEdgeEcho, 64, x.data());
    EXPECT_EQ(bare.FrameCounter(), frames + 1);
    // The touch is tracked although nobody receives it: tracking does not hang on an output being
    // connected.
    EXPECT_EQ(bare.Tracker().ActiveCount(), 1);
}

TEST_F(FrameTest, TickFollowsBaselinesOnlyOnceThePanelIsReady)
{
    const auto flat = EdgeProfile({});
    for (int i = 0; i < 20; ++i) {
        core.HandleReport1(kEdgeEcho, 64, flat.data());
        core.Tick();
    }
    // Twenty ticks, each with a profile, would have ended a warm-up of ten twice over; the count
    // stays at 10 because the panel is not ready. The view refresh is held back by the same
    // condition.
    EXPECT_EQ(core.XEdge().WarmUp(), 10);
    EXPECT_EQ(rec.refreshes, 0);
    core.SetPanelReady(true);
    core.HandleReport1(kEdgeEcho, 64, flat.data());
    core.Tick();
    EXPECT_EQ(core.XEdge().WarmUp(), 9);
    EXPECT_EQ(core.YEdge().WarmUp(), 10);  // no Y profile: the tick does not count
    EXPECT_EQ(rec.refreshes, 1);
}

TEST_F(FrameTest, EdgeLengthOrPreScaleChangeResetsBothEdgeStages)
{
    WarmUp();
    struct Case { int selector; int n; bool reset; int expectLength; };
    // The rows build on each other. Going from 64 to 48 resets, repeating 48 does not, and the
    // last row keeps the length but changes the pre-scale, which resets just the same.
    const Case cases[] = {
        {kEdgeEcho, 64, false, 64},
        {kEdgeEcho, 48, true, 48},
        {kEdgeEcho, 48, false, 48},
        {kEdgeEcho + 1, 48, true, 48},
    };
    SliderValue edgePreScale(0, 15, kEdgeEcho);
    core.ConnectPreScales(&edgePreScale, nullptr);
    const auto flat = EdgeProfile({});
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.selector << " " << c.n);
        // Both stages out of warm-up first, with the board echoing the current setting.
        for (int i = 0; i < 10; ++i) {
            // The lengths are read back from the core because X may be at 48 while Y is still at
            // 64. A fixed length here would itself be a change and restart the warm-up that this
            // loop is meant to end.
            core.HandleReport1(edgePreScale.Get(), core.XLength(), flat.data());
            core.HandleReport2(edgePreScale.Get(), core.YLength(), flat.data());
            core.Tick();
        }
        ASSERT_EQ(core.XEdge().WarmUp(), 0);
        ASSERT_EQ(core.YEdge().WarmUp(), 0);
        rec.lengths.clear();
        core.HandleReport1(c.selector, c.n, flat.data());
        EXPECT_EQ(core.XLength(), c.expectLength);
        EXPECT_EQ(core.XEdge().WarmUp(), c.reset ? 10 : 0);
        // The Y stage restarts as well, although just an X report was sent: the two must come out
        // of warm-up under the same settings.
        EXPECT_EQ(core.YEdge().WarmUp(), c.reset ? 10 : 0);
        // One reset gives one length notice, for the axis that reported. It is sent on a pre-scale
        // change too, where the length is still 48.
        EXPECT_EQ(rec.lengths.size(), c.reset ? 1u : 0u);
        if (c.reset) {
            EXPECT_EQ(rec.lengths[0].first, ScanViewFeed::X);
            EXPECT_EQ(rec.lengths[0].second, c.n);
        }
        // The echo the board was last sent becomes the expected one.
        edgePreScale.Set(c.selector);
    }
}

TEST_F(FrameTest, EdgeProfilesFeedTheViewsUnderTheirGraphAxis)
{
    WarmUp();
    const auto x = EdgeProfile({12});
    core.HandleReport1(kEdgeEcho, 64, x.data());
    EXPECT_EQ(rec.lastAxis, ScanViewFeed::X);
    EXPECT_EQ(rec.graphAxisDuringFeed, GraphAxisX);
    EXPECT_EQ(GetGraphLock().axis, GraphAxisNone);
    EXPECT_EQ(rec.lastWorkCount, 64);
    // X peaks travel in the y part.
    EXPECT_TRUE(rec.marker0.y.valid);
    EXPECT_EQ(rec.marker0.y.index, 12);
    EXPECT_FALSE(rec.marker0.x.valid);
    EXPECT_EQ(rec.marker0.pointerId, 0);
    EXPECT_EQ(rec.marker1.pointerId, 1);
    EXPECT_TRUE(shared.measure.xLineMarker);

    // Lowered by hand, since the X profile left it raised; otherwise the last check could not tell
    // whether the Y profile had set it.
    shared.measure.xLineMarker = false;
    const auto y = EdgeProfile({33});
    core.HandleReport2(kEdgeEcho, 64, y.data());
    EXPECT_EQ(rec.lastAxis, ScanViewFeed::Y);
    EXPECT_EQ(rec.graphAxisDuringFeed, GraphAxisY);
    EXPECT_EQ(GetGraphLock().axis, GraphAxisNone);
    EXPECT_TRUE(rec.marker0.x.valid);
    EXPECT_EQ(rec.marker0.x.index, 33);
    EXPECT_FALSE(rec.marker0.y.valid);
    EXPECT_FALSE(shared.measure.xLineMarker);  // only X profiles raise it
}

TEST_F(FrameTest, CentreLinesResetBothScanStagesOnChangeAndIgnoreMissingLines)
{
    WarmUp();
    ASSERT_EQ(core.RowScan().WarmUp(), 0);
    ASSERT_EQ(core.ColumnScan().WarmUp(), 0);
    const auto flat = EdgeProfile({});

    // Lines run from 0 to 63. The differing length of 32 makes the point: the line number is
    // checked before the length, so a bad line cannot trigger a reset.
    core.HandleReport3(kCentreEcho, 64, 32, flat.data());  // no such line: ignored entirely
    EXPECT_EQ(core.RowLength(), 64);
    EXPECT_EQ(core.RowScan().WarmUp(), 0);

    core.HandleReport3(kCentreEcho, 5, 32, flat.data());
    EXPECT_EQ(core.RowLength(), 32);
    EXPECT_EQ(core.RowScan().WarmUp(), 2);
    EXPECT_EQ(core.ColumnScan().WarmUp(), 2);
    EXPECT_EQ(core.RowScan().Raw(5).count, 32);

    // The column length is unchanged at 64, so the other pre-scale alone causes this reset.
    core.HandleReport4(kCentreEcho + 1, 0, 64, flat.data());
    EXPECT_EQ(core.ColumnLength(), 64);
    EXPECT_EQ(core.ColumnScan().WarmUp(), 1);  // reset to 2, then line 0 counted
}

TEST(FrameOddLengthTest, AnswersForProfilesOutsideFiveToSixtyFourSamplesAreDropped)
{
    // The parameters are clamped to the profile lengths, which the board sets: a length beyond
    // the 64 grid lines (or below 5) would put the windows outside the lines, and a frame from
    // such an answer could only carry the peaks of an earlier one. Such answers are dropped;
    // at 5 and 64 samples they are taken.
    struct Case {
        int xLength, yLength;
        std::vector<int> x, y;
        int command;
        bool taken;
    };
    // With 200 X samples the limit for command 5 is 197, so column 62 stays and its window would
    // cover 60 to 64, past the last grid line. In the 65-sample row the probed places do exist,
    // and the length alone refuses the answer. With 5 samples the range shrinks to the single
    // column 2, whose window 0 to 4 just fits.
    const Case cases[] = {
        {200, 64, {62}, {10, 40}, 5, false},
        {3, 64, {1}, {10, 40}, 5, false},
        {4, 64, {1}, {10, 40}, 5, false},
        {64, 200, {10, 40}, {62}, 6, false},
        {200, 64, {10, 63}, {20, 24}, 7, false},
        {64, 200, {20, 24}, {10, 63}, 8, false},
        {65, 64, {20, 24}, {10, 50}, 8, false},
        {5, 64, {1}, {10, 40}, 5, true},
        {64, 5, {10, 40}, {1}, 6, true},
        {64, 64, {10, 63}, {20, 24}, 7, true},
    };
    const float v[10] = {100, 100, 80, 100, 100, 100, 100, 70, 100, 100};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.xLength << "x" << c.yLength << " cmd " << c.command);
        CalibrationShared coreShared;
        DualPageCore core(coreShared);
        Recorder rec;
        FrameSinks sinks;
        sinks.output = &rec;
        core.SetSinks(sinks);
        WarmUp(core, c.xLength, c.yLength);
        Profiles(core, c.x, c.y, c.xLength, c.yLength);
        // Frames from the warm-up have reached the output already; cleared, the list holds nothing
        // but what the answer below causes.
        rec.out1.clear();
        const Command asked = Current(core);
        ASSERT_EQ(asked.command, c.command);
        switch (c.command) {
        // The answer echoes the asked parameters exactly, so a refusal can come from the profile
        // length only.
        case 5: core.HandleReport5(kCentreEcho, asked.p1, asked.p2, asked.p3, 0, 10, v); break;
        case 6: core.HandleReport6(kCentreEcho, asked.p1, asked.p2, asked.p3, 0, 10, v); break;
        case 7: core.HandleReport7(kCentreEcho, asked.p1, asked.p2, asked.p3, 0, 6, v); break;
        case 8: core.HandleReport8(kCentreEcho, asked.p1, asked.p2, asked.p3, 0, 6, v); break;
        }
        EXPECT_EQ(core.FrameCounter(), c.taken ? 1 : 0);
        EXPECT_EQ(rec.out1.size(), c.taken ? 1u : 0u);
    }
}

TEST(FrameTuningTest, RefreshPushesThresholdGainAndSmoothingAndTakesTheFrameCounter)
{
    struct Case { int threshold, sensitivity, gainX; float expectGain; };
    // The gain is two to the power of gainX times sensitivity per cent: 20 and 15 give 32768 * 0.2
    // = 6553.6, and 2 and 0 give 0.02.
    const Case cases[] = {
        {10, 20, 15, 32768.0f * 0.2f},
        {1, 2, 0, 0.02f},
        {40, 50, 30, 1073741824.0f * 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sensitivity);
        CalibrationShared coreShared;
        DualPageCore core(coreShared);
        core.PushTuning(c.threshold, c.sensitivity, c.gainX, 80, 70, 60);
        const float share = static_cast<float>(c.sensitivity) * 0.01f;
        // Compared exactly because the share is formed by the same float steps. The literals in
        // the table round differently, hence the tolerant comparison for them.
        EXPECT_EQ(DualPageCore::EdgeGain(c.sensitivity, c.gainX), std::ldexp(1.0f, c.gainX) * share);
        EXPECT_FLOAT_EQ(core.XEdge().Gain(), c.expectGain);
        EXPECT_EQ(core.YEdge().Gain(), core.XEdge().Gain());
        EXPECT_EQ(core.XEdge().Threshold(), static_cast<float>(c.threshold));
        EXPECT_EQ(core.YEdge().Threshold(), static_cast<float>(c.threshold));
        // Three different values are passed so that a mix-up of the centre, radius and angle
        // arguments would show.
        EXPECT_EQ(core.PairSmoother().CentreDamping(), 80);
        EXPECT_EQ(core.PairSmoother().RadiusDamping(), 70);
        EXPECT_EQ(core.PairSmoother().AngleDamping(), 60);
    }

    CalibrationShared coreShared;
    DualPageCore core(coreShared);
    WarmUp(core);
    Profiles(core, {}, {});
    Profiles(core, {}, {});
    // Both empty profile pairs ran a frame. Taking the counter returns the 2 and sets it back to
    // 0, so the next caller counts from there.
    EXPECT_EQ(core.TakeFrameCounter(), 2);
    EXPECT_EQ(core.FrameCounter(), 0);
}

}  // namespace
