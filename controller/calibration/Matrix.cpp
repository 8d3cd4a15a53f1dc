/*
 * Computes determinants, inverses, products and vector mappings on float matrices. Matrix3x3 takes
 * its 2×2 determinants from Matrix2x2, whose results are already rounded to float, so regrouping a
 * sum or skipping a rounding can change the last bits of a mapping. Inversion and multiplication
 * finish reading their arguments before they write their own elements, so the target may also be a
 * source.
 */
#include "calibration/Matrix.h"

#include <cmath>

namespace {
using Wide = long double;
// Serves as the tolerance of isIdentity and as the smallest divisor size in invertFrom; a change
// affects both.
constexpr float kGuard = 0.0001f;
} // namespace

float Matrix2x2::determinant(float p, float q, float r, float s) const
{
    const Wide v = static_cast<Wide>(p) * s - static_cast<Wide>(q) * r;
    return static_cast<float>(v);
}

void Matrix3x3::set(float v00, float v01, float v02, float v10, float v11, float v12, float v20,
                    float v21, float v22)
{
    m[0][0] = v00; m[0][1] = v01; m[0][2] = v02;
    m[1][0] = v10; m[1][1] = v11; m[1][2] = v12;
    m[2][0] = v20; m[2][1] = v21; m[2][2] = v22;
}

void Matrix3x3::copyFrom(const Matrix3x3& other)
{
    if (&other == this) return;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m[r][c] = other.m[r][c];
}

bool Matrix3x3::isIdentity() const
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            const Wide want = r == c ? 1.0L : 0.0L;
            // A NaN element is not the identity.
            if (!(std::fabs(static_cast<Wide>(m[r][c]) - want) < static_cast<Wide>(kGuard)))
                return false;
        }
    return true;
}

// Expands along the first row of the argument; this matrix's own elements are not read. For the
// rows 1 2 3, 4 5 6 and 7 8 9 the minors are −3, −6 and −3, and the sum is −3 + 12 − 9 = 0.
float Matrix3x3::determinant(const Matrix3x3& o) const
{
    const auto& a = o.m;
    const float c0 = det2_.determinant(a[1][1], a[1][2], a[2][1], a[2][2]);
    const float c1 = det2_.determinant(a[1][0], a[1][2], a[2][0], a[2][2]);
    const float c2 = det2_.determinant(a[1][0], a[1][1], a[2][0], a[2][1]);
    const Wide d = static_cast<Wide>(a[0][0]) * c0 - static_cast<Wide>(a[0][1]) * c1 +
                   static_cast<Wide>(a[0][2]) * c2;
    return static_cast<float>(d);
}

void Matrix3x3::invertFrom(const Matrix3x3& other)
{
    float d = determinant(other);
    // Exactly 0 takes the positive guard. A NaN fails both comparisons, stays the divisor and
    // makes every element NaN.
    if (d > -kGuard && d < kGuard) d = d >= 0.0f ? kGuard : -kGuard;
    // The minus sign of the odd cofactors comes from swapped columns: the arguments a02, a01, a22,
    // a21 give a02·a21 − a01·a22.
    const auto& a = other.m;
    // Adjugate: the transposed cofactors, each a 2×2 determinant rounded to float.
    const float adj[3][3] = {
        {det2_.determinant(a[1][1], a[1][2], a[2][1], a[2][2]),
         det2_.determinant(a[0][2], a[0][1], a[2][2], a[2][1]),
         det2_.determinant(a[0][1], a[0][2], a[1][1], a[1][2])},
        {det2_.determinant(a[1][2], a[1][0], a[2][2], a[2][0]),
         det2_.determinant(a[0][0], a[0][2], a[2][0], a[2][2]),
         det2_.determinant(a[0][2], a[0][0], a[1][2], a[1][0])},
        {det2_.determinant(a[1][0], a[1][1], a[2][0], a[2][1]),
         det2_.determinant(a[0][1], a[0][0], a[2][1], a[2][0]),
         det2_.determinant(a[0][0], a[0][1], a[1][0], a[1][1])},
    };
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m[r][c] = static_cast<float>(static_cast<Wide>(adj[r][c]) / static_cast<Wide>(d));
}

void Matrix3x3::multiply(const Matrix3x3& a, const Matrix3x3& b)
{
    float out[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            const Wide v = static_cast<Wide>(a.m[r][0]) * b.m[0][c] +
                           static_cast<Wide>(a.m[r][1]) * b.m[1][c] +
                           static_cast<Wide>(a.m[r][2]) * b.m[2][c];
            out[r][c] = static_cast<float>(v);
        }
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m[r][c] = out[r][c];
}

// Treats (x, y, w) as a column vector. The result stays homogeneous: x and y are not divided by
// the resulting w.
Matrix3x3::Vector Matrix3x3::transform(float x, float y, float w) const
{
    Vector out{};
    float* dst[3] = {&out.x, &out.y, &out.w};
    for (int r = 0; r < 3; ++r) {
        const Wide v = static_cast<Wide>(m[r][0]) * x + static_cast<Wide>(m[r][1]) * y +
                       static_cast<Wide>(m[r][2]) * w;
        *dst[r] = static_cast<float>(v);
    }
    return out;
}
