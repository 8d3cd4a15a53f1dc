// Tracker, dampers and pair smoother: identities, matching, damping and the pair geometry.
#include <gtest/gtest.h>

#include <cmath>

#include "processing/Damp.h"
#include "processing/DualPtrItem.h"
#include "processing/Persist.h"
#include "processing/SmartDamp.h"

#include "TouchFixtures.h"

namespace {

using qr7test::noTouch;
using qr7test::touchAt;

struct Tracked {
    ImagePeak2D out1;
    ImagePeak2D out2;
};

// One frame is Track followed by Output on the same tracker, which carries its pointers over to
// the next call. The outputs are not tied to the order of the touches, so tests look a finger up
// by its position with IdAt.
Tracked Frame(Persist& p, const ImagePeak2D& t1, const ImagePeak2D& t2)
{
    Tracked r;
    p.Track(&t1, &t2);
    p.Output(&r.out1, &r.out2);
    return r;
}

// Pointer id of the output that sits at (x, y), or -1.
int IdAt(const Tracked& r, float x, float y)
{
    // Outputs that are not present are skipped. The tolerance absorbs float rounding when a
    // blended position should equal the old one.
    for (const ImagePeak2D* o : {&r.out1, &r.out2}) {
        if (o->present() && std::fabs(o->x.position - x) < 1e-6f && std::fabs(o->y.position - y) < 1e-6f)
            return o->pointerId;
    }
    return -1;
}

TEST(PersistTest, TwoNewTouchesGetDistinctIdsThatFollowThemWhenOrderSwaps)
{
    Persist p;
    const ImagePeak2D a = touchAt(0.2f, 0.2f), b = touchAt(0.8f, 0.7f);
    Tracked first = Frame(p, a, b);
    const int idA = IdAt(first, 0.2f, 0.2f);
    const int idB = IdAt(first, 0.8f, 0.7f);
    ASSERT_NE(idA, -1);
    ASSERT_NE(idB, -1);
    EXPECT_NE(idA, idB);

    // Same places, opposite order: each pointer blends with its own finger (positions unchanged).
    Tracked second = Frame(p, b, a);
    EXPECT_EQ(IdAt(second, 0.2f, 0.2f), idA);
    EXPECT_EQ(IdAt(second, 0.8f, 0.7f), idB);
}

TEST(PersistTest, ContinuingPointersBlendNewPointersTakeTheMeasurementUnblended)
{
    Persist p;
    Frame(p, touchAt(0.2f, 0.4f), noTouch());
    Tracked r = Frame(p, touchAt(0.3f, 0.4f), noTouch());
    EXPECT_EQ(r.out1.x.position, 0.25f);  // 0.5 × new + 0.5 × old

    // The touch count changes: the matched pointer takes its touch as measured.
    r = Frame(p, touchAt(0.4f, 0.4f), touchAt(0.9f, 0.9f));
    EXPECT_EQ(IdAt(r, 0.4f, 0.4f), 0);
    EXPECT_EQ(IdAt(r, 0.9f, 0.9f), 1);
}

TEST(PersistTest, OnATieTheExistingPointerTakesTheSecondTouch)
{
    Persist p;
    Frame(p, touchAt(0.5f, 0.5f), noTouch());  // id 0
    // Both touches exactly 0.5 away from the pointer (0.25 on each axis).
    Tracked r = Frame(p, touchAt(0.25f, 0.25f), touchAt(0.75f, 0.75f));
    EXPECT_EQ(IdAt(r, 0.75f, 0.75f), 0);
    EXPECT_EQ(IdAt(r, 0.25f, 0.25f), 1);
}

TEST(PersistTest, OneOfTwoLiftsTheNearerPointerSurvivesWithItsId)
{
    struct Case { float keepX; int survivingId; };
    const Case cases[] = {{0.21f, 0}, {0.79f, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keepX);
        Persist p;
        Tracked start = Frame(p, touchAt(0.2f, 0.5f), touchAt(0.8f, 0.5f));
        ASSERT_EQ(IdAt(start, 0.2f, 0.5f), 0);
        Tracked r = Frame(p, touchAt(c.keepX, 0.5f), noTouch());
        EXPECT_EQ(p.ActiveCount(), 1);
        EXPECT_EQ(r.out1.pointerId, c.survivingId);
        EXPECT_FALSE(r.out2.present());
        EXPECT_EQ(r.out1.x.position, c.keepX);  // count changed: unblended
    }
}

TEST(PersistTest, NoTouchEndsAllPointersAndAnOutputWithoutPointerIsCleared)
{
    Persist p;
    Frame(p, touchAt(0.2f, 0.5f), touchAt(0.8f, 0.5f));
    Tracked r = Frame(p, noTouch(), noTouch());
    EXPECT_EQ(p.ActiveCount(), 0);
    EXPECT_FALSE(r.out1.present());
    EXPECT_FALSE(r.out2.present());

    // A new pair after the release gets two distinct ids again.
    r = Frame(p, touchAt(0.3f, 0.3f), touchAt(0.6f, 0.6f));
    EXPECT_NE(r.out1.pointerId, r.out2.pointerId);
    EXPECT_EQ(p.ActiveCount(), 2);
}

TEST(PersistTest, TouchWithOnlyOneAxisStillCountsAsPresent)
{
    Persist p;
    ImagePeak2D half;
    half.x.valid = true;
    half.x.position = 0.3f;
    Tracked r = Frame(p, noTouch(), half);
    EXPECT_EQ(p.ActiveCount(), 1);
    EXPECT_TRUE(r.out1.present());
}

class DampTest : public ::testing::Test {
protected:
    // Stores one frame and reads the result at once. The damper keeps its history between calls
    // within a test, and out starts empty so nothing is left over from the previous frame.
    ImagePeak2D Step(const ImagePeak2D& state)
    {
        damp.Store(&state);
        ImagePeak2D out;
        damp.Get(&out);
        return out;
    }
    Damp damp;
};

TEST_F(DampTest, ReportsFromTheThirdFrameAtTheMeanAndSkipsTwoFramesAfterAJump)
{
    struct Row { float x; bool reported; float expectX; };
    const Row rows[] = {
        {0.30f, false, 0},
        {0.33f, false, 0},
        {0.36f, true, (0.30f + 0.33f + 0.36f) / 3.0f},
        {0.51f, false, 0},  // 0.15 jump
        {0.51f, false, 0},
        {0.51f, true, (0.51f + 0.51f + 0.51f) / 3.0f},
    };
    int frame = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(++frame);
        ImagePeak2D out = Step(touchAt(row.x, 0.5f));
        EXPECT_EQ(out.present(), row.reported);
        if (row.reported) {
            EXPECT_EQ(out.x.position, row.expectX);
            EXPECT_EQ(out.y.position, 0.5f);
        }
    }
}

