/*
 * Computes the level of each edge line and grid crossing as a resting base plus fixed offsets, a
 * slow drift shared by all lines, and a Gaussian bump for each finger that is down. Fingers raise
 * the edge profiles and lower the grid. configure comes first because it clears drift and fingers;
 * setTimeMs and setFingers then set the state that later reads use. The clean reads leave that
 * state alone, while the others add noise and advance its generator.
 */
#include "qr7sim/SimSignals.h"

#include <cmath>

namespace qr7sim {

namespace {
// Separate streams, so the layout of a foil does not change with its noise or faults.
constexpr uint64_t kLayoutStream = 0x6C61796F7574ull;
constexpr uint64_t kNoiseStream = 0x6E6F697365ull;
} // namespace

SimSignals::SimSignals() { configure(SimOptions{}); }

void SimSignals::configure(const SimOptions& o)
{
    // Options can be filled without the parser, so the counts are clamped again; a larger count
    // would run past the kMaxLines offsets filled below.
    linesX_ = o.linesX < kMinLines ? kMinLines : (o.linesX > kMaxLines ? kMaxLines : o.linesX);
    linesY_ = o.linesY < kMinLines ? kMinLines : (o.linesY > kMaxLines ? kMaxLines : o.linesY);
    noiseSigma_ = o.noiseSigma;
    base_ = o.edgeBase;
    lift_ = o.edgeLift;
    dip_ = o.gridDip;
    // The floor keeps the divisor in bump away from zero; the period floor below does the same for
    // setTimeMs.
    sigmaLines_ = o.bumpSigmaLines > 0.05f ? o.bumpSigmaLines : 0.05f;
    driftPeriodMs_ = o.driftPeriodSeconds > 1.0f ? o.driftPeriodSeconds * 1000.0f : 1000.0f;
    // A sine of this amplitude has the given steepest slope.
    driftAmplitude_ = static_cast<float>(o.driftPerSecond * (driftPeriodMs_ / 1000.0f) / 6.283185307179586);
    drift_ = 0.0f;
    SimRandom layout(o.seed ^ kLayoutStream);
    const float a = o.lineOffsetAmplitude;
    // Draws for kMaxLines lines whatever the configured counts, so a line keeps its offset when x
    // or y changes. The draw order is part of the layout: swapping these statements changes the
    // foil for a given seed.
    for (int i = 0; i < kMaxLines; ++i) {
        offsetX_[i] = static_cast<float>((layout.uniform() * 2.0 - 1.0) * a);
        offsetY_[i] = static_cast<float>((layout.uniform() * 2.0 - 1.0) * a);
        // Half amplitude, because a crossing adds a row and a column offset: with 0.01 each stays
        // within 0.005 and their sum within 0.01.
        rowOffset_[i] = static_cast<float>((layout.uniform() * 2.0 - 1.0) * a * 0.5);
        columnOffset_[i] = static_cast<float>((layout.uniform() * 2.0 - 1.0) * a * 0.5);
    }
    noise_.reseed(o.seed ^ kNoiseStream);
    fingers_[0] = FoilFinger{};
    fingers_[1] = FoilFinger{};
}

// Depends on the given time alone, so time may jump or run backwards.
void SimSignals::setTimeMs(double timeMs)
{
    const double phase = 6.283185307179586 * timeMs / driftPeriodMs_;
    drift_ = static_cast<float>(driftAmplitude_ * std::sin(phase));
}

void SimSignals::setFingers(const FoilFinger& first, const FoilFinger& second)
{
    fingers_[0] = first;
    fingers_[1] = second;
}

float SimSignals::lineOf(float position, int lines) { return position * static_cast<float>(lines - 1); }

// Takes the squared distance so that edges and grid share it without a square root. It is 1 at the
// centre and about 0.61 one sigma away.
float SimSignals::bump(float distanceSquared) const
{
    return std::exp(-distanceSquared / (2.0f * sigmaLines_ * sigmaLines_));
}

// With sigma 0 no number is drawn, so the generator stands still.
float SimSignals::noise() { return noiseSigma_ > 0.0f ? static_cast<float>(noise_.gaussian() * noiseSigma_) : 0.0f; }

float SimSignals::cleanEdgeX(int line) const
{
    if (line < 0 || line >= linesX_) return 0.0f;
    float v = base_ + offsetX_[line] + drift_;
    for (const FoilFinger& f : fingers_) {
        if (!f.down) continue;
        const float d = static_cast<float>(line) - lineOf(f.x, linesX_);
        v += f.strength * lift_ * bump(d * d);
    }
    return v;
}

float SimSignals::cleanEdgeY(int line) const
{
    if (line < 0 || line >= linesY_) return 0.0f;
    float v = base_ + offsetY_[line] + drift_;
    for (const FoilFinger& f : fingers_) {
        if (!f.down) continue;
        const float d = static_cast<float>(line) - lineOf(f.y, linesY_);
        v += f.strength * lift_ * bump(d * d);
    }
    return v;
}

// Rows are counted along y and columns along x, so row is checked against linesY_.
float SimSignals::cleanGrid(int row, int column) const
{
    if (row < 0 || row >= linesY_ || column < 0 || column >= linesX_) return 0.0f;
    float v = base_ + rowOffset_[row] + columnOffset_[column] + drift_;
    for (const FoilFinger& f : fingers_) {
        if (!f.down) continue;
        const float dx = static_cast<float>(column) - lineOf(f.x, linesX_);
        const float dy = static_cast<float>(row) - lineOf(f.y, linesY_);
        v -= f.strength * dip_ * bump(dx * dx + dy * dy);
    }
    return v;
}

float SimSignals::edgeX(int line)
{
    // Checked before noise is added, so a read outside the foil gives exactly 0 and uses up no
    // noise number.
    if (line < 0 || line >= linesX_) return 0.0f;
    return cleanEdgeX(line) + noise();
}

float SimSignals::edgeY(int line)
{
    if (line < 0 || line >= linesY_) return 0.0f;
    return cleanEdgeY(line) + noise();
}

float SimSignals::grid(int row, int column)
{
    if (row < 0 || row >= linesY_ || column < 0 || column >= linesX_) return 0.0f;
    return cleanGrid(row, column) + noise();
}

} // namespace qr7sim
