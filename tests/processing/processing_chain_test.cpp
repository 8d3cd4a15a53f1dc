// The whole processing chain on the board simulator, on virtual time: fragments are reassembled,
// dispatched to the panel's processing side, and the five board values go back to the
// simulator after every frame, which answers the targeted measurements.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "processing/CalibrationShared.h"
#include "processing/DualPageCore.h"
#include "qr7sim/SimBoard.h"
#include "stream/FrameAssembler.h"

namespace {

struct Frame {
    ImagePeak2D touch[2];
    qr7sim::FingerTruth truth[2];
    double timeMs = 0.0;
};

// Records every frame the output hub would get, with the simulator's truth of that moment.
class FrameLog : public TouchOutput {
public:
    void output(const ImagePeak2D& t1, const ImagePeak2D& t2, float, float, float, float, bool) override
    {
        Frame f;
        f.touch[0] = t1;
        f.touch[1] = t2;
        f.truth[0] = truth[0];
        f.truth[1] = truth[1];
        f.timeMs = timeMs;
        frames.push_back(f);
    }
    std::vector<Frame> frames;
    qr7sim::FingerTruth truth[2];
    double timeMs = 0.0;
};

class Chain {
public:
    explicit Chain(const qr7sim::Scenario& scenario) : board_(Options(), scenario)
    {
        // What the once-a-second refresh pushes with the default settings: Threshold 10,
        // Sensitivity 20, EdgeGainX 15, DampCentre 80, DampRadius 75, DampAngle 75.
        core_.PushTuning(10, 20, 15, 80, 75, 75);
        FrameSinks sinks;
        sinks.output = &log_;
        core_.SetSinks(sinks);
        core_.SetPanelReady(true);
        board_.setTruthCallback([this](const qr7sim::SimTruth& t) {
            if (t.type == 1 || t.type == 2) {
                log_.truth[0] = t.finger[0];
                log_.truth[1] = t.finger[1];
                log_.timeMs = t.timeMs;
            }
        });
        board_.start(0);
    }

    static qr7sim::SimOptions Options()
    {
        qr7sim::SimOptions o;
        o.seed = 7;
        return o;
    }

    // Runs the report timer every 10 ms of virtual time up to `endMs`.
    void RunUntil(uint32_t endMs)
    {
        for (; now_ <= endMs; now_ += 10) {
            board_.advanceTo(now_);
            uint8_t report[64];
            std::size_t length = 0;
            for (int taken = 0; taken < 100 && board_.pollReport(report, &length); ++taken) {
                if (assembler_.Feed(report, static_cast<int>(length), core_)) SendBoardValues();
            }
            core_.Tick();
        }
    }

    const std::vector<Frame>& Frames() const { return log_.frames; }
    DualPageCore& Core() { return core_; }
    qr7sim::SimBoard& Board() { return board_; }

private:
    void SendBoardValues()
    {
        int v[5];
        core_.GetCommand(&v[0], &v[1], &v[2], &v[3], &v[4]);
        // Report id 0, a constant 1, the two pre-scales, then the low bytes of the five values.
        uint8_t out[9] = {0, 1, static_cast<uint8_t>(core_.EdgePreScale()),
                          static_cast<uint8_t>(core_.CentrePreScale())};
        for (int i = 0; i < 5; ++i) out[4 + i] = static_cast<uint8_t>(v[i] & 0xFF);
        board_.receiveOutputReport(out, sizeof(out));
    }

