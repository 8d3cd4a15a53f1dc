// Jitter suppression: hold at touch-down, follow after a larger movement, freeze after a run of
// small steps, truncated thousandths, settings round trip through the global data.
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "TempDir.h"
#include "global/Global_Data.h"
#include "output/JitterData.h"
#include "settings/SettingsObject.h"

namespace {

ImagePeak2D At(float x, float y)
{
    ImagePeak2D t;
    t.x.valid = t.y.valid = true;
    t.x.position = x;
    t.y.position = y;
    return t;
}

struct Step {
    float in;       // x position fed (y fixed at 0.3); negative: no touch
    float expect;   // x position reported
};

void FeedSteps(JitterData& j, const std::vector<Step>& steps)
{
    int frame = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(::testing::Message() << "frame " << ++frame << " in " << s.in);
        ImagePeak2D t = s.in < 0 ? ImagePeak2D() : At(s.in, 0.3f);
        ImagePeak2D& out = j.Filter(t);
        EXPECT_EQ(&out, &t);
        if (s.in >= 0) {
            EXPECT_FLOAT_EQ(t.x.position, s.expect);
            EXPECT_FLOAT_EQ(t.y.position, 0.3f);
        }
    }
}

class JitterDataTest : public ::testing::Test {
protected:
    Global_Data global;  // the filters' own global data
};

TEST_F(JitterDataTest, TouchDownIsHeldUntilAMovementBeyondTheBoundary)
{
    JitterData j(global);
    FeedSteps(j, {{0.5000f, 0.5000f}, {0.5070f, 0.5000f}, {0.5090f, 0.5090f}, {0.5100f, 0.5100f}});
}

TEST_F(JitterDataTest, PositionsAreComparedInTruncatedThousandths)
{
    struct Case { float second; float expect; };
    const Case cases[] = {
        {0.5089f, 0.5000f},  // 508 vs 500: 8 units, still within 8
        {0.4921f, 0.5000f},  // 492: 8 below
        {0.4919f, 0.4919f},  // 491: 9 below
    };
    for (const Case& c : cases) {
        JitterData j(global);
        FeedSteps(j, {{0.5000f, 0.5000f}, {c.second, c.expect}});
    }
}

TEST_F(JitterDataTest, FifteenSmallStepsFreezeAtTheFourteenthUntilALargerStep)
{
    JitterData j(global);
    std::vector<Step> steps = {{0.100f, 0.100f}, {0.200f, 0.200f}};  // following starts
    float x = 0.200f;
    for (int k = 1; k <= 14; ++k) {
        x += 0.005f;
        steps.push_back({x, x});  // counter 1..14 < 15: the held position follows
    }
    const float frozen = x;
    // The 15th small step freezes; steps stay within 8 units of the frozen position.
    steps.push_back({frozen + 0.005f, frozen});
    steps.push_back({frozen + 0.0075f, frozen});
    steps.push_back({frozen - 0.003f, frozen});
    // A step of more than 8 units from the frozen position releases it.
    steps.push_back({frozen + 0.020f, frozen + 0.020f});
    steps.push_back({frozen + 0.023f, frozen + 0.023f});
    FeedSteps(j, steps);
}

TEST_F(JitterDataTest, DelayMinusOneNeverFreezesAfterFollowingStarts)
{
    JitterData j(global);
    j.SetDelay(-1);
    std::vector<Step> steps = {{0.100f, 0.100f}, {0.104f, 0.100f}, {0.200f, 0.200f}};
    float x = 0.200f;
    for (int k = 0; k < 40; ++k) {
        x += 0.003f;
        steps.push_back({x, x});
    }
    FeedSteps(j, steps);
}

TEST_F(JitterDataTest, TouchUpThenTouchDownElsewhereHoldsTheNewPosition)
{
    JitterData j(global);
    FeedSteps(j, {{0.100f, 0.100f}, {0.300f, 0.300f}, {-1.0f, 0.0f},
            {0.700f, 0.700f}, {0.706f, 0.700f}, {0.6941f, 0.700f}, {0.7100f, 0.7100f}});
}

TEST_F(JitterDataTest, MovementOnEitherAxisCounts)
{
    JitterData j(global);
    ImagePeak2D t = At(0.5f, 0.5f);
    j.Filter(t);
    t = At(0.503f, 0.52f);  // x still, y beyond
    j.Filter(t);
    EXPECT_FLOAT_EQ(t.x.position, 0.503f);
    EXPECT_FLOAT_EQ(t.y.position, 0.52f);
}

TEST_F(JitterDataTest, SettingsRoundTripThroughTheGlobalBoundary)
{
    qr7test::TempDir dir;
    const std::string path = dir.file("QR7-64W.INI");
    {
        std::ofstream f(path);
        f << "JitterBoundary=3\nJitterDelay=-1\n";
    }
    JitterData j(global);
    EXPECT_EQ(global.jitterBoundary(), 8);  // the constructor stores the default
    {
        SettingsObject s(path);
        j.Load(s);
    }
    EXPECT_EQ(j.Boundary(), 3);
    EXPECT_EQ(j.Delay(), -1);
    EXPECT_EQ(global.jitterBoundary(), 3);

    // Saving takes the boundary from the global data.
    global.setJitterBoundary(11);
    {
        SettingsObject s(path);
        j.Save(s);
        ASSERT_TRUE(s.flush());
    }
    EXPECT_EQ(j.Boundary(), 11);
    SettingsObject back(path);
    long boundary = 0, delay = 0;
    EXPECT_TRUE(back.readLong("JitterBoundary", &boundary));
    EXPECT_TRUE(back.readLong("JitterDelay", &delay));
    EXPECT_EQ(boundary, 11);
    EXPECT_EQ(delay, -1);
}

TEST_F(JitterDataTest, MissingKeysKeepTheCurrentValues)
{
    qr7test::TempDir dir;
    const std::string path = dir.file("empty.ini");
    std::ofstream(path).close();
    JitterData j(global);
    j.SetDelay(20);
    SettingsObject s(path);
    j.Load(s);
    EXPECT_EQ(j.Boundary(), 8);
    EXPECT_EQ(j.Delay(), 20);
}

}  // namespace
