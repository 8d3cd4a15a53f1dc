// The edge stage: warm-up, baseline tracking, the touch-count decision, the window pass and the
// automatic sensitivity measurement during a calibration.
#include <gtest/gtest.h>

#include <vector>

#include "processing/CalibrationShared.h"
#include "processing/GraphBuffer.h"
#include "processing/ProcEdge.h"
#include "processing/SensitivityMeasure.h"
#include "processing/SliderValue.h"

namespace {

constexpr int kLength = 64;

std::vector<float> Flat(float level, int n = kLength)
{
    return std::vector<float>(n, level);
}

// A flat profile with the given samples raised above it.
std::vector<float> WithPeaks(float level, std::initializer_list<std::pair<int, float>> peaks)
{
    std::vector<float> v = Flat(level);
    for (const auto& p : peaks) v[p.first] = level + p.second;
    return v;
}

class EdgeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        edge.SetThreshold(10.0f);
        edge.SetGain(1.0f);
    }

    void Feed(const std::vector<float>& v) { edge.Feed(static_cast<int32_t>(v.size()), v.data(), 1.0f); }

    // Ten ticks that each saw a flat profile: the baseline is then that profile.
    void WarmUp(float level = 0.0f)
    {
        for (int i = 0; i < ProcEdge::kWarmUpTicks; ++i) {
            Feed(Flat(level));
            edge.Tick();
        }
        ASSERT_EQ(edge.WarmUp(), 0);
    }

    CalibrationShared shared;  // the stage's own calibration records
    ProcEdge edge{shared};
};

TEST_F(EdgeTest, OnlyTicksThatSawAProfileEndTheWarmUp)
{
    struct Case {
        int ticksWithProfile;
        int emptyTicks;
        int32_t expectCount;
    } cases[] = {{10, 0, 1}, {9, 0, 0}, {9, 30, 0}, {12, 5, 1}, {0, 50, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.ticksWithProfile << " + " << c.emptyTicks);
        edge.Reset();
        for (int i = 0; i < c.emptyTicks; ++i) edge.Tick();
        for (int i = 0; i < c.ticksWithProfile; ++i) {
            Feed(Flat(0.5f));
            EXPECT_EQ(edge.TouchCount(), 0) << "during warm-up, tick " << i;
            edge.Tick();
        }
        Feed(WithPeaks(0.5f, {{20, 50.0f}}));
        EXPECT_EQ(edge.TouchCount(), c.expectCount);
    }
}