TEST_F(DampTest, AMissingFrameOrAChangedIdSuppressesTheOutputAtOnce)
{
    for (int i = 0; i < 3; ++i) Step(touchAt(0.4f, 0.4f));
    EXPECT_FALSE(Step(noTouch()).present());

    Damp fresh;
    ImagePeak2D t = touchAt(0.4f, 0.4f);
    for (int i = 0; i < 3; ++i) fresh.Store(&t);
    t.pointerId = 1;
    fresh.Store(&t);
    ImagePeak2D out;
    fresh.Get(&out);
    EXPECT_FALSE(out.present());
}

TEST_F(DampTest, RingWrapsAfterEightStates)
{
    for (int i = 0; i < 20; ++i) {
        ImagePeak2D out = Step(touchAt(0.5f, 0.5f));
        EXPECT_EQ(out.present(), i >= 2) << i;
    }
    EXPECT_EQ(damp.newest(), 20 % 8);
}

ImagePeak2D SmoothedAfter(SmartDamp& s, const ImagePeak2D& p1, const ImagePeak2D& p2, ImagePeak2D* out2)
{
    ImagePeak2D out1;
    s.Update(&p1, &p2);
    s.Get(&out1, out2);
    return out1;
}

TEST(SmartDampTest, CentreDamping90MovesTheCentreATenthOfAStep)
{
    SmartDamp s;
    ImagePeak2D o2;
    SmoothedAfter(s, touchAt(0.4f, 0.5f), touchAt(0.6f, 0.5f), &o2);
    SmoothedAfter(s, touchAt(0.5f, 0.5f), touchAt(0.7f, 0.5f), &o2);  // centre 0.5 → 0.6
    const DualPtrItem& sm = s.inner().smoothed;
    EXPECT_EQ(sm.centreX, 0.51f);
    EXPECT_EQ(sm.centreY, 0.5f);
    EXPECT_EQ(sm.radius, 0.1f);
}

