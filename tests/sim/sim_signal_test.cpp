// Signal levels: a finger lifts the edge profiles around its lines and dips the grid at its
// intersection, where the mounting puts it; with the controller's default threshold, gain and
// sensitivity a finger is detected and the noise is not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>

#include "SimStreamDecoder.h"
#include "qr7sim/SimSignals.h"

using namespace qr7sim;
using simtest::DecodedFrame;
using simtest::StreamDecoder;

namespace {

struct PlaceCase {
    int linesX, linesY;
    float foilX, foilY;
    int lineX, lineY; // nearest lines
};

void PrintTo(const PlaceCase& c, std::ostream* os)
{
    *os << c.linesX << "x" << c.linesY << " lines, foil (" << c.foilX << ", " << c.foilY << ")";
}

const PlaceCase kPlaces[] = {
    {40, 30, 0.0f, 0.0f, 0, 0},   {40, 30, 1.0f, 1.0f, 39, 29},   {40, 30, 0.3f, 0.62f, 12, 18},
    {14, 64, 0.46f, 0.25f, 6, 16}, {64, 14, 0.81f, 0.92f, 51, 12},
};

// On a tie the first index wins, and an empty vector gives 0.
int argmax(const std::vector<float>& v)
{
    return static_cast<int>(std::max_element(v.begin(), v.end()) - v.begin());
}
int argmin(const std::vector<float>& v)
{
    return static_cast<int>(std::min_element(v.begin(), v.end()) - v.begin());
}

class sim_Place : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(sim_Place, ProfilePeakAndGridDipSitAtTheNearestLines)
{
    const PlaceCase c = GetParam();
    SimOptions o;
    o.linesX = c.linesX;
    o.linesY = c.linesY;
    o.gridLineRate = 20000.0; // every row and column in each frame period
    Scenario s;
    s.addDown(0, 0.0, c.foilX, c.foilY);
    auto board = std::make_unique<SimBoard>(o, s);
    StreamDecoder dec;
    simtest::drain(*board, 0, 40, nullptr, &dec);
    // The resting foil as the controller's baselines learn it.
    SimSignals idle;
    idle.configure(o);

