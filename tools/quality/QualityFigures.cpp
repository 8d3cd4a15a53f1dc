/*
 * Judges a measured run: it compares the reported touches with where the planned fingers really
 * were and turns the differences into figures with a pass or fail. ComputeFigures walks the plan's
 * segments, picks the samples of each segment's time window, finds the slot nearest to the true
 * position and collects errors, delays and counts, which become figures at the end. Positions are
 * fractions of the display and are scaled to millimetres before they are measured. The samples
 * must be in time order, because windows are found by binary search. Figures without data come out
 * infinite or zero and so fail rather than pass unnoticed.
 */
#include "QualityFigures.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qr7quality {

namespace {

// Stands for "nothing measured" as well as for "no limit". Make refuses a value that is not
// finite, so the first meaning can never pass.
constexpr double kInf = std::numeric_limits<double>::infinity();
// Lines: the first moments of a move are left out of the moving figures (the finger starts at
// full speed; the chain's smoothing needs a few frames to follow).
constexpr double kMoveSettleMs = 100.0;
// A pair counts as reported as two when both are reported, apart, in this share of its frames.
constexpr double kPairShare = 0.9;

// Certification limits.
constexpr double kAccuracyCentreMm = 1.0;
constexpr double kAccuracyEdgeMm = 2.0;
constexpr double kStationaryJitterMm = 0.5;
constexpr double kMovingJitterMm = 1.0;
constexpr double kTouchDownMs = 35.0;
constexpr double kLiftMs = 35.0;
constexpr double kMoveLatencyMs = 25.0;
constexpr double kSeparationMm = 8.0;
// The rate is bounded on both sides: too many reports fail as well as too few.
constexpr double kRateLow = 60.0;
constexpr double kRateHigh = 250.0;

// Scales each axis on its own, since the display need not be square. On 1000 by 500 mm, a step of
// 0.01 on both axes is 10 and 5 mm, about 11.2 mm in all.
struct Mm {
    double w, h;
    double dist(double x0, double y0, double x1, double y1) const
    {
        return std::hypot((x1 - x0) * w, (y1 - y0) * h);
    }
};

bool Single(const Segment& g) { return g.kind != SegmentKind::Pair; }
bool Held(const Segment& g) { return g.kind == SegmentKind::Hold || g.kind == SegmentKind::LongHold; }

// A suspended sample counts as no finger, whatever its present flags say.
bool AnyPresent(const OutputSample& s) { return !s.suspended && (s.present[0] || s.present[1]); }

// Nearest-rank percentile of a sorted list.
double Percentile(const std::vector<double>& sorted, double p)
{
    if (sorted.empty()) return kInf;
    // For 10 values, p = 0.95 gives 9.5, rounded up to rank 10, the last; p = 0.5 gives rank 5.
    // The clamp on the next line keeps p = 0 on the first value.
    const std::size_t rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(sorted.size())));
    return sorted[std::min(sorted.size(), std::max<std::size_t>(rank, 1)) - 1];
}

double Worst(const std::vector<double>& v)
{
    if (v.empty()) return kInf;
    return *std::max_element(v.begin(), v.end());
}

// Samples of [from, to), by index range of the time-ordered list.
template <typename F>
void ForEachIn(const std::vector<OutputSample>& outputs, double from, double to, F f)
{
    // Finds the first sample at or after from. As the end is excluded, a sample exactly at lift
    // time belongs to the lift window and not to the touch before it.
    auto it = std::lower_bound(outputs.begin(), outputs.end(), from,
                               [](const OutputSample& s, double t) { return s.t < t; });
    for (; it != outputs.end() && it->t < to; ++it) f(*it);
}

Figure Make(const char* key, const char* name, const char* unit, double value, double low, double high)
{
    Figure f;
    f.key = key;
    f.name = name;
    f.unit = unit;
    f.value = value;
    f.low = low;
    f.high = high;
    // Both limits are inclusive. Only the value has to be finite, so a limit may be infinite.
    f.pass = std::isfinite(value) && value >= low && value <= high;
    return f;
}

} // namespace

void TruePosition(const Segment& g, double t, float& x, float& y)
{
    // Anything but a line stays at its first point. Together with the check for the end below,
    // this also covers a move of zero length, so the division is never by zero.
    if (g.kind != SegmentKind::Line || t <= g.moveFromMs) {
        x = g.x0;
        y = g.y0;
        return;
    }
    if (t >= g.moveToMs) {
        x = g.x1;
        y = g.y1;
        return;
    }
    // With a move from 1000 to 3000 ms, t = 1500 gives u = 0.25; between x = 0.2 and 0.6 that is
    // 0.3.
    const float u = static_cast<float>((t - g.moveFromMs) / (g.moveToMs - g.moveFromMs));
    x = g.x0 + (g.x1 - g.x0) * u;
    y = g.y0 + (g.y1 - g.y0) * u;
}

