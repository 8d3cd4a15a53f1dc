/*
 * Reads one processed line and stores what it finds in peak records. FindSecond needs the valid
 * first peak, FindValley needs both, and Refine sharpens a peak whose index is already set. The
 * finders give the centre of a sample's cell as a fraction of the line, while Refine measures from
 * the first sample's centre to the last's, so coarse and refined positions are on different
 * scales.
 */
#include "processing/PeakFinder.h"

#include <cmath>

namespace {

// Index 3 of 8 gives 3.5 / 8 = 0.4375.
float coarsePosition(int32_t index, int32_t count)
{
    if (count < 1) return 0.5f;
    const float centre = static_cast<float>(index) + 0.5f;
    return centre / static_cast<float>(count);
}

float clampf(float v, float lo, float hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

} // namespace

void FindMaximum(const LinearData& line, ImagePeak1D& a)
{
    a.valid = false;
    int32_t index = 0;
    float maximum = 0.0f;
    for (int32_t i = 0; i < line.count; ++i) {
        // Seeding from sample 0 rather than from zero lets a line of negative values report its
        // true maximum.
        if (i == 0 || line.values[i] > maximum) {
            maximum = line.values[i];
            index = i;
        }
    }
    a.valid = true;
    a.height = maximum;
    a.index = index;
    a.position = coarsePosition(index, line.count);
}

void FindSecond(const LinearData& line, const ImagePeak1D& a, ImagePeak1D& b)
{
    b.valid = false;
    if (!a.valid) return;
    for (int32_t i = 0; i < line.count; ++i) {
        // The peak's direct neighbours belong to its own flank: with a at 10, samples 9 to 11 are
        // skipped. The 64-bit difference cannot overflow for an extreme index.
        const int64_t apart = static_cast<int64_t>(i) - a.index;
        if (apart >= -1 && apart <= 1) continue;
        if (!b.valid || line.values[i] > b.height) {
            b.index = i;
            b.height = line.values[i];
            b.valid = true;
        }
    }
    // When nothing qualified, this uses the index b came in with, so test valid before using b.
    b.position = coarsePosition(b.index, line.count);
}

void FindValley(const LinearData& line, const ImagePeak1D& a, const ImagePeak1D& b, ImagePeak1D& c)
{
    c.index = 0;
    c.height = 0.0f;
    c.valid = false;
    if (!a.valid || !b.valid) return;
    const int32_t lo = a.index < b.index ? a.index : b.index;
    const int32_t hi = a.index < b.index ? b.index : a.index;
    // Only samples of the line are read, whatever the peaks' indices say.
    const int32_t first = lo + 1 < 0 ? 0 : lo + 1;
    const int32_t last = hi - 1 < line.count - 1 ? hi - 1 : line.count - 1;
    // Starting from a's height means a dip counts only when it is below a; b's height plays no
    // part. Adjacent peaks leave an empty range and an invalid valley.
    float minimum = a.height;
    for (int32_t i = first; i <= last; ++i) {
        if (line.values[i] < minimum) {
            minimum = line.values[i];
            c.valid = true;
            c.height = minimum;
            c.index = i;
        }
    }
}

const float* RefineSineTable()
{
    // Built from the first quarter by symmetry, so that the table is exactly 0 at k = 0, 128,
    // 256 and exactly ±1 at 64 and 192: the correction vanishes at offsets 0 and ±0.5.
    static const struct Table {
        // 257 entries, so that offset +0.5, which maps to h = 256, has its own entry.
        float s[257];
        Table()
        {
            const double pi = 3.14159265358979323846;
            for (int k = 0; k <= 64; ++k) {
                const float v = static_cast<float>(std::sin(2.0 * pi * k / 256.0));
                s[k] = v;
                s[128 - k] = v;
                s[128 + k] = -v;
                s[256 - k] = -v;
            }
        }
    } table;
    return table.s;
}

void Refine(const LinearData& line, ImagePeak1D& p)
{
    const int32_t n = line.count;
    const int32_t i = p.index;
    const float* v = line.values;
    if (n < 2) {
        // No interpolation on a single sample: its centre is the middle of the line.
        p.position = 0.5f;
        return;
    }
    bool applied = false;
    float offset = 0.0f;
    int32_t base = 0;
    // An end sample has one neighbour, so the offset is half their ratio and can only point
    // inward: 0.8 followed by 0.4 gives 0.2 / 0.8 = 0.25. This branch and the next also keep an
    // out-of-range index from reading outside the line.
    if (i <= 0) {
        if (v[0] > 0.0001f) {
            const float half = 0.5f * v[1];
            offset = clampf(half / v[0], 0.0f, 0.5f);
            base = 0;
            applied = true;
        }
    } else if (i >= n - 1) {
        if (v[n - 1] > 0.0001f) {
            const float half = -0.5f * v[n - 2];
            offset = clampf(half / v[n - 1], -0.5f, 0.0f);
            base = n - 1;
            applied = true;
        }
    } else {
        const float l = v[i - 1];
        const float m = v[i];
        const float r = v[i + 1];
        const float sum = l + r;
        const float mean = sum * 0.5f;
        // Fits a parabola through the three samples and takes its vertex. For 0.25, 1, 0.75 the
        // curvature is 0.5 - 1 = -0.5 and the half slope 0.25, so the offset is 0.25.
        float curvature = mean - m;
        // Keeps the divisor away from zero on a flat top; three equal samples then give offset 0.
        if (std::fabs(curvature) < 0.0001f) curvature = curvature > 0.0f ? 0.0001f : -0.0001f;
        const float slope = r - l;
        const float halfSlope = slope * 0.5f;
        const float twice = 2.0f * curvature;
        const float quotient = halfSlope / twice;
        offset = clampf(-quotient, -0.5f, 0.5f);
        base = i;
        applied = true;
    }
    // An end sample too small to divide by falls back to the middle of the line.
    if (!applied) {
        p.position = 0.5f;
        return;
    }
    const float shifted = offset + 0.5f;
    const float scaled = shifted * 256.0f;
    // Clamped before the conversion, so that no value (not even a NaN from a broken profile)
    // reaches an undefined float-to-integer conversion.
    int32_t h = 0;
    if (scaled >= 256.0f) {
        h = 256;
    } else if (scaled > 0.0f) {
        h = static_cast<int32_t>(scaled);
    }
    // The sine's sign pushes the offset away from the sample centre, by at most 0.1. Offset 0.25
    // gives h = 192 and a sine of -1, so it becomes 0.35; at index 3 of 8 samples the position is
    // 3.35 / 7, about 0.479.
    const float correction = 0.1f * RefineSineTable()[h];
    const float corrected = offset - correction;
    const float along = corrected + static_cast<float>(base);
    // The early return for n < 2 keeps this divisor at 1 or more.
    const float position = along / static_cast<float>(n - 1);
    p.position = clampf(position, 0.0f, 1.0f);
}
