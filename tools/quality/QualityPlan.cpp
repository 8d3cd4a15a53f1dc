/*
 * Turns a fixed list of touches into simulator events and, beside them, a record of what each
 * finger truly did. BuildPlan starts from the built-in calibration scenario and appends its
 * touches on one running time t. Positions are shares of the screen, while pair distances and line
 * speeds are in millimetres, so DisplaySize supplies the width and height that convert between
 * them. Events and segments come from the same numbers and must stay in step.
 */
#include "QualityPlan.h"

#include <cmath>
#include <cstdlib>

namespace qr7quality {

namespace {
constexpr double kMmPerInch = 25.4;

// Grid of held positions: the outer values lie in the edge bands.
constexpr float kGridX[] = {0.02f, 0.25f, 0.5f, 0.75f, 0.98f};
constexpr float kGridY[] = {0.03f, 0.25f, 0.5f, 0.75f, 0.97f};
constexpr double kHoldMs = 1500.0;
constexpr double kGapMs = 500.0;

constexpr float kTaps[][2] = {{0.4f, 0.15f}, {0.6f, 0.15f}, {0.85f, 0.15f}, {0.45f, 0.8f},
                              {0.38f, 0.62f}, {0.15f, 0.68f}, {0.85f, 0.68f}, {0.62f, 0.62f}};
constexpr double kTapMs = 150.0;
constexpr double kTapGapMs = 450.0;

constexpr double kLineSpeeds[] = {50.0, 100.0, 200.0, 400.0}; // mm/s
constexpr float kLines[][4] = {{0.1f, 0.5f, 0.9f, 0.5f}, {0.15f, 0.2f, 0.85f, 0.8f}};
constexpr double kLineRestMs = 300.0;

constexpr double kPairSeparations[] = {40.0, 30.0, 25.0, 20.0, 16.0, 12.0, 10.0, 8.0, 6.0}; // mm
constexpr double kPairMs = 1200.0;
// Each pair has its own place: side by side along one row, one above the other along another.
constexpr float kPairRowY[2] = {0.875f, 0.375f};
// The bool vertical is the index: 0 is side by side, 1 is one above the other. Nine distances put
// the centres at x = 0.1 to 0.1 + 8 * 0.1 = 0.9 and at 0.125 to 0.825; a tenth would put the
// side-by-side pair on the screen's edge.
constexpr float kPairFirstX[2] = {0.1f, 0.125f};
constexpr float kPairStepX[2] = {0.1f, 0.0875f};

constexpr float kLongHold[2] = {0.6f, 0.4f};
constexpr double kLongHoldMs = 3000.0;

// The whole text must be a number above 0 and up to 1000. Leftover characters fail, and the form
// !(v > 0.0) turns away NaN as well.
bool parseNumber(const std::string& s, double* out)
{
    if (s.empty()) return false;
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (end != s.c_str() + s.size() || !(v > 0.0) || v > 1000.0) return false;
    *out = v;
    return true;
}
} // namespace

// Only the ratio of the aspect numbers counts. 21.5 inches at 16:9 is a diagonal of 546.1 mm,
// times 16 / 18.36, so about 476 mm wide and 268 mm high.
double DisplaySize::widthMm() const
{
    return diagonalInches * kMmPerInch * aspectWidth / std::hypot(aspectWidth, aspectHeight);
}

double DisplaySize::heightMm() const
{
    return diagonalInches * kMmPerInch * aspectHeight / std::hypot(aspectWidth, aspectHeight);
}

// Fills a local copy so that out stays untouched on a bad text. One colon alone, as in "24:16",
// fails; a third colon ends up in the last number and fails there.
bool DisplaySize::Parse(const std::string& text, DisplaySize& out)
{
    DisplaySize d;
    const std::size_t a = text.find(':');
    if (!parseNumber(text.substr(0, a), &d.diagonalInches)) return false;
    if (a != std::string::npos) {
        const std::size_t b = text.find(':', a + 1);
        if (b == std::string::npos) return false;
        if (!parseNumber(text.substr(a + 1, b - a - 1), &d.aspectWidth)) return false;
        if (!parseNumber(text.substr(b + 1), &d.aspectHeight)) return false;
    }
    out = d;
    return true;
}

const char* SegmentKindName(SegmentKind kind)
{
    switch (kind) {
    case SegmentKind::Hold: return "hold";
    case SegmentKind::Tap: return "tap";
    case SegmentKind::Line: return "line";
    case SegmentKind::Pair: return "pair";
    case SegmentKind::LongHold: return "long hold";
    }
    return "?";
}

Plan BuildPlan(const DisplaySize& display)
{
    Plan plan;
    qr7sim::Scenario::builtIn("calibrate", plan.scenario);
    qr7sim::Scenario& s = plan.scenario;
    double t = s.durationMs() + 1000.0;
    plan.measureFromMs = t;
    const double w = display.widthMm();
    const double h = display.heightMm();

    auto single = [&](SegmentKind kind, float x, float y, double downMs) {
        Segment g;
        g.kind = kind;
        g.x0 = g.x1 = x;
        g.y0 = g.y1 = y;
        g.downMs = t;
        g.liftMs = t + downMs;
        g.edge = x < kEdgeBand || x > 1.0f - kEdgeBand || y < kEdgeBand || y > 1.0f - kEdgeBand;
        s.addDown(0, g.downMs, x, y);
        s.addUp(0, g.liftMs);
        plan.segments.push_back(g);
    };

    for (float y : kGridY) {
        for (float x : kGridX) {
            single(SegmentKind::Hold, x, y, kHoldMs);
            // single reads t but does not advance it, so each caller moves it on past the lift and
            // the pause.
            t += kHoldMs + kGapMs;
        }
    }
    for (const auto& p : kTaps) {
        single(SegmentKind::Tap, p[0], p[1], kTapMs);
        t += kTapMs + kTapGapMs;
    }
    for (double speed : kLineSpeeds) {
        for (const auto& l : kLines) {
            Segment g;
            g.kind = SegmentKind::Line;
            g.x0 = l[0];
            g.y0 = l[1];
            g.x1 = l[2];
            g.y1 = l[3];
            g.speedMmPerS = speed;
            // Scaled to millimetres first, since equal shares of width and height differ in
            // length. On the default display the level line is 0.8 * 476 = 381 mm, so at 50 mm/s
            // it moves for about 7.6 s.
            const double lengthMm = std::hypot((l[2] - l[0]) * w, (l[3] - l[1]) * h);
            g.downMs = t;
            g.moveFromMs = t + kLineRestMs;
            g.moveToMs = g.moveFromMs + 1000.0 * lengthMm / speed;
            g.liftMs = g.moveToMs + kLineRestMs;
            s.addDown(0, g.downMs, g.x0, g.y0);
            s.addDown(0, g.moveFromMs, g.x0, g.y0);
            s.addDown(0, g.moveToMs, g.x1, g.y1);
            s.addUp(0, g.liftMs);
            plan.segments.push_back(g);
            t = g.liftMs + kGapMs;
        }
    }
    for (bool vertical : {false, true}) {
        int place = 0;
        for (double mm : kPairSeparations) {
            Segment g;
            g.kind = SegmentKind::Pair;
            g.vertical = vertical;
            g.separationMm = mm;
            // Half the distance as a share of the axis the pair lies along: for 40 mm that is
            // 0.042 of a 476 mm width but 0.075 of a 268 mm height.
            const float half = static_cast<float>(0.5 * mm / (vertical ? h : w));
            g.x0 = g.x1 = kPairFirstX[vertical] + kPairStepX[vertical] * static_cast<float>(place++);
            g.y0 = g.y1 = kPairRowY[vertical];
            (vertical ? g.y0 : g.x0) -= half;
            (vertical ? g.y1 : g.x1) += half;
            g.downMs = t;
            g.liftMs = t + kPairMs;
            s.addDown(0, g.downMs, g.x0, g.y0);
            s.addDown(1, g.downMs, g.x1, g.y1);
            s.addUp(0, g.liftMs);
            s.addUp(1, g.liftMs);
            plan.segments.push_back(g);
            t += kPairMs + kGapMs;
        }
    }
    single(SegmentKind::LongHold, kLongHold[0], kLongHold[1], kLongHoldMs);
    return plan;
}

} // namespace qr7quality