TEST_F(EdgeTest, ThresholdAndSecondPeakDecision)
{
    struct Case {
        const char* what;
        float threshold, gain;
        std::vector<float> profile;
        int32_t count;
        int32_t firstIndex, secondIndex;  // −1: that peak is not valid
    } cases[] = {
        {"below the threshold", 10.0f, 1.0f, WithPeaks(0, {{20, 9.9f}}), 0, -1, -1},
        {"at the threshold", 10.0f, 1.0f, WithPeaks(0, {{20, 10.0f}}), 1, 20, -1},
        {"gain lifts it over", 10.0f, 2.0f, WithPeaks(0, {{20, 5.0f}}), 1, 20, -1},
        {"second exactly half", 10.0f, 1.0f, WithPeaks(0, {{10, 20.0f}, {30, 10.0f}}), 2, 10, 30},
        {"second just below half", 10.0f, 1.0f, WithPeaks(0, {{10, 20.0f}, {30, 9.99f}}), 1, 10, -1},
        {"plateau is one touch", 10.0f, 1.0f, WithPeaks(0, {{10, 20.0f}, {11, 20.0f}, {12, 20.0f}}), 1, 10, -1},
        {"shoulder is one touch", 10.0f, 1.0f,
         WithPeaks(0, {{10, 20.0f}, {11, 16.0f}, {12, 15.0f}, {13, 14.0f}}), 1, 10, -1},
        {"two equal touches", 10.0f, 1.0f, WithPeaks(0, {{10, 20.0f}, {40, 20.0f}}), 2, 10, 40},
        {"ordered by index", 10.0f, 1.0f, WithPeaks(0, {{40, 20.0f}, {12, 15.0f}}), 2, 12, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        edge.Reset();
        edge.SetThreshold(c.threshold);
        edge.SetGain(c.gain);
        WarmUp();
        Feed(c.profile);
        EXPECT_EQ(edge.TouchCount(), c.count);
        EXPECT_EQ(edge.FirstPeak().valid, c.firstIndex >= 0);
        if (c.firstIndex >= 0) {
            EXPECT_EQ(edge.FirstPeak().index, c.firstIndex);
        }
        EXPECT_EQ(edge.SecondPeak().valid, c.secondIndex >= 0);
        if (c.secondIndex >= 0) {
            EXPECT_EQ(edge.SecondPeak().index, c.secondIndex);
        }
    }
}

TEST_F(EdgeTest, OrderRuleCanBeSwitchedOff)
{
    edge.SetOrderPeaks(false);
    WarmUp();
    Feed(WithPeaks(0, {{40, 20.0f}, {12, 15.0f}}));
    ASSERT_EQ(edge.TouchCount(), 2);
    EXPECT_EQ(edge.FirstPeak().index, 40);
    EXPECT_EQ(edge.SecondPeak().index, 12);
}

TEST_F(EdgeTest, PeaksAreRefinedOnTheWorkLine)
{
    WarmUp(0.5f);
    Feed(WithPeaks(0.5f, {{31, 6.0f}, {32, 12.0f}, {33, 6.0f}}));
    ASSERT_EQ(edge.TouchCount(), 1);
    EXPECT_EQ(edge.FirstPeak().index, 32);
    EXPECT_EQ(edge.FirstPeak().position, 32.0f / 63.0f);  // symmetric: on the sample
    EXPECT_EQ(edge.FirstPeak().height, 12.0f);
    EXPECT_EQ(edge.Work().count, kLength);
}

TEST_F(EdgeTest, BaselineRisesSlowlyAndFallsFast)
{
    struct Case {
        std::vector<float> differences;  // one profile per entry, all in one tick
        float expect;                    // baseline after the tick, from 0.5
    } cases[] = {
        {{1.0f}, 0.5f + 0.001f},
        {{-1.0f}, 0.5f - 0.1f},
        {{1.0f, 1.0f, 1.0f}, 0.5f + 0.001f},  // averaged over the tick's profiles
        {{2.0f, 0.0f}, 0.5f + 0.001f},
        {{0.5f, -2.5f}, 0.5f - 0.1f},
        {{}, 0.5f},  // a tick without profiles changes nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.differences.size());
        edge.Reset();
        WarmUp(0.5f);
        for (float d : c.differences) Feed(Flat(0.5f + d));
        edge.Tick();
        const LinearData& base = edge.Baseline();
        ASSERT_EQ(base.count, kLength);
        for (int i = 0; i < kLength; ++i) ASSERT_EQ(base.values[i], c.expect) << "sample " << i;
    }
}

TEST_F(EdgeTest, ARestingFingerIsAbsorbedOnlySlowly)
{
    WarmUp(0.5f);
    const std::vector<float> touch = WithPeaks(0.5f, {{20, 12.0f}});
    for (int tick = 0; tick < 100; ++tick) {
        Feed(touch);
        ASSERT_EQ(edge.TouchCount(), 1) << "tick " << tick;
        edge.Tick();
    }
    // Lifting the finger ends the touch at once.
    Feed(Flat(0.5f));
    EXPECT_EQ(edge.TouchCount(), 0);
}

TEST_F(EdgeTest, ResetRestartsTheWarmUpButKeepsTheLastResult)
{
    WarmUp();
    Feed(WithPeaks(0, {{20, 20.0f}}));
    ASSERT_EQ(edge.TouchCount(), 1);
    edge.Reset();
    EXPECT_EQ(edge.WarmUp(), 10);
    EXPECT_EQ(edge.TouchCount(), 1);
    EXPECT_EQ(edge.Work().count, 0);
    Feed(WithPeaks(0, {{20, 20.0f}}));
    EXPECT_EQ(edge.TouchCount(), 0);
}

TEST_F(EdgeTest, WindowPassFindsTouchesInsideItsWindow)
{
    struct Case {
        const char* what;
        int32_t start;
        std::vector<std::pair<int, float>> bumps;  // profile index, height above the baseline
        int32_t count;
        int32_t firstIndex, secondIndex;
    } cases[] = {
        {"one touch", 14, {{20, 20.0f}}, 1, 20, -1},
        {"two touches, ordered", 14, {{24, 20.0f}, {17, 15.0f}}, 2, 17, 24},
        {"nothing", 14, {}, 0, -1, -1},
        {"window past the end", 58, {{61, 20.0f}}, 1, 61, -1},
        {"window before the start", -5, {{2, 20.0f}}, 1, 2, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        edge.Reset();
        WarmUp(0.5f);
        Feed(Flat(0.5f));
        float window[ProcEdge::kWindowSamples];
        for (int k = 0; k < ProcEdge::kWindowSamples; ++k) {
            float v = 0.5f;
            for (const auto& b : c.bumps) {
                if (b.first == c.start + k) v += b.second;
            }
            window[k] = v;
        }
        edge.WindowPass(c.start, window);
        EXPECT_EQ(edge.WindowTouchCount(), c.count);
        EXPECT_EQ(edge.WindowFirstPeak().valid, c.firstIndex >= 0);
        if (c.firstIndex >= 0) {
            EXPECT_EQ(edge.WindowFirstPeak().index, c.firstIndex);
        }
        EXPECT_EQ(edge.WindowSecondPeak().valid, c.secondIndex >= 0);
        if (c.secondIndex >= 0) {
            EXPECT_EQ(edge.WindowSecondPeak().index, c.secondIndex);
        }
        EXPECT_EQ(edge.TouchCount(), 0);  // the full-profile result is not touched
        EXPECT_EQ(edge.WindowWork().count, kLength);
    }
}

TEST_F(EdgeTest, WindowPassIgnoresStaleSamplesOutsideTheWindow)
{
    WarmUp(0.5f);
    // An old touch at 50 stays in the window line's older samples; the fill hides it.
    float window[ProcEdge::kWindowSamples];
    for (float& v : window) v = 0.5f;
    window[6] = 30.0f;
    edge.WindowPass(44, window);  // touch at 50
    ASSERT_EQ(edge.WindowTouchCount(), 1);
    window[6] = 0.5f;
    window[3] = 20.5f;
    edge.WindowPass(7, window);  // touch at 10; 50 is outside this window
    EXPECT_EQ(edge.WindowTouchCount(), 1);
    EXPECT_EQ(edge.WindowFirstPeak().index, 10);
}

TEST_F(EdgeTest, ProfilesArePublishedToTheGraphOnlyWhileTheirAxisIsSet)
{
    float* graph = GetGraphBuffer();
    for (int i = 0; i < kGraphBufferFloats; ++i) graph[i] = -1.0f;
    WarmUp(0.5f);
    for (int i = 0; i < kGraphBufferFloats; ++i) ASSERT_EQ(graph[i], -1.0f) << "axis 0 published";

    GetGraphLock().axis = GraphAxisY;
    Feed(WithPeaks(0.5f, {{20, 0.25f}}));
    GetGraphLock().axis = GraphAxisNone;
    for (int i = 0; i < kLength; ++i) {
        ASSERT_EQ(graph[kGraphYOffset + i], i == 20 ? 1000.0f : 0.0f) << i;
        ASSERT_EQ(graph[i], -1.0f) << i;
    }
    // The window pass runs with the axis at 0.
    float window[ProcEdge::kWindowSamples];
    for (float& v : window) v = 0.75f;
    edge.WindowPass(10, window);
    EXPECT_EQ(graph[kGraphYOffset + 10], 0.0f);
}

TEST(SensitivityChoiceTest, OneAboveTheFirstGainThatLiftsTheLevel)
{
    struct Case {
        float level, threshold;
        int32_t gainX;
        int32_t expect;   // the choice
        int32_t slider;   // what the 2..50 slider shows
    } cases[] = {
        {0.004f, 10.0f, 15, 12, 12},
        {0.0044f, 10.0f, 15, 11, 11},
        {100.0f, 10.0f, 15, 1, 2},     // already over the limit
        {14.0f, 10.0f, 0, 51, 50},     // needs j = 100: beyond the slider
        {0.0f, 10.0f, 15, 51, 50},     // nothing lifts it: the search stops
        {-3.0f, 10.0f, 15, 51, 50},
        {0.002f, 1.0f, 15, 9, 9},      // limit 5: j = 8 gives 5.24
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.level << " " << c.threshold << " " << c.gainX);
        const int32_t s = SensitivityMeasure::ChooseSensitivity(c.level, c.threshold, c.gainX, 50);
        EXPECT_EQ(s, c.expect);
        SliderValue slider(2, 50, 20);
        slider.Set(s);
        EXPECT_EQ(slider.Get(), c.slider);
    }
}

// Drives both stages through a calibration the way the main panel and the calibration engine do.
class SensitivityMeasureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (ProcEdge* e : {&x, &y}) {
            e->SetThreshold(10.0f);
            e->SetGain(1.0f);
            e->ConnectSensitivity(&sensitivity, &gainX);
            for (int i = 0; i < ProcEdge::kWarmUpTicks; ++i) {
                Frame(0.0f, 0.0f);
                e->Tick();
            }
        }
    }

    // One X profile then one Y profile with a touch of the given heights (0: none).
    void Frame(float hx, float hy)
    {
        shared.measure.xLineMarker = true;
        const std::vector<float> px = WithPeaks(0, {{20, hx}});
        x.Feed(kLength, px.data(), 1.0f);
        const std::vector<float> py = WithPeaks(0, {{30, hy}});
        y.Feed(kLength, py.data(), 1.0f);
    }

    SliderValue sensitivity{2, 50, 20};
    SliderValue gainX{0, 30, 15};
    CalibrationShared shared;  // the stages' own calibration records
    ProcEdge x{shared};
    ProcEdge y{shared};
};

