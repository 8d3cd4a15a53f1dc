// The mapping's matrices: inverse with the determinant guard, product, identity test.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "calibration/Matrix.h"

namespace {

// Checks Matrix3x3 on small matrices whose results can be worked out by hand: inversion against
// multiplication, the guard on small determinants, the identity tolerance and multiplication in
// place. The nine numbers pass through make row by row, and results are read straight from
// m[row][column]. The tests share no state, so their order does not matter.
Matrix3x3 make(const float v[9])
{
    Matrix3x3 m;
    m.set(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
    return m;
}

TEST(CalibrationMatrixTest, InverseTimesOriginalIsTheIdentity)
{
    const float cases[][9] = {
        {2, 0, 0, 0, 4, 0, 0, 0, 1},
        {0.8f, 0.05f, 0.1f, -0.03f, 0.85f, 0.07f, 0, 0, 1},  // a slanted, shifted mounting
        {-0.8f, 0, 0.9f, 0, -0.8f, 0.9f, 0, 0, 1},           // upside down
        {1, 2, 3, 0, 1, 4, 5, 6, 0},
    };
    for (const auto& c : cases) {
        const Matrix3x3 m = make(c);
        Matrix3x3 inv;
        inv.invertFrom(m);
        Matrix3x3 p;
        p.multiply(m, inv);
        EXPECT_TRUE(p.isIdentity()) << c[0] << " " << c[1] << " " << c[2];
        // Matrix products depend on the order, so the inverse is checked from both sides.
        p.multiply(inv, m);
        EXPECT_TRUE(p.isIdentity());
    }
}

TEST(CalibrationMatrixTest, DeterminantGuardNeverDividesByZero)
{
    struct Case {
        const char* name;
        float m[9];
        float det;        // determinant as computed
        float divisor;    // what the adjugate is divided by
    };
    const Case cases[] = {
        {"all zero", {0, 0, 0, 0, 0, 0, 0, 0, 0}, 0.0f, 0.0001f},
        {"collinear points", {0.5f, 0.5f, 0.1f, 0.5f, 0.5f, 0.1f, 0, 0, 1}, 0.0f, 0.0001f},
        {"tiny positive", {0.00005f, 0, 0, 0, 1, 0, 0, 0, 1}, 0.00005f, 0.0001f},
        {"tiny negative", {-0.00005f, 0, 0, 0, 1, 0, 0, 0, 1}, -0.00005f, -0.0001f},
        {"just outside the guard", {0.0002f, 0, 0, 0, 1, 0, 0, 0, 1}, 0.0002f, 0.0002f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Matrix3x3 m = make(c.m);
        Matrix3x3 any;
        EXPECT_FLOAT_EQ(any.determinant(m), c.det);
        Matrix3x3 inv;
        inv.invertFrom(m);
        // The (2,2) adjugate element is m00·m11 − m01·m10.
        const float adj22 = c.m[0] * c.m[4] - c.m[1] * c.m[3];
        // For "tiny positive" this is 0.00005 / 0.0001 = 0.5, where the unguarded division would
        // give 1. The negative case also gives 0.5, because the divisor keeps the determinant's
        // sign.
        EXPECT_FLOAT_EQ(inv.m[2][2], adj22 / c.divisor);
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k) EXPECT_TRUE(std::isfinite(inv.m[r][k]));
    }
}

TEST(CalibrationMatrixTest, IsIdentityWithinOneTenThousandth)
{
    struct Case {
        int row, col;
        float delta;
        bool identity;
    };
    const Case cases[] = {
        {0, 0, 0.00009f, true},  {2, 1, -0.00009f, true}, {1, 1, 0.00011f, false},
        {0, 2, -0.00011f, false}, {2, 2, std::numeric_limits<float>::quiet_NaN(), false},
    };
    for (const Case& c : cases) {
        Matrix3x3 m;
        // A new matrix starts as the identity, so the delta is the only deviation. With NaN each
        // ordered comparison is false, so isIdentity must not take a failed "too far" test as a
        // match.
        m.m[c.row][c.col] += c.delta;
        EXPECT_EQ(m.isIdentity(), c.identity) << c.row << "," << c.col << " " << c.delta;
    }
}

TEST(CalibrationMatrixTest, ProductMayOverwriteAnOperandAndTransformIsRowTimesColumn)
{
    const float a[9] = {1, 2, 0, 0, 1, 3, 0, 0, 1};
    const float b[9] = {2, 0, 1, 1, 1, 0, 0, 0, 1};
    Matrix3x3 m = make(a);
    // The left operand is also the destination. If element (0,0) were overwritten with 4 too
    // early, element (0,2) would come out as 4·1 + 2·0 = 4 instead of 1.
    m.multiply(m, make(b));
    const float want[9] = {4, 2, 1, 1, 1, 3, 0, 0, 1};
    for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(m.m[i / 3][i % 3], want[i]) << i;
    const Matrix3x3::Vector v = m.transform(0.5f, 0.25f, 1.0f);
    // Row 0 is 4, 2, 1, so x = 4·0.5 + 2·0.25 + 1·1 = 3.5.
    EXPECT_FLOAT_EQ(v.x, 3.5f);
    EXPECT_FLOAT_EQ(v.y, 3.75f);
    EXPECT_FLOAT_EQ(v.w, 1.0f);
    Matrix3x3 copy(m);
    EXPECT_FLOAT_EQ(copy.m[0][1], 2.0f);
}

} // namespace
