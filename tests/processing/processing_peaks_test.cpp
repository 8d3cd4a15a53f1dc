// Peak records and the peak finders: maxima, second peaks, valleys and the refinement.
#include <cmath>

#include <gtest/gtest.h>

#include <vector>

#include "processing/ImagePeak.h"
#include "processing/PeakFinder.h"

namespace {

LinearData Line(const std::vector<float>& v)
{
    LinearData line;
    line.SetScaled(static_cast<int32_t>(v.size()), v.data(), 1.0f);
    return line;
}

// Fills all four fields, so tests can also start from stale values and see which ones a function
// overwrites.
ImagePeak1D Peak(int32_t index, float position, float height, bool valid)
{
    ImagePeak1D p;
    p.index = index;
    p.position = position;
    p.height = height;
    p.valid = valid;
    return p;
}

ImagePeak2D Touch(float x, float y, bool xValid = true, bool yValid = true)
{
    ImagePeak2D t;
    t.x = Peak(3, x, 1.0f, xValid);
    t.y = Peak(4, y, 2.0f, yValid);
    return t;
}

// The coarse position is the middle of the sample as a share of the line, (index + 0.5) / count:
// sample 1 of 4 gives 1.5 / 4 = 0.375. Of equal maxima the lowest index wins.
TEST(FindMaximumTest, FirstOfEqualMaximaAndCoarsePosition)
{
    struct Case {
        std::vector<float> line;
        int32_t index;
        float height;
        float position;
    } cases[] = {
        {{0, 5, 5, 1}, 1, 5.0f, 0.375f},
        {{-3, -1, -2}, 1, -1.0f, 1.5f / 3.0f},  // all negative: still the largest
        {{2}, 0, 2.0f, 0.5f},
        {{}, 0, 0.0f, 0.5f},  // empty line: a valid peak of height 0 the threshold rejects
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.size());
        // The stale, invalid record shows that FindMaximum sets each field anew, also for an empty
        // line.
        ImagePeak1D a = Peak(9, 0.9f, 9.0f, false);
        FindMaximum(Line(c.line), a);
        EXPECT_TRUE(a.valid);
        EXPECT_EQ(a.index, c.index);
        EXPECT_EQ(a.height, c.height);
        EXPECT_EQ(a.position, c.position);
    }
}

// The second peak is the largest sample at least two away from the first, and the valley is the
// smallest one strictly between them. In 1, 9, 8, 2, 7 the first is sample 1, so samples 3 and 4
// compete and 7 wins; between them lie 8 and 2, so the valley is 2 at sample 3. A valley that
// isn't below the first peak is reported invalid, with index and height 0.
TEST(FindSecondTest, SecondPeakKeepsAwayFromTheFirstAndValleyLiesBetween)
{
    struct Case {
        std::vector<float> line;
        bool secondValid;
        int32_t secondIndex;
        float secondHeight;
        bool valleyValid;
        int32_t valleyIndex;
        float valleyHeight;
    } cases[] = {
        {{1, 9, 8, 2, 7}, true, 4, 7.0f, true, 3, 2.0f},
        {{1, 9, 8, 0}, true, 3, 0.0f, true, 2, 8.0f},   // the neighbour 8 is never a second peak
        {{0, 9, 9, 9, 0}, true, 3, 9.0f, false, 0, 0.0f},  // plateau: nothing below the first
        {{4, 9, 1}, false, 0, 0.0f, false, 0, 0.0f},  // nothing two samples away
        {{5, 1, 2, 9}, true, 0, 5.0f, true, 1, 1.0f},  // second peak left of the first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.size());
        const LinearData line = Line(c.line);
        ImagePeak1D a, b, v;
        v.position = 0.7f;
        FindMaximum(line, a);
        FindSecond(line, a, b);
        FindValley(line, a, b, v);
        EXPECT_EQ(b.valid, c.secondValid);
        if (c.secondValid) {
            EXPECT_EQ(b.index, c.secondIndex);
            EXPECT_EQ(b.height, c.secondHeight);
            EXPECT_EQ(b.position, (static_cast<float>(c.secondIndex) + 0.5f) / static_cast<float>(c.line.size()));
        }
        EXPECT_EQ(v.valid, c.valleyValid);
        EXPECT_EQ(v.index, c.valleyIndex);
        EXPECT_EQ(v.height, c.valleyHeight);
        EXPECT_EQ(v.position, 0.7f);  // the valley's position is left alone
    }
}