    int profiles = 0, rows = 0, columns = 0;
    for (const DecodedFrame& f : dec.frames) {
        std::vector<float> d(f.values.size());
        for (std::size_t i = 0; i < d.size(); ++i) {
            const int k = static_cast<int>(i);
            float rest = 0.0f;
            if (f.type == 1) rest = idle.cleanEdgeX(k);
            else if (f.type == 2) rest = idle.cleanEdgeY(k);
            else if (f.type == 3) rest = idle.cleanGrid(f.param[0], k);
            else if (f.type == 4) rest = idle.cleanGrid(k, f.param[0]);
            d[i] = f.values[i] - rest;
        }
        if (f.type == 1) {
            ++profiles;
            EXPECT_EQ(argmax(d), c.lineX);
            // The margin of 0.006 leaves room for noise and for a finger between two lines, such
            // as one at 11.7 whose nearest line is 12.
            EXPECT_NEAR(d[c.lineX], 0.02f, 0.006f) << "lift of a strength-1 finger";
        } else if (f.type == 2) {
            EXPECT_EQ(argmax(d), c.lineY);
        } else if (f.type == 3 && f.param[0] == c.lineY) {
            ++rows;
            EXPECT_EQ(argmin(d), c.lineX) << "dip along the finger's row";
            EXPECT_LT(d[c.lineX], -0.012f);
        } else if (f.type == 4 && f.param[0] == c.lineX) {
            ++columns;
            EXPECT_EQ(argmin(d), c.lineY) << "dip along the finger's column";
        } else if (f.type == 3 && std::abs(f.param[0] - c.lineY) > 5) {
            // The limit is ten times the default noise of 0.0002, so noise alone should not reach
            // it while a real dip would.
            EXPECT_GT(*std::min_element(d.begin(), d.end()), -0.002f) << "rows far away stay flat";
        }
    }
    // The checks above run inside branches, so these counts make sure the branches were entered.
    // Ticks 0 to 40 hold five frame periods.
    EXPECT_GT(profiles, 3);
    EXPECT_GT(rows, 0);
    EXPECT_GT(columns, 0);
}

INSTANTIATE_TEST_SUITE_P(sim_Positions, sim_Place, ::testing::ValuesIn(kPlaces));

struct MountCase {
    const char* name;
    Mounting m;
    float screenX, screenY;
    float foilX, foilY;
};

// One scale serves both axes, and the default arguments leave size, position and slant unchanged,
// so a case names just what it varies.
Mounting mount(int turns, bool mx, bool my, float scale = 1.0f, float ox = 0.0f, float oy = 0.0f, float slant = 0.0f)
{
    Mounting m;
    m.quarterTurns = turns;
    m.mirrorX = mx;
    m.mirrorY = my;
    m.scaleX = scale;
    m.scaleY = scale;
    m.offsetX = ox;
    m.offsetY = oy;
    m.slant = slant;
    return m;
}

TEST(sim_Mounting, TruthAndSignalFollowTheMountingFromScreenToFoil)
{
    // A quarter turn takes (x, y) to (1 - y, x), so (0.8, 0.4) lands at (0.6, 0.8); three turns
    // give (y, 1 - x). Scaling works around the centre: 0.5 - 0.5 x 0.8 + 0.05 = 0.15. The slant
    // moves x in proportion to the distance from mid-height: 0.5 + 0.2 x 0.5 = 0.6.
    const MountCase cases[] = {
        {"identity", mount(0, false, false), 0.2f, 0.7f, 0.2f, 0.7f},
        {"quarter turn clockwise", mount(1, false, false), 0.8f, 0.4f, 0.6f, 0.8f},
        {"half turn", mount(2, false, false), 0.2f, 0.3f, 0.8f, 0.7f},
        {"three quarter turns", mount(3, false, false), 0.8f, 0.4f, 0.4f, 0.2f},
        {"mirrored in x", mount(0, true, false), 0.2f, 0.3f, 0.8f, 0.3f},
        {"mirrored in y", mount(0, false, true), 0.2f, 0.3f, 0.2f, 0.7f},
        {"scaled and shifted", mount(0, false, false, 0.8f, 0.05f, -0.05f), 0.0f, 1.0f, 0.15f, 0.85f},
        {"slanted", mount(0, false, false, 1.0f, 0.0f, 0.0f, 0.2f), 0.5f, 1.0f, 0.6f, 1.0f},
    };
    for (const MountCase& c : cases) {
        SCOPED_TRACE(c.name);
        SimOptions o;
        o.mounting = c.m;
        o.mountingGiven = true;
        o.gridLineRate = 0.0;
        Scenario s;
        s.addDown(0, 0.0, c.screenX, c.screenY);
        auto board = std::make_unique<SimBoard>(o, s);
        StreamDecoder dec;
        // Tick 0 gives exactly one X and one Y profile, in that order, and the first truth taken
        // out belongs to the X profile.
        simtest::drain(*board, 0, 0, nullptr, &dec);
        SimTruth t;
        ASSERT_TRUE(board->popTruth(t));
        ASSERT_TRUE(t.finger[0].valid);
        EXPECT_FALSE(t.finger[1].valid);
        EXPECT_FLOAT_EQ(t.finger[0].screenX, c.screenX);
        EXPECT_FLOAT_EQ(t.finger[0].screenY, c.screenY);
        EXPECT_NEAR(t.finger[0].foilX, c.foilX, 1e-6f);
        EXPECT_NEAR(t.finger[0].foilY, c.foilY, 1e-6f);
        SimSignals idle;
        idle.configure(o);
        ASSERT_EQ(dec.frames.size(), 2u);
        std::vector<float> dx, dy;
        for (std::size_t i = 0; i < dec.frames[0].values.size(); ++i)
            dx.push_back(dec.frames[0].values[i] - idle.cleanEdgeX(static_cast<int>(i)));
        for (std::size_t i = 0; i < dec.frames[1].values.size(); ++i)
            dy.push_back(dec.frames[1].values[i] - idle.cleanEdgeY(static_cast<int>(i)));
        EXPECT_EQ(argmax(dx), static_cast<int>(std::lround(c.foilX * 39.0f)));
        EXPECT_EQ(argmax(dy), static_cast<int>(std::lround(c.foilY * 29.0f)));
    }
}

// The edge stage's arithmetic as the controller runs it, modelled here only as far as the
// detection goes: a baseline copied from the first profile and then following the difference
// (down by 0.1 of it, up by 0.001), the difference minus the mean of its two smallest samples,
// and the highest sample times the gain against the threshold. Default settings: Sensitivity
// 20, EdgeGainX 15 (gain 2^15 x 20 x 0.01 = 6553.6) and Threshold 10, so a touch needs a
// floor-removed peak above 10 / 6553.6 = 0.00153.
class EdgeDetectionModel {
public:
    static constexpr float kGain = 32768.0f * 20.0f * 0.01f;
    static constexpr float kThreshold = 10.0f;

