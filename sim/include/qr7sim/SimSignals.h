// The foil's measurements: edge profiles (one value per X or Y sensor line) and grid samples
// (one per row/column intersection). A resting level near 0.5 with per-line offsets, a slow
// common drift and Gaussian noise; a finger lifts the edge profiles in a smooth bump around its
// line and dips the grid around its intersection.
#pragma once
#include "qr7sim/SimOptions.h"
#include "qr7sim/SimRandom.h"

namespace qr7sim {

// One finger on the foil, in foil coordinates (0..1 along each axis).
struct FoilFinger {
    bool down = false;
    float x = 0.0f;
    float y = 0.0f;
    float strength = 0.0f;
};

class SimSignals {
public:
    SimSignals();
    // Takes the geometry and levels and draws the per-line offsets from the seed.
    void configure(const SimOptions& options);
    void setTimeMs(double timeMs);
    void setFingers(const FoilFinger& first, const FoilFinger& second);

    int linesX() const { return linesX_; }
    int linesY() const { return linesY_; }

    // Noisy samples; a line outside the foil reads 0 (there is nothing to measure there).
    float edgeX(int line);
    float edgeY(int line);
    // Row `row` (a Y line) at column `column` (an X line).
    float grid(int row, int column);

    // The same without noise (what a perfectly quiet board would send).
    float cleanEdgeX(int line) const;
    float cleanEdgeY(int line) const;
    float cleanGrid(int row, int column) const;

    // The line a foil position sits on, as a fractional line index: position × (lines − 1).
    static float lineOf(float position, int lines);

private:
    float bump(float distanceSquared) const;
    float noise();

    int linesX_ = 40;
    int linesY_ = 30;
    float noiseSigma_ = 0.0f;
    float base_ = 0.5f;
    float lift_ = 0.02f;
    float dip_ = 0.02f;
    float sigmaLines_ = 1.0f;
    float driftAmplitude_ = 0.0f;
    float driftPeriodMs_ = 600000.0f;
    float drift_ = 0.0f;
    float offsetX_[kMaxLines] = {};
    float offsetY_[kMaxLines] = {};
    float rowOffset_[kMaxLines] = {};
    float columnOffset_[kMaxLines] = {};
    FoilFinger fingers_[2];
    SimRandom noise_;
};

} // namespace qr7sim