TEST(SmartDampTest, PercentagesShapeEachComponent)
{
    struct Case { int centre; int radius; float expectCentre; float expectRadius; };
    const Case cases[] = {
        {0, 75, 0.6f, 0.1f + 0.25f * 0.1f},
        {50, 0, 0.55f, 0.2f},
        // Fully damped: the first pair's radius, half of 0.6f − 0.4f in float, one float step
        // above 0.1f.
        {100, 100, 0.5f, std::nextafter(0.1f, 1.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.centre);
        SmartDamp s;
        s.SetCentreDamping(c.centre);
        s.SetRadiusDamping(c.radius);
        ImagePeak2D o2;
        SmoothedAfter(s, touchAt(0.4f, 0.5f), touchAt(0.6f, 0.5f), &o2);   // radius 0.1
        SmoothedAfter(s, touchAt(0.4f, 0.5f), touchAt(0.8f, 0.5f), &o2);   // centre 0.6, radius 0.2
        EXPECT_EQ(s.inner().smoothed.centreX, c.expectCentre);
        EXPECT_EQ(s.inner().smoothed.radius, c.expectRadius);
    }
}

TEST(SmartDampTest, AngleCrossingPiMovesOnInsteadOfSwingingBack)
{
    DualPtrItem smoothed;
    DualPtrItem m;
    m.a.valid = m.b.valid = true;
    m.pairValid = true;
    m.angle = 3.1f;
    m.radius = 0.1f;
    // With no earlier pair, the first call takes the measurement as it is, so 3.1 is the old angle
    // for the second.
    smoothed.Smooth(m);
    m.angle = -3.1f;
    smoothed.Smooth(m);
    // From 3.1 towards −3.1 the short way: through π, ending just below π.
    EXPECT_GT(smoothed.angle, 3.1f);
    EXPECT_LE(smoothed.angle, 3.14159266f);
    // The old angle is first lowered by a full turn to about −3.183, blended to −3.162, then
    // raised again to about 3.121. A plain blend of 3.1 and −3.1 would give 1.55, a swing through
    // most of the circle.
    const float expected = 0.25f * -3.1f + 0.75f * (3.1f - 6.28318530717959f) + 6.28318530717959f;
    EXPECT_EQ(smoothed.angle, expected);
}

TEST(SmartDampTest, AngleOfAnUndirectedPairFollowsTheNearestEquivalent)
{
    // The measured pair swapped ends (angle + π): no rotation is smoothed in.
    DualPtrItem smoothed;
    DualPtrItem m;
    m.a.valid = m.b.valid = m.pairValid = true;
    m.angle = 0.5f;
    smoothed.Smooth(m);
    m.angle = 0.5f - 3.14159265f;
    smoothed.Smooth(m);
    // The old 0.5 is moved by π to the measured form before blending, so both sides agree at about
    // −2.642. Without that the blend would be about −0.285, a rotation the fingers never made.
    EXPECT_EQ(smoothed.angle, 0.5f - 3.14159265f);
}

TEST(SmartDampTest, SinglePointerPassesThroughAndANewPairStartsUnsmoothed)
{
    SmartDamp s;
    ImagePeak2D o2;
    o2.pointerId = 1;
    ImagePeak2D o1 = SmoothedAfter(s, touchAt(0.31f, 0.72f), noTouch(), &o2);
    EXPECT_TRUE(o1.x.valid);
    EXPECT_EQ(o1.x.position, 0.31f);
    EXPECT_EQ(o1.y.position, 0.72f);
    EXPECT_FALSE(o2.present());
    EXPECT_EQ(o2.pointerId, 1);  // ids are left alone

    // A pair after a single pointer is taken as measured.
    o1 = SmoothedAfter(s, touchAt(0.2f, 0.3f), touchAt(0.6f, 0.5f), &o2);
    // Through the polar form and back in float: x comes back one float step below 0.2f.
    EXPECT_EQ(o1.x.position, std::nextafter(0.2f, 0.0f));
    EXPECT_EQ(o1.y.position, 0.3f);
    EXPECT_EQ(o2.x.position, 0.6f);
    EXPECT_EQ(o2.y.position, 0.5f);
    EXPECT_TRUE(o2.x.valid);
}

TEST(SmartDampTest, PolarRoundTripRestoresBothPointers)
{
    DualPtrItem d;
    d.a = PtrItem();
    d.a.valid = true; d.a.x = 0.25f; d.a.y = 0.75f;
    d.b.valid = true; d.b.x = 0.65f; d.b.y = 0.35f;
    d.ToPolar();
    EXPECT_TRUE(d.pairValid);
    EXPECT_EQ(d.centreX, 0.45f);
    EXPECT_EQ(d.centreY, 0.55f);
    d.FromPolar();
    EXPECT_EQ(d.a.x, 0.25f);
    EXPECT_EQ(d.a.y, 0.75f);
    EXPECT_EQ(d.b.x, 0.65f);
    EXPECT_EQ(d.b.y, std::nextafter(0.35f, 1.0f));  // one float step above 0.35f
}

}  // namespace