    // gain x peak height of one profile
    float feed(const std::vector<float>& raw)
    {
        // The first profile becomes the baseline itself, so the first call returns 0.
        if (baseline_.empty()) baseline_ = raw;
        std::vector<float> d(raw.size());
        for (std::size_t i = 0; i < raw.size(); ++i) d[i] = raw[i] - baseline_[i];
        // The differences were taken before the baseline moves, so this profile does not weaken
        // its own result. The slow upward rate keeps a resting finger visible: a lift of 0.02
        // raises the baseline by just 0.00002 per profile.
        for (std::size_t i = 0; i < raw.size(); ++i) baseline_[i] += d[i] < 0.0f ? d[i] * 0.1f : d[i] * 0.001f;
        std::vector<float> sorted = d;
        std::sort(sorted.begin(), sorted.end());
        // Needs at least two samples. A shift common to the whole profile cancels out: with each
        // line up by 0.001, floor and highest sample are equal and the peak is 0.
        const float floor = (sorted[0] + sorted[1]) * 0.5f;
        const float peak = sorted.back() - floor;
        return kGain * peak;
    }

private:
    // Empty until the first profile. It has one entry per line, so an X and a Y profile of
    // different lengths must not share a model.
    std::vector<float> baseline_;
};

struct DetectionCase {
    uint64_t seed;
    float strength;
};

TEST(sim_Detection, DefaultSettingsDetectEveryFingerAndNoNoise)
{
    // The weakest finger decides the margin: 0.25 x 0.02 is a lift of 0.005, and 0.005 x 6553.6 is
    // about 33, against the 20 demanded below.
    const DetectionCase cases[] = {{1, 0.25f}, {2, 0.5f}, {3, 1.0f}, {4, 1.5f}};
    float worstNoise = 0.0f;
    for (const DetectionCase& c : cases) {
        SCOPED_TRACE(c.seed);
        SimOptions o; // default noise 0.0002, offsets, drift
        o.seed = c.seed;
        o.gridLineRate = 0.0;
        Scenario s;
        // After 30 s of idle foil the finger glides for one second, so its peak is measured both
        // near lines and between them. It lifts at 31001, after the last drained tick, so no
        // lifted frame gets into the touch figures.
        s.addDown(0, 30000.0, 0.43f, 0.57f, c.strength);
        s.addDown(0, 31000.0, 0.61f, 0.35f, c.strength);
        s.addUp(0, 31000.0 + 1.0);
        auto board = std::make_unique<SimBoard>(o, s);
        StreamDecoder dec;
        simtest::drain(*board, 0, 31000, nullptr, &dec);
        EdgeDetectionModel stageX, stageY;
        float noiseX = 0.0f, noiseY = 0.0f;
        // These start far above any real result so that the first touched frame replaces them.
        float touchX = 1e9f, touchY = 1e9f;
        int touched = 0;
        for (const DecodedFrame& f : dec.frames) {
            // With the grid rate at 0 and no commands, a frame that is not type 1 is a Y profile.
            const float e = (f.type == 1 ? stageX : stageY).feed(f.values);
            const bool finger = f.tick >= 30000;
            const bool settled = f.tick >= 1000; // after the baseline has settled
            // For the noise the largest value counts and for the touch the smallest, so the limits
            // hold for the worst frame and not for an average.
            if (!finger && settled) (f.type == 1 ? noiseX : noiseY) = std::max(f.type == 1 ? noiseX : noiseY, e);
            if (finger) {
                (f.type == 1 ? touchX : touchY) = std::min(f.type == 1 ? touchX : touchY, e);
                ++touched;
            }
        }
        // The touch lasts about 100 frame periods of two profiles, so around 200 frames are
        // expected.
        ASSERT_GT(touched, 150);
        EXPECT_LT(noiseX, EdgeDetectionModel::kThreshold);
        EXPECT_LT(noiseY, EdgeDetectionModel::kThreshold);
        EXPECT_GT(touchX, 2.0f * EdgeDetectionModel::kThreshold);
        EXPECT_GT(touchY, 2.0f * EdgeDetectionModel::kThreshold);
        worstNoise = std::max(worstNoise, std::max(noiseX, noiseY));
    }
    std::cout << "largest gain x noise peak over 29 s of idle profiles: " << worstNoise << " (threshold "
              << EdgeDetectionModel::kThreshold << ")\n";
}

} // namespace

