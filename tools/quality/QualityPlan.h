// The fixed set of touches the quality report measures: after the calibration scenario (which
// brings its slanted, shifted mounting and is touched while the first-start calibration runs),
// holds on a grid that reaches into the edge bands, taps, lines at several speeds, two fingers
// side by side and one above the other at decreasing distances, and a long hold followed by a
// lift. Every touch is a Segment that says what the finger truly did, so the figures can be
// computed against it.
#pragma once
#include <string>
#include <vector>

#include "qr7sim/Scenario.h"

namespace qr7quality {

// The screen the millimetres refer to.
struct DisplaySize {
    double diagonalInches = 21.5;
    double aspectWidth = 16.0;
    double aspectHeight = 9.0;

    double widthMm() const;
    double heightMm() const;
    // "21.5" or "21.5:16:9" (diagonal inches, optional aspect ratio); false on a bad text.
    static bool Parse(const std::string& text, DisplaySize& out);
};

enum class SegmentKind { Hold, Tap, Line, Pair, LongHold };

const char* SegmentKindName(SegmentKind kind);

struct Segment {
    SegmentKind kind = SegmentKind::Hold;
    double downMs = 0.0;     // scenario time the finger (or both) touches down
    double liftMs = 0.0;     // ... and lifts
    float x0 = 0.0f, y0 = 0.0f; // hold, tap, long hold: the position; line: its start; pair: finger 1
    float x1 = 0.0f, y1 = 0.0f; // line: its end; pair: finger 2
    double moveFromMs = 0.0; // line: the finger leaves (x0, y0) ...
    double moveToMs = 0.0;   // ... and reaches (x1, y1)
    bool edge = false;       // hold: in the edge band
    double speedMmPerS = 0.0; // line
    double separationMm = 0.0; // pair: centre to centre
    bool vertical = false;   // pair: one above the other (else side by side)
};

struct Plan {
    qr7sim::Scenario scenario;
    std::vector<Segment> segments;
    double measureFromMs = 0.0; // scenario time at which the calibration's part is over
};

// Settled part of a hold: from this long after touch-down until the lift.
constexpr double kSettleMs = 300.0;
// Share of the screen from each edge that counts as the edge band.
constexpr float kEdgeBand = 0.05f;

// The fixed plan for a display (pair distances and line speeds are given in millimetres).
Plan BuildPlan(const DisplaySize& display);

} // namespace qr7quality