TEST_F(SensitivityMeasureTest, NothingIsMeasuredOutsideACalibration)
{
    for (int i = 0; i < 50; ++i) Frame(0.01f, 0.01f);
    EXPECT_EQ(shared.measure.noiseCount, 0);
}

TEST_F(SensitivityMeasureTest, NoiseIsTakenFromTheFirstThousandProfilesOnce)
{
    shared.flags.CalibrationRunning = true;
    for (int i = 0; i < 499; ++i) Frame(0.001f, 0.003f);
    EXPECT_EQ(shared.measure.noiseCount, 998);
    EXPECT_EQ(shared.measure.noiseMean, 0.0f);
    Frame(0.001f, 0.003f);
    EXPECT_EQ(shared.measure.noiseCount, 1000);
    EXPECT_NEAR(shared.measure.noiseMean, 0.002f, 1e-6f);
    Frame(0.001f, 0.003f);
    EXPECT_EQ(shared.measure.noiseCount, 1001);
    for (int i = 0; i < 10; ++i) Frame(0.5f, 0.5f);
    EXPECT_EQ(shared.measure.noiseCount, 1001);
    EXPECT_NEAR(shared.measure.noiseMean, 0.002f, 1e-6f);
}

TEST_F(SensitivityMeasureTest, FourTargetsChooseTheSensitivity)
{
    CalibrationFlagsRecord& flags = shared.flags;
    SensitivityMeasureRecord& m = shared.measure;
    flags.CalibrationRunning = true;
    for (int i = 0; i < 501; ++i) Frame(0.0f, 0.0f);  // noise: all zero
    ASSERT_EQ(m.noiseCount, 1001);

    for (int target = 0; target < 4; ++target) {
        SCOPED_TRACE(target);
        flags.CalibrationHandshake = 1;
        flags.CalibrationPointIndex = target;
        ASSERT_EQ(m.step, target);
        // The touch heights vary a little; their mean is 0.004 on X and 0.005 on Y.
        for (int i = 0; i < 100; ++i) {
            const float wobble = (i % 2 == 0) ? 0.0005f : -0.0005f;
            Frame(0.004f + wobble, 0.005f + wobble);
            ASSERT_EQ(flags.CalibrationHandshake, 1) << "sample " << i;
        }
        EXPECT_EQ(m.xCount, 100);
        EXPECT_EQ(m.yCount, 100);
        Frame(0.004f, 0.005f);  // the 101st takes the means and finishes the target
        EXPECT_EQ(flags.CalibrationHandshake, 2);
        EXPECT_TRUE(flags.CalibrationRunning);
        EXPECT_NEAR(m.stepMeans[target][0], 0.004f, 1e-6f);
        EXPECT_NEAR(m.stepMeans[target][1], 0.005f, 1e-6f);
        EXPECT_EQ(m.xCount, 0);
        EXPECT_EQ(m.yCount, 0);
        EXPECT_FALSE(m.xDone);
        EXPECT_EQ(sensitivity.Get(), target < 3 ? 20 : 12);
        // Until the engine asks again, nothing more is sampled.
        Frame(0.004f, 0.005f);
        EXPECT_EQ(m.xCount, 0);
    }
    EXPECT_EQ(m.step, 0);
}