    qr7sim::SimBoard board_;
    CalibrationShared shared_;  // the panel's own calibration records
    DualPageCore core_{shared_};
    FrameAssembler assembler_;
    FrameLog log_;
    uint32_t now_ = 0;
};

float Dist(const ImagePeak2D& t, const qr7sim::FingerTruth& f)
{
    return std::hypot(t.x.position - f.foilX, t.y.position - f.foilY);
}

TEST(ChainTest, OneFingerHeldStillGivesOneTouchAtTheFoilPosition)
{
    struct Case { float x, y; };
    const Case cases[] = {{0.3f, 0.6f}, {0.52f, 0.41f}, {0.83f, 0.17f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
        qr7sim::Scenario s;
        s.addDown(0, 1000.0, c.x, c.y);
        s.addUp(0, 2500.0);
        Chain chain(s);
        chain.RunUntil(900);
        for (const Frame& f : chain.Frames()) {
            EXPECT_FALSE(f.touch[0].present());
            EXPECT_FALSE(f.touch[1].present());
        }
        const std::size_t before = chain.Frames().size();
        chain.RunUntil(2000);
        ASSERT_GT(chain.Frames().size(), before + 50);
        const Frame& last = chain.Frames().back();
        ASSERT_TRUE(last.truth[0].valid);
        EXPECT_TRUE(last.touch[0].present());
        EXPECT_FALSE(last.touch[1].present());
        EXPECT_NEAR(last.touch[0].x.position, last.truth[0].foilX, 0.01f);
        EXPECT_NEAR(last.touch[0].y.position, last.truth[0].foilY, 0.01f);

        chain.RunUntil(2700);
        EXPECT_FALSE(chain.Frames().back().touch[0].present());
    }
}

TEST(ChainTest, ADragIsFollowedWithoutLosingThePointer)
{
    qr7sim::Scenario s;
    s.addDown(0, 1000.0, 0.2f, 0.3f);
    s.addDown(0, 1300.0, 0.2f, 0.3f);
    s.addDown(0, 2800.0, 0.75f, 0.7f);
    s.addDown(0, 3300.0, 0.75f, 0.7f);
    s.addUp(0, 3400.0);
    Chain chain(s);
    chain.RunUntil(1250);
    ASSERT_TRUE(chain.Frames().back().touch[0].present());
    const int id = chain.Frames().back().touch[0].pointerId;
    const std::size_t start = chain.Frames().size();
    chain.RunUntil(3300);
    float worst = 0.0f;
    for (std::size_t i = start; i < chain.Frames().size(); ++i) {
        const Frame& f = chain.Frames()[i];
        ASSERT_TRUE(f.truth[0].valid);
        ASSERT_TRUE(f.touch[0].present()) << "lost at " << f.timeMs << " ms";
        EXPECT_EQ(f.touch[0].pointerId, id);
        EXPECT_FALSE(f.touch[1].present());
        const float d = Dist(f.touch[0], f.truth[0]);
        worst = d > worst ? d : worst;
    }
    // The tracker's blend and the damper's three-frame mean lag a moving finger a little.
    EXPECT_LT(worst, 0.03f);
    const Frame& last = chain.Frames().back();
    EXPECT_NEAR(last.touch[0].x.position, last.truth[0].foilX, 0.01f);
    EXPECT_NEAR(last.touch[0].y.position, last.truth[0].foilY, 0.01f);
}

// Two fingers: after both are tracked, the touch with each pointer id stays nearer its own
// finger than the other one, and both stay close to their fingers.
void ExpectIdsStayWithFingers(Chain& chain, uint32_t settleMs, uint32_t endMs, float tolerance)
{
    chain.RunUntil(settleMs);
    const Frame& first = chain.Frames().back();
    ASSERT_TRUE(first.touch[0].present());
    ASSERT_TRUE(first.touch[1].present());
    ASSERT_NE(first.touch[0].pointerId, first.touch[1].pointerId);
    // Which finger carries pointer id 0.
    const ImagePeak2D& id0 = first.touch[0].pointerId == 0 ? first.touch[0] : first.touch[1];
    const int fingerOfId0 = Dist(id0, first.truth[0]) < Dist(id0, first.truth[1]) ? 0 : 1;

    const std::size_t start = chain.Frames().size();
    const int framesBefore = chain.Core().FrameCounter();
    chain.RunUntil(endMs);
    ASSERT_GT(chain.Frames().size(), start + 50);
    for (std::size_t i = start; i < chain.Frames().size(); ++i) {
        const Frame& f = chain.Frames()[i];
        ASSERT_TRUE(f.touch[0].present() && f.touch[1].present()) << "lost at " << f.timeMs << " ms";
        for (const ImagePeak2D& t : f.touch) {
            const int own = t.pointerId == 0 ? fingerOfId0 : 1 - fingerOfId0;
            EXPECT_LT(Dist(t, f.truth[own]), Dist(t, f.truth[1 - own])) << "at " << f.timeMs << " ms";
            EXPECT_LT(Dist(t, f.truth[own]), tolerance) << "at " << f.timeMs << " ms";
        }
    }
    // With two touches on both axes every frame comes from an accepted probe answer.
    EXPECT_GT(chain.Core().FrameCounter() - framesBefore, 50);
}

TEST(ChainTest, TwoFingersKeepTheirPointerIdsThroughAPinch)
{
    qr7sim::Scenario s;
    s.addDown(0, 1000.0, 0.15f, 0.2f);
    s.addDown(1, 1000.0, 0.85f, 0.8f);
    s.addDown(0, 1300.0, 0.15f, 0.2f);
    s.addDown(1, 1300.0, 0.85f, 0.8f);
    s.addDown(0, 2800.0, 0.35f, 0.4f);
    s.addDown(1, 2800.0, 0.65f, 0.6f);
    s.addDown(0, 3200.0, 0.35f, 0.4f);
    s.addDown(1, 3200.0, 0.65f, 0.6f);
    Chain chain(s);
    ExpectIdsStayWithFingers(chain, 1250, 3200, 0.05f);
}

TEST(ChainTest, TwoFingersKeepTheirPointerIdsThroughARotation)
{
    // Opposite points of a circle of radius 0.25 about the centre, turning by 60 degrees
    // (crossing the point where both fingers share neither row nor column).
    qr7sim::Scenario s;
    const float r = 0.25f;
    const double t0 = 1300.0, t1 = 3300.0;
    const int steps = 12;
    for (int finger = 0; finger < 2; ++finger) {
        const float a0 = 0.35f + (finger == 0 ? 0.0f : 3.14159265f);
        s.addDown(finger, 1000.0, 0.5f + r * std::cos(a0), 0.5f + r * std::sin(a0));
        for (int k = 0; k <= steps; ++k) {
            const float a = a0 + 1.047f * static_cast<float>(k) / steps;
            s.addDown(finger, t0 + (t1 - t0) * k / steps, 0.5f + r * std::cos(a), 0.5f + r * std::sin(a));
        }
    }
    Chain chain(s);
    ExpectIdsStayWithFingers(chain, 1250, 3300, 0.05f);
}

TEST(ChainTest, TheBoardAnswersTheCommandsThePanelSends)
{
    // Fingers sit on sensor lines (40 columns, 30 rows), so that the peak indices, and with them
    // the command's parameters that an answer must echo, do not flip between frames with noise.
    const float col = 1.0f / 39.0f, row = 1.0f / 29.0f;
    struct Case { float x0, y0, x1, y1; int command; };
    const Case cases[] = {
        {16 * col, 15 * row, -1, -1, 9},                  // one touch: edge windows
        {20 * col, 7 * row, 20 * col, 22 * row, 5},       // one X peak, two Y peaks: row windows
        {10 * col, 15 * row, 30 * col, 15 * row, 6},      // two X peaks, one Y peak: column windows
        {8 * col, 9 * row, 31 * col, 21 * row, -1},       // two on both axes: pair probes (7 or 8)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        qr7sim::Scenario s;
        s.addDown(0, 1000.0, c.x0, c.y0);
        if (c.x1 >= 0) s.addDown(1, 1000.0, c.x1, c.y1);
        Chain chain(s);
        chain.RunUntil(1500);
        const uint64_t answersBefore = chain.Board().counters().answersSent;
        const int framesBefore = chain.Core().FrameCounter();
        chain.RunUntil(2500);
        int command = 0, p1, p2, p3, seq;
        chain.Core().GetCommand(&command, &p1, &p2, &p3, &seq);
        if (c.command > 0)
            EXPECT_EQ(command, c.command);
        else
            EXPECT_TRUE(command == 7 || command == 8) << command;
        // About one answer per profile pair (100 a second), each accepted into a frame.
        EXPECT_GT(chain.Board().counters().answersSent - answersBefore, 80u);
        EXPECT_GT(chain.Core().FrameCounter() - framesBefore, 80);
        const Frame& last = chain.Frames().back();
        const int fingers = c.x1 >= 0 ? 2 : 1;
        for (int k = 0; k < 2; ++k) EXPECT_EQ(last.touch[k].present(), k < fingers) << k;
    }
}

}  // namespace
