// The centre scan stage: warm-up, baseline following, window and probe searches, and the line
// and window ranges it refuses.
#include <gtest/gtest.h>

#include <array>

#include "processing/ProcScan.h"

namespace {

std::array<float, 64> Flat(float level)
{
    std::array<float, 64> v;
    v.fill(level);
    return v;
}

TEST(ProcScanTest, WarmUpCopiesTwoSweepsThenTheBaselineFollowsAsymmetrically)
{
    ProcScan scan;
    auto flat = Flat(100.0f);
    for (int line : {5, 10, 11}) scan.FeedLine(line, 64, flat.data());  // only line 0 counts
    EXPECT_EQ(scan.WarmUp(), 2);
    scan.FeedLine(0, 64, flat.data());
    scan.FeedLine(0, 64, flat.data());
    EXPECT_EQ(scan.WarmUp(), 0);
    EXPECT_FLOAT_EQ(scan.Baseline(0).values[3], 100.0f);

    struct Case { float raw; float expectBaseline; };
    const Case cases[] = {
        {99.0f, 100.0f + (99.0f - 100.0f) * 0.1f},   // down: a tenth of the way
        {101.0f, 100.0f + (101.0f - 100.0f) * 0.01f}, // up: a hundredth
    };
    int line = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        scan.FeedLine(line, 64, flat.data());  // warm-up is over: follows 100 → stays 100
        auto raw = Flat(c.raw);
        scan.FeedLine(line, 64, raw.data());
        EXPECT_FLOAT_EQ(scan.Baseline(line).values[0], c.expectBaseline);
        const float diff = c.raw - c.expectBaseline;
        EXPECT_FLOAT_EQ(scan.DifferenceLine(line).values[0], diff);
        ++line;
    }

    scan.Reset();
    EXPECT_EQ(scan.WarmUp(), 2);
    EXPECT_EQ(scan.Baseline(0).count, 64);  // lines are kept
}

class ScanWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto flat = Flat(100.0f);
        for (int sweep = 0; sweep < 2; ++sweep)
            for (int line = 0; line < 64; ++line) scan.FeedLine(line, 64, flat.data());
    }
    ProcScan scan;
};

TEST_F(ScanWindowTest, Window5MakesTheDeepestDipThePrimaryPeak)
{
    struct Case { int centre; float v[5]; int expectIndex; float expectHeight; };
    const Case cases[] = {
        {20, {100, 95, 90, 97, 100}, 20, 10.0f},
        {2, {80, 96, 100, 100, 100}, 0, 20.0f},
        {61, {100, 100, 100, 99, 70}, 63, 30.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.centre);
        scan.Window5(7, c.centre, c.v);
        const ImagePeak1D& p = scan.PrimaryPeak(7);
        EXPECT_TRUE(p.valid);
        EXPECT_EQ(p.index, c.expectIndex);
        EXPECT_FLOAT_EQ(p.height, c.expectHeight);
        // Outside the window the inverted line is 0; inside it is hi − d.
        const LinearData& work = scan.Work(7);
        EXPECT_EQ(work.count, 64);
        EXPECT_FLOAT_EQ(work.values[c.centre > 10 ? 0 : 40], 0.0f);
        float maxV = c.v[0];
        for (float x : c.v) maxV = x > maxV ? x : maxV;
        EXPECT_FLOAT_EQ(work.values[c.centre], (maxV - 100.0f) - (c.v[2] - 100.0f));
    }
}

TEST_F(ScanWindowTest, Window5PositionIsRefinedAcrossTheLine)
{
    const float v[5] = {100, 95, 90, 95, 100};  // symmetric dip at 30
    scan.Window5(3, 30, v);
    EXPECT_EQ(scan.PrimaryPeak(3).position, 30.0f / 63.0f);
}

TEST_F(ScanWindowTest, Window3x2FindsTheProbedDipAndTheLaterWriteStandsWhereWindowsOverlap)
{
    struct Case { int cA; int cB; float a[3]; float b[3]; int expectIndex; };
    const Case cases[] = {
        {10, 50, {100, 100, 100}, {100, 80, 100}, 50},
        {10, 50, {100, 80, 100}, {100, 100, 100}, 10},
        // Overlap: writes go 9 (a0), 10 (b0), 10 (a1), 11 (b1), 11 (a2), 12 (b2); the later one
        // stands, so a dip in b0 is lost (flat window: the first sample is the maximum) while
        // one in a1 is kept.
        {10, 11, {100, 100, 100}, {50, 100, 100}, 0},
        {10, 11, {100, 50, 100}, {100, 100, 100}, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.cA << "," << c.cB << " expect " << c.expectIndex);
        scan.Window3x2(12, c.cA, c.cB, c.a, c.b);
        EXPECT_EQ(scan.PrimaryPeak(12).index, c.expectIndex);
    }
}

TEST_F(ScanWindowTest, LinesAndWindowsOutsideTheStageAreIgnored)
{
    const float v[10] = {100, 90, 80, 90, 100, 100, 90, 80, 90, 100};
    scan.Window5(9, 20, v);
    const ImagePeak1D before = scan.PrimaryPeak(9);

    scan.Window5(9, 1, v);    // would read sample −1
    scan.Window5(9, 62, v);   // would read sample 64
    scan.Window5(64, 20, v);
    scan.Window5(-1, 20, v);
    scan.Window3x2(9, 0, 20, v, v + 3);
    scan.Window3x2(9, 20, 63, v, v + 3);
    scan.FeedLine(64, 64, v);
    scan.FeedLine(-1, 64, v);
    EXPECT_EQ(scan.PrimaryPeak(9).index, before.index);
    EXPECT_EQ(scan.PrimaryPeak(9).position, before.position);
    EXPECT_FALSE(scan.PrimaryPeak(64).valid);
    EXPECT_FALSE(scan.PrimaryPeak(-5).valid);
}

}  // namespace