TEST_F(SensitivityMeasureTest, SamplesBelongToTheAnnouncedTargetAndAxis)
{
    CalibrationFlagsRecord& flags = shared.flags;
    SensitivityMeasureRecord& m = shared.measure;
    flags.CalibrationRunning = true;
    for (int i = 0; i < 501; ++i) Frame(0.001f, 0.001f);  // noise mean 0.001
    flags.CalibrationHandshake = 1;

    flags.CalibrationPointIndex = 1;  // the engine is at another target than the measurement
    Frame(0.01f, 0.01f);
    EXPECT_EQ(m.xCount, 0);
    EXPECT_EQ(m.yCount, 0);

    flags.CalibrationPointIndex = 0;
    Frame(0.01f, 0.02f);
    EXPECT_EQ(m.xCount, 1);
    EXPECT_EQ(m.yCount, 1);
    EXPECT_EQ(m.xSamples[0], 0.01f);
    EXPECT_EQ(m.ySamples[0], 0.02f);

    // An X height within twice the noise leaves the marker up: the Y line then counts as X.
    Frame(0.0015f, 0.03f);
    EXPECT_EQ(m.xCount, 2);
    EXPECT_EQ(m.xSamples[1], 0.03f);
    EXPECT_EQ(m.yCount, 1);
    EXPECT_FALSE(m.xLineMarker);

    // A finger lifted during the capture restarts this target's statistics.
    flags.CalibrationPointReset = true;
    Frame(0.0f, 0.0f);
    EXPECT_FALSE(flags.CalibrationPointReset);
    EXPECT_EQ(m.xCount, 0);
    EXPECT_EQ(m.yCount, 0);

    // A restart goes back to the first target.
    m.step = 2;
    flags.CalibrationRestart = true;
    Frame(0.0f, 0.0f);
    EXPECT_FALSE(flags.CalibrationRestart);
    EXPECT_EQ(m.step, 0);
}

} // namespace
