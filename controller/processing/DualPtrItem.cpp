/*
 * Turns two points into centre, half distance and angle and back, so that position, spread and
 * rotation can be damped separately. ToPolar prepares the measured item, Smooth blends it into the
 * kept one, and FromPolar writes the result to the kept points.
 */
#include "processing/DualPtrItem.h"

#include <cmath>

namespace {
constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 6.28318530717959f;
}  // namespace

void DualPtrItem::ToPolar()
{
    pairValid = a.valid && b.valid;
    if (!pairValid) return;
    const float sumX = a.x + b.x;
    const float sumY = a.y + b.y;
    centreX = sumX * 0.5f;
    centreY = sumY * 0.5f;
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    // Direction from b to a, which is why FromPolar adds the radius for a and subtracts it for b.
    angle = std::atan2(dy, dx);
    const float dx2 = dx * dx;
    const float dy2 = dy * dy;
    const float sum = dx2 + dy2;
    const float dist = std::sqrt(sum);
    radius = dist * 0.5f;
}

void DualPtrItem::FromPolar()
{
    if (!pairValid) return;
    a.valid = true;
    b.valid = true;
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const float rx = radius * c;
    const float ry = radius * s;
    a.x = centreX + rx;
    a.y = centreY + ry;
    b.x = centreX - rx;
    b.y = centreY - ry;
}

void DualPtrItem::Smooth(const DualPtrItem& m)
{
    // Smooth does not test m.pairValid, so m needs a successful ToPolar first.
    a = m.a;
    b = m.b;
    if (!pairValid) {
        // A new pair starts where it is measured; smoothing from a stale pair would drag it.
        pairValid = true;
        centreX = m.centreX;
        centreY = m.centreY;
        angle = m.angle;
        radius = m.radius;
        return;
    }

    // Damping is the percentage of the old value kept: 80 with old 0.5 and new 0.6 gives 0.52.
    const float c = static_cast<float>(centreDamping) / 100.0f;
    const float cNew = 1.0f - c;
    const float keepX = c * centreX;
    const float takeX = cNew * m.centreX;
    centreX = keepX + takeX;
    const float keepY = c * centreY;
    const float takeY = cNew * m.centreY;
    centreY = keepY + takeY;

    const float r = static_cast<float>(radiusDamping) / 100.0f;
    const float rNew = 1.0f - r;
    const float takeR = rNew * m.radius;
    const float keepR = r * radius;
    radius = takeR + keepR;

    // The pair is undirected: the old angle may stand for itself plus any multiple of π, so the
    // smoothing starts from the equivalent nearest to the measurement.
    const float g = angle;
    const float l = m.angle;
    // Old 3.0 and measured -3.0 choose g - 2π = -3.28; at angleDamping 75 the blend is -3.21,
    // which wraps to 3.07. A shift by π swaps the ends, so a and b keep the measured order.
    const float candidates[5] = {g - kTwoPi, g - kPi, g, g + kPi, g + kTwoPi};
    float best = candidates[0];
    float bestDist = std::fabs(candidates[0] - l);
    for (int i = 1; i < 5; ++i) {
        const float d = std::fabs(candidates[i] - l);
        if (d < bestDist) {
            bestDist = d;
            best = candidates[i];
        }
    }
    const float k = static_cast<float>(angleDamping) / 100.0f;
    const float kNew = 1.0f - k;
    const float takeA = kNew * l;
    const float keepA = k * best;
    float smoothed = takeA + keepA;
    if (smoothed > kPi) smoothed = smoothed - kTwoPi;
    if (smoothed < -kPi) smoothed = smoothed + kTwoPi;
    angle = smoothed;
}