TEST(FindSecondTest, AnInvalidFirstPeakLeavesTheOthersEmpty)
{
    const LinearData line = Line({1, 9, 8, 2, 7});
    // Index and height look usable here, but the valid flag alone decides. FindSecond then clears
    // the flag of b and keeps its index and position, while FindValley also sets index and height
    // to 0.
    const ImagePeak1D a = Peak(1, 0.3f, 9.0f, false);
    ImagePeak1D b = Peak(2, 0.25f, 3.0f, true);
    FindSecond(line, a, b);
    EXPECT_FALSE(b.valid);
    EXPECT_EQ(b.index, 2);
    EXPECT_EQ(b.position, 0.25f);
    ImagePeak1D v = Peak(2, 0.25f, 3.0f, true);
    FindValley(line, a, Peak(4, 0.9f, 7.0f, true), v);
    EXPECT_FALSE(v.valid);
    EXPECT_EQ(v.index, 0);
    EXPECT_EQ(v.height, 0.0f);
}

// The result is (index + offset) / (count - 1), so the first sample maps to 0 and the last to 1,
// unlike the coarse position of FindMaximum. The offset comes from the neighbours and is limited
// to half a sample; 0.25 at sample 0 of 6 is corrected to 0.35 and gives 0.35 / 5 = 0.07. A peak
// sample at or below the small guard, or a line of fewer than three samples, gives 0.5.
TEST(RefineTest, Interpolation)
{
    struct Case {
        const char* what;
        std::vector<float> line;
        int32_t index;
        float position;
    } cases[] = {
        {"symmetric peak", {0, 1, 3, 1, 0}, 2, 0.5f},
        {"symmetric peak off centre", {0, 2, 5, 2, 0, 0, 0, 0, 0}, 2, 0.25f},
        {"flat top", {1, 1, 1, 1, 1}, 3, 0.75f},
        // An offset of +0.25 at the left end is pushed outward by 0.1.
        {"left end, offset 0.25", {2, 1, 0, 0, 0, 0}, 0, (0.25f + 0.1f) / 5.0f},
        {"right end, offset -0.25", {0, 0, 0, 0, 1, 2}, 5, (-0.35f + 5.0f) / 5.0f},
        // At offsets ±0.5 the correction vanishes.
        {"left end, offset clamped to 0.5", {2, 2, 0, 0, 0}, 0, 0.5f / 4.0f},
        {"left end sample zero", {0, 5, 1}, 0, 0.5f},
        {"right end sample at the guard", {1, 5, 0.0001f}, 2, 0.5f},
        {"right end negative", {1, 5, -2}, 2, 0.5f},
        {"two samples, left", {4, 4}, 0, 0.5f},
        {"two samples, right", {4, 4}, 1, 0.5f},
        {"one sample", {3}, 0, 0.5f},
        {"empty line", {}, 0, 0.5f},
        {"index beyond the line", {0, 0, 0, 1, 2}, 40, (-0.35f + 4.0f) / 4.0f},
        {"negative index", {2, 1, 0, 0, 0}, -3, 0.35f / 4.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImagePeak1D p = Peak(c.index, 0.123f, 7.0f, true);
        Refine(Line(c.line), p);
        EXPECT_EQ(p.position, c.position);
        // An index outside the line is clamped for the calculation only: 40 on five samples is
        // refined as sample 4, giving 3.65 / 4, but the record keeps 40.
        EXPECT_EQ(p.index, c.index);
        EXPECT_EQ(p.height, 7.0f);
        EXPECT_TRUE(p.valid);
    }
}

// Equal neighbours cancel out, so the offset is exactly 0 and no tolerance is needed. The end
// samples are left out because they lack a neighbour on one side.
TEST(RefineTest, SymmetricPeaksLandExactlyOnTheirSample)
{
    for (int32_t n = 3; n <= 64; ++n) {
        for (int32_t i = 1; i < n - 1; ++i) {
            std::vector<float> v(n, 0.0f);
            v[i - 1] = 0.02f;
            v[i] = 0.05f;
            v[i + 1] = 0.02f;
            ImagePeak1D p = Peak(i, 0.0f, 0.05f, true);
            Refine(Line(v), p);
            ASSERT_EQ(p.position, static_cast<float>(i) / static_cast<float>(n - 1)) << n << "," << i;
        }
    }
}

TEST(RefineTest, PositionsMoveMonotonicallyWithTheRightNeighbour)
{
    // The corrected offset must stay ordered as the peak slides between two samples.
    float last = -1.0f;
    // Sample 5 of 11 sits at 0.5 with a spacing of 0.1, so half a sample to either side gives the
    // limits 0.45 and 0.55. The neighbours are equal at r = 0.2; below that the peak leans left,
    // above it right.
    for (int k = 0; k <= 100; ++k) {
        const float r = 0.01f * static_cast<float>(k);
        ImagePeak1D p = Peak(5, 0.0f, 1.0f, true);
        Refine(Line({0, 0, 0, 0, 0.2f, 1.0f, r, 0, 0, 0, 0}), p);
        ASSERT_GE(p.position, last) << "r " << r;
        ASSERT_GE(p.position, 0.45f);
        ASSERT_LE(p.position, 0.55f);
        last = p.position;
    }
}

// The table covers one full turn in 256 steps, and entry 256 closes it, so 64 is a quarter turn
// and 32 an eighth. The exact zeros at 128 and 256 can't come from a plain sine of a rounded pi.
TEST(RefineTest, SineTableIsExactAtItsQuarters)
{
    const float* s = RefineSineTable();
    EXPECT_EQ(s[0], 0.0f);
    EXPECT_EQ(s[64], 1.0f);
    EXPECT_EQ(s[128], 0.0f);
    EXPECT_EQ(s[192], -1.0f);
    EXPECT_EQ(s[256], 0.0f);
    EXPECT_EQ(s[32], static_cast<float>(std::sqrt(0.5)));
    EXPECT_EQ(s[224], -static_cast<float>(std::sqrt(0.5)));
}

// Copying doesn't look at the source's valid flag: an invalid record still hands over its index
// and position. A null source resets the record to index 0, position 0.5, height 0 and invalid.
TEST(ImagePeakTest, CopiesTakeFieldsOnlyFromAnExistingRecord)
{
    ImagePeak1D p = Peak(5, 0.2f, 3.0f, true);
    const ImagePeak1D invalid = Peak(7, 0.8f, 1.0f, false);
    p.CopyFrom(&invalid);
    EXPECT_EQ(p.index, 7);
    EXPECT_EQ(p.position, 0.8f);
    EXPECT_FALSE(p.valid);
    p.CopyFrom(nullptr);
    EXPECT_EQ(p.index, 0);
    EXPECT_EQ(p.position, 0.5f);
    EXPECT_EQ(p.height, 0.0f);
    EXPECT_FALSE(p.valid);

    ImagePeak2D t = Touch(0.1f, 0.2f);
    t.pointerId = 1;
    t.tag = 7;
    t.blendWeight = 0.25f;
    t.reserved = 3;
    ImagePeak2D other = Touch(0.6f, 0.7f);
    other.pointerId = 0;
    other.tag = 2;
    other.blendWeight = 0.9f;
    // The copy takes both axes, pointerId and tag, but the target keeps its own blendWeight and
    // reserved.
    t.CopyFrom(&other);
    EXPECT_EQ(t.x.position, 0.6f);
    EXPECT_EQ(t.y.position, 0.7f);
    EXPECT_EQ(t.pointerId, 0);
    EXPECT_EQ(t.tag, 2);
    EXPECT_EQ(t.blendWeight, 0.25f);
    EXPECT_EQ(t.reserved, 3);
    // The copy left pointerId at 0; setting it to 1 makes keeping it distinguishable from clearing
    // it.
    t.pointerId = 1;
    t.CopyFrom(nullptr);  // "from nothing": axes cleared, identity kept
    EXPECT_FALSE(t.present());
    EXPECT_EQ(t.x.position, 0.5f);
    EXPECT_EQ(t.pointerId, 1);

    ImagePeak2D s = Touch(0.3f, 0.3f);
    s.pointerId = 1;
    const ImagePeak1D xp = Peak(2, 0.4f, 1.0f, true);
    // A null peak resets its axis to the defaults. One valid axis is enough for present().
    s.SetFromPeaks(&xp, nullptr);
    EXPECT_EQ(s.x.position, 0.4f);
    EXPECT_TRUE(s.x.valid);
    EXPECT_FALSE(s.y.valid);
    EXPECT_EQ(s.y.position, 0.5f);
    EXPECT_EQ(s.pointerId, 1);
    EXPECT_TRUE(s.present());
}

// The distance is the sum of both axes' differences, where an axis that isn't valid on both sides
// counts 1000: 0.25 + 1000 = 1000.25 with y missing, 2000 with both. An absent touch counts 1000
// in total, not per axis.
TEST(ImagePeakTest, Distances)
{
    const ImagePeak2D a = Touch(0.25f, 0.5f);
    const ImagePeak2D b = Touch(0.5f, 0.75f);
    const ImagePeak2D noY = Touch(0.5f, 0.75f, true, false);
    const ImagePeak2D none = Touch(0.5f, 0.75f, false, false);
    struct Case {
        const char* what;
        const ImagePeak2D* p;
        const ImagePeak2D* q;
        float expect;
    } cases[] = {
        {"same place", &a, &a, 0.0f},
        {"apart", &a, &b, 0.5f},
        {"one axis missing", &a, &noY, 1000.25f},
        {"no axis", &a, &none, 2000.0f},
        {"absent", &a, nullptr, 1000.0f},
        {"both absent", nullptr, nullptr, 1000.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ImagePeak2D::TouchDistance(c.p, c.q), c.expect);
        EXPECT_EQ(ImagePeak2D::TouchDistance(c.q, c.p), c.expect);
    }
    EXPECT_EQ(ImagePeak1D::PeakDistance(&a.x, nullptr), 1000.0f);
    EXPECT_EQ(ImagePeak1D::PeakDistance(&a.x, &none.x), 1000.0f);
}

TEST(ImagePeakTest, BlendMovesPartOfTheWayAndKeepsIdentity)
{
    struct Case {
        float weight;
        float x, y;
    } cases[] = {
        {0.5f, 0.4f, 0.6f},
        {0.0f, 0.6f, 0.8f},
        {1.0f, 0.2f, 0.4f},
        {0.25f, 0.6f * 0.75f + 0.25f * 0.2f, 0.8f * 0.75f + 0.25f * 0.4f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.weight);
        ImagePeak2D old = Touch(0.2f, 0.4f);
        old.pointerId = 1;
        old.tag = 5;
        old.blendWeight = c.weight;
        // The new y is invalid, yet its position is blended all the same; the index and the valid
        // flags are taken from the new record unblended.
        ImagePeak2D now = Touch(0.6f, 0.8f, true, false);
        now.x.index = 12;
        now.pointerId = 0;
        now.tag = 9;
        old.Blend(&now);
        EXPECT_EQ(old.x.position, c.x);
        EXPECT_EQ(old.y.position, c.y);
        EXPECT_EQ(old.x.index, 12);
        EXPECT_TRUE(old.x.valid);
        EXPECT_FALSE(old.y.valid);
        // Unlike CopyFrom, Blend leaves pointerId and tag as they were in the old record.
        EXPECT_EQ(old.pointerId, 1);
        EXPECT_EQ(old.tag, 5);
        EXPECT_EQ(old.blendWeight, c.weight);
    }
}

} // namespace