namespace {

// Every frame sent has its truth: same type and first sequence number, the tick it became due,
// and the finger where the scenario had it at that moment.
TEST(sim_Truth, EveryFrameHasTheTruthBehindIt)
{
    Scenario s;
    ASSERT_TRUE(Scenario::builtIn("pinch", s));
    auto board = std::make_unique<SimBoard>(SimOptions{}, s);
    // Starting at 100 makes the tick differ from the scenario time, so a mix-up of the two would
    // be noticed.
    board->start(100);
    StreamDecoder dec;
    std::vector<SimTruth> truth;
    for (uint32_t t = 100; t <= 100 + 2600; ++t) {
        simtest::drain(*board, t, t, nullptr, &dec);
        // The loop takes out what has gathered since the last tick and ends when popTruth returns
        // false. Emptying the queue at each tick keeps it short.
        for (SimTruth r; board->popTruth(r);) truth.push_back(r);
    }
    // Truth and frames are paired by index from here on, so the counts have to match first.
    ASSERT_EQ(truth.size(), dec.frames.size());
    int bothDown = 0;
    for (std::size_t i = 0; i < truth.size(); ++i) {
        const SimTruth& t = truth[i];
        ASSERT_EQ(t.type, dec.frames[i].type) << i;
        ASSERT_EQ(t.firstSequence, dec.frames[i].firstSequence) << i;
        EXPECT_EQ(t.frameIndex, i);
        EXPECT_EQ(t.tickMs, dec.frames[i].tick);
        EXPECT_DOUBLE_EQ(t.timeMs, static_cast<double>(t.tickMs - 100));
        for (int f = 0; f < 2; ++f) {
            const FingerState st = s.finger(f, t.timeMs);
            ASSERT_EQ(t.finger[f].valid, st.down);
            if (!st.down) continue;
            EXPECT_FLOAT_EQ(t.finger[f].screenX, st.x);
            EXPECT_FLOAT_EQ(t.finger[f].screenY, st.y);
            EXPECT_FLOAT_EQ(t.finger[f].foilX, st.x) << "identity mounting";
        }
        // The condition adds 1 for a frame with both fingers down and 0 otherwise. The final check
        // on this count makes sure that two-finger frames were really compared.
        bothDown += t.finger[0].valid && t.finger[1].valid;
    }
    EXPECT_GT(bothDown, 100);
}

} // namespace
