// The two edge stages on the board simulator's profiles: the positions they find against the
// simulator's true finger positions, with the levels the main panel uses by default (threshold
// 10, gain 2^15 × 20 × 0.01).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "processing/CalibrationShared.h"
#include "processing/ProcEdge.h"
#include "qr7sim/SimSignals.h"

namespace {

constexpr float kTolerance = 0.01f;

class EdgeOnSimulatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim.configure(qr7sim::SimOptions{});
        const float gain = std::ldexp(1.0f, 15) * (20.0f * 0.01f);
        for (ProcEdge* e : {&x, &y}) {
            e->SetThreshold(10.0f);
            e->SetGain(gain);
        }
    }

    // One X and one Y profile as the board sends them every 10 ms, then the baseline tick.
    void Frame()
    {
        sim.setTimeMs(10.0 * frame++);
        float px[64];
        float py[64];
        for (int i = 0; i < sim.linesX(); ++i) px[i] = sim.edgeX(i);
        for (int i = 0; i < sim.linesY(); ++i) py[i] = sim.edgeY(i);
        x.Feed(sim.linesX(), px, 1.0f);
        y.Feed(sim.linesY(), py, 1.0f);
        x.Tick();
        y.Tick();
    }

    void Fingers(const qr7sim::FoilFinger& a, const qr7sim::FoilFinger& b = {}) { sim.setFingers(a, b); }

    static qr7sim::FoilFinger At(float fx, float fy)
    {
        qr7sim::FoilFinger f;
        f.down = true;
        f.x = fx;
        f.y = fy;
        f.strength = 1.0f;
        return f;
    }

    qr7sim::SimSignals sim;
    CalibrationShared shared;  // the stages' own calibration records
    ProcEdge x{shared};
    ProcEdge y{shared};
    int frame = 0;
};

TEST_F(EdgeOnSimulatorTest, AFingerHeldStillIsOneTouchAtItsPlace)
{
    const float places[][2] = {{0.5f, 0.5f},   {0.37f, 0.61f}, {0.123f, 0.871f},
                               {0.9f, 0.15f},  {0.05f, 0.05f}, {0.95f, 0.95f},
                               {0.513f, 0.49f}, {0.7f, 0.3f}};
    for (const auto& p : places) {
        SCOPED_TRACE(::testing::Message() << p[0] << "," << p[1]);
        x.Reset();
        y.Reset();
        Fingers({});
        // Nothing is reported while the baseline is learned. (Right after it, the baseline is
        // one noisy profile, so a noise peak may pass the threshold for a frame or two.)
        for (int i = 0; i < ProcEdge::kWarmUpTicks; ++i) {
            Frame();
            ASSERT_EQ(x.TouchCount(), 0);
            ASSERT_EQ(y.TouchCount(), 0);
        }
        for (int i = 0; i < 5; ++i) Frame();
        Fingers(At(p[0], p[1]));
        for (int i = 0; i < 50; ++i) {
            Frame();
            ASSERT_EQ(x.TouchCount(), 1) << "frame " << i;
            ASSERT_EQ(y.TouchCount(), 1) << "frame " << i;
            ASSERT_NEAR(x.FirstPeak().position, p[0], kTolerance) << "frame " << i;
            ASSERT_NEAR(y.FirstPeak().position, p[1], kTolerance) << "frame " << i;
        }
        // Lifted: the touch ends. The baseline, raised a little under the finger, falls back
        // within a few ticks; a noise peak may still pass the threshold now and then.
        Fingers({});
        int withTouch = 0;
        for (int i = 0; i < 100; ++i) {
            Frame();
            if (x.TouchCount() > 0 || y.TouchCount() > 0) ++withTouch;
        }
        EXPECT_LE(withTouch, 10);
    }
}

TEST_F(EdgeOnSimulatorTest, ADragIsFollowed)
{
    for (int i = 0; i < ProcEdge::kWarmUpTicks; ++i) Frame();
    for (int i = 0; i <= 400; ++i) {
        const float t = static_cast<float>(i) / 400.0f;
        const float fx = 0.1f + 0.8f * t;
        const float fy = 0.8f - 0.6f * t;
        Fingers(At(fx, fy));
        Frame();
        ASSERT_EQ(x.TouchCount(), 1) << "step " << i;
        ASSERT_EQ(y.TouchCount(), 1) << "step " << i;
        ASSERT_NEAR(x.FirstPeak().position, fx, kTolerance) << "step " << i;
        ASSERT_NEAR(y.FirstPeak().position, fy, kTolerance) << "step " << i;
    }
}

TEST_F(EdgeOnSimulatorTest, TwoFingersApartAreTwoTouchesInLineOrder)
{
    struct Case {
        float ax, ay, bx, by;
        int32_t countX, countY;
    } cases[] = {
        {0.25f, 0.3f, 0.75f, 0.7f, 2, 2},
        {0.8f, 0.2f, 0.2f, 0.8f, 2, 2},  // reported lower index first on both axes
        {0.3f, 0.5f, 0.7f, 0.5f, 2, 1},  // same row: one peak on Y
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.ax << "," << c.bx);
        x.Reset();
        y.Reset();
        Fingers({});
        for (int i = 0; i < ProcEdge::kWarmUpTicks; ++i) Frame();
        Fingers(At(c.ax, c.ay), At(c.bx, c.by));
        for (int i = 0; i < 20; ++i) {
            Frame();
            ASSERT_EQ(x.TouchCount(), c.countX);
            ASSERT_EQ(y.TouchCount(), c.countY);
            const float lowX = std::fmin(c.ax, c.bx), highX = std::fmax(c.ax, c.bx);
            ASSERT_NEAR(x.FirstPeak().position, lowX, kTolerance);
            ASSERT_NEAR(x.SecondPeak().position, highX, kTolerance);
            if (c.countY == 2) {
                ASSERT_NEAR(y.FirstPeak().position, std::fmin(c.ay, c.by), kTolerance);
                ASSERT_NEAR(y.SecondPeak().position, std::fmax(c.ay, c.by), kTolerance);
            } else {
                ASSERT_NEAR(y.FirstPeak().position, c.ay, kTolerance);
            }
        }
    }
}

TEST_F(EdgeOnSimulatorTest, TheWindowPassAgreesWithTheFullProfile)
{
    for (int i = 0; i < ProcEdge::kWarmUpTicks; ++i) Frame();
    Fingers(At(0.42f, 0.58f));
    for (int i = 0; i < 20; ++i) {
        Frame();
        ASSERT_EQ(x.TouchCount(), 1);
        // The window the panel asks for: 13 samples from the peak − 6.
        int32_t start = x.FirstPeak().index - 6;
        if (start < 0) start = 0;
        if (start > sim.linesX() - 14) start = sim.linesX() - 14;
        float window[ProcEdge::kWindowSamples];
        for (int k = 0; k < ProcEdge::kWindowSamples; ++k) window[k] = sim.edgeX(start + k);
        x.WindowPass(start, window);
        ASSERT_EQ(x.WindowTouchCount(), 1);
        ASSERT_NEAR(x.WindowFirstPeak().position, 0.42f, kTolerance);
    }
}

} // namespace