// Returns -1 when the output is suspended or no finger is present, which callers must check before
// indexing. On equal distances slot 0 wins.
int NearestSlot(const OutputSample& s, float x, float y)
{
    if (s.suspended) return -1;
    int best = -1;
    double bestD = kInf;
    for (int k = 0; k < 2; ++k) {
        if (!s.present[k]) continue;
        const double d = std::hypot(s.x[k] - x, s.y[k] - y);
        if (d < bestD) {
            bestD = d;
            best = k;
        }
    }
    return best;
}

std::vector<Figure> ComputeFigures(const RunResult& run, const DisplaySize& display)
{
    const Mm mm{display.widthMm(), display.heightMm()};
    const std::vector<OutputSample>& out = run.outputs;
    const std::vector<Segment>& segs = run.plan.segments;

    std::vector<double> centre, edge;
    double stationary = 0.0;
    double reported = 0.0, heldMs = 0.0;
    std::vector<double> moving;
    // Starts at minus infinity because a lag can be negative; without any line it stays there and
    // the figure fails.
    double lagWorst = -kInf;
    std::vector<double> downs, lifts;
    double separation[2] = {kInf, kInf};
    bool separationBroken[2] = {false, false};
    bool separationTested[2] = {false, false};

    for (std::size_t i = 0; i < segs.size(); ++i) {
        const Segment& g = segs[i];
        // The wait for a lift ends where the next segment touches down, or at the end of the run
        // for the last one.
        const double nextDown = i + 1 < segs.size() ? segs[i + 1].downMs : run.endMs;

        if (Single(g)) {
            // Touch-down: the first frame that reports a finger; lift: the first that reports none.
            double down = kInf, lift = kInf;
            // A touch at 1000 ms first reported at 1022 gives 22 ms. If no frame reports it, the
            // infinity stays and fails the worst case.
            ForEachIn(out, g.downMs, g.liftMs, [&](const OutputSample& s) {
                if (down == kInf && AnyPresent(s)) down = s.t - g.downMs;
            });
            ForEachIn(out, g.liftMs, nextDown, [&](const OutputSample& s) {
                if (lift == kInf && !AnyPresent(s)) lift = s.t - g.liftMs;
            });
            downs.push_back(down);
            lifts.push_back(lift);
        }

        if (Held(g)) {
            double sx = 0.0, sy = 0.0;
            std::vector<std::pair<float, float>> points;
            ForEachIn(out, g.downMs + kSettleMs, g.liftMs, [&](const OutputSample& s) {
                const int k = NearestSlot(s, g.x0, g.y0);
                // A frame without a finger adds no position error; it shows up as a lower report
                // rate.
                if (k < 0) return;
                points.emplace_back(s.x[k], s.y[k]);
                sx += s.x[k];
                sy += s.y[k];
                (g.edge ? edge : centre).push_back(mm.dist(s.x[k], s.y[k], g.x0, g.y0));
            });
            reported += static_cast<double>(points.size());
            heldMs += g.liftMs - g.downMs - kSettleMs;
            if (!points.empty()) {
                sx /= static_cast<double>(points.size());
                sy /= static_cast<double>(points.size());
                // Jitter is the largest distance from the mean of the reported points, not from
                // the true position, so a constant offset counts as inaccuracy only.
                for (const auto& p : points) stationary = std::max(stationary, mm.dist(p.first, p.second, sx, sy));
            } else {
                // A hold that was never reported fails the figure for good, as no later maximum
                // can bring it down again.
                stationary = kInf;
            }
        }

        if (g.kind == SegmentKind::Line) {
            // In millimetres: the path from a to b, its direction and length.
            const double ax = g.x0 * mm.w, ay = g.y0 * mm.h;
            const double dx = (g.x1 - g.x0) * mm.w, dy = (g.y1 - g.y0) * mm.h;
            const double length = std::hypot(dx, dy);
            double lagSum = 0.0;
            int n = 0;
            ForEachIn(out, g.moveFromMs + kMoveSettleMs, g.moveToMs, [&](const OutputSample& s) {
                float tx, ty;
                TruePosition(g, s.t, tx, ty);
                const int k = NearestSlot(s, tx, ty);
                if (k < 0) return;
                const double px = s.x[k] * mm.w - ax, py = s.y[k] * mm.h - ay;
                // Projects the point onto the path, so the end points must differ. On a 100 mm
                // line, a point 40 mm along and 0.3 mm aside gives u = 0.4 and a jitter of 0.3 mm.
                const double along = (px * dx + py * dy) / length;
                const double u = std::min(1.0, std::max(0.0, along / length));
                moving.push_back(std::hypot(px - u * dx, py - u * dy));
                // Compares the sample's time with the moment the finger was at u. For a move from
                // 1000 to 3000 ms, u = 0.4 is 1800; a sample at 1815 lags 15 ms. A report ahead of
                // the finger gives a negative lag.
                lagSum += s.t - (g.moveFromMs + u * (g.moveToMs - g.moveFromMs));
                ++n;
            });
            // Averaged within a line, then the worst line counts; a line without any usable sample
            // gives infinity.
            lagWorst = std::max(lagWorst, n > 0 ? lagSum / n : kInf);
        }

        if (g.kind == SegmentKind::Pair) {
            int frames = 0, two = 0;
            const double trueSep = mm.dist(g.x0, g.y0, g.x1, g.y1);
            ForEachIn(out, g.downMs + kSettleMs, g.liftMs, [&](const OutputSample& s) {
                ++frames;
                if (s.suspended || !s.present[0] || !s.present[1]) return;
                // Two slots on nearly the same spot do not count as two: a pair 10 mm apart must
                // be reported at least 5 mm apart. Suspended frames still count in the total.
                if (mm.dist(s.x[0], s.y[0], s.x[1], s.y[1]) >= 0.5 * trueSep) ++two;
            });
            const int dir = g.vertical ? 1 : 0;
            separationTested[dir] = true;
            // Separations come largest first: the smallest of the unbroken run resolved as two.
            const bool resolved = frames > 0 && two >= kPairShare * frames;
            // If 20 and 15 mm are resolved, 12 is not and 10 is again, the result stays 15: after
            // one failure, smaller separations in that direction no longer count.
            if (!resolved) separationBroken[dir] = true;
            if (resolved && !separationBroken[dir]) separation[dir] = g.separationMm;
        }
    }

    // The worse of the directions tried.
    double smallestApart = kInf;
    // A direction not tried adds 0 and so cannot decide the maximum; one tried but never resolved
    // adds infinity. With 10 and 14 mm the figure is 14.
    if (separationTested[0] || separationTested[1])
        smallestApart = std::max(separationTested[0] ? separation[0] : 0.0, separationTested[1] ? separation[1] : 0.0);

    // Percentile relies on sorted input.
    std::sort(centre.begin(), centre.end());
    std::sort(edge.begin(), edge.end());

    std::vector<Figure> f;
    f.push_back(Make("accuracy_centre_median", "accuracy, centre, median", "mm", Percentile(centre, 0.5), 0.0,
                     kAccuracyCentreMm));
    f.push_back(Make("accuracy_centre_p95", "accuracy, centre, 95th percentile", "mm", Percentile(centre, 0.95),
                     0.0, kAccuracyCentreMm));
    f.push_back(Make("accuracy_centre_worst", "accuracy, centre, worst", "mm", Worst(centre), 0.0,
                     kAccuracyCentreMm));
    f.push_back(Make("accuracy_edge_median", "accuracy, edge bands, median", "mm", Percentile(edge, 0.5), 0.0,
                     kAccuracyEdgeMm));
    f.push_back(Make("accuracy_edge_p95", "accuracy, edge bands, 95th percentile", "mm", Percentile(edge, 0.95),
                     0.0, kAccuracyEdgeMm));
    f.push_back(Make("accuracy_edge_worst", "accuracy, edge bands, worst", "mm", Worst(edge), 0.0,
                     kAccuracyEdgeMm));
    f.push_back(Make("stationary_jitter", "stationary jitter", "mm", stationary, 0.0, kStationaryJitterMm));
    f.push_back(Make("moving_jitter", "moving jitter", "mm", Worst(moving), 0.0, kMovingJitterMm));
    f.push_back(Make("touch_down_latency", "touch-down latency", "ms", Worst(downs), 0.0, kTouchDownMs));
    f.push_back(Make("lift_latency", "lift latency", "ms", Worst(lifts), 0.0, kLiftMs));
    // No lower limit, since a negative lag is allowed.
    f.push_back(Make("move_latency", "move latency", "ms", lagWorst, -kInf, kMoveLatencyMs));
    f.push_back(Make("two_finger_separation", "two-finger separation", "mm",
                     smallestApart, 0.0, kSeparationMm));
    // 180 reported points in 2000 ms of holding give 90 per second. Without any held time the rate
    // is 0, which is below the lower limit.
    f.push_back(Make("report_rate", "report rate", "/s", heldMs > 0.0 ? 1000.0 * reported / heldMs : 0.0,
                     kRateLow, kRateHigh));
    return f;
}

// True for an empty list.
bool AllPass(const std::vector<Figure>& figures)
{
    for (const Figure& f : figures)
        if (!f.pass) return false;
    return true;
}

// The pointer leads into the caller's vector and is valid only as long as that vector is neither
// changed nor destroyed; null when no key matches.
const Figure* FindFigure(const std::vector<Figure>& figures, const std::string& key)
{
    for (const Figure& f : figures)
        if (f.key == key) return &f;
    return nullptr;
}

} // namespace qr7quality
