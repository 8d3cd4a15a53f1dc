#include "calibration/Calibrate.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "global/Global_Data.h"
#include "processing/CalibrationShared.h"
#include "settings/SettingsObject.h"

namespace {
constexpr float kNear = 0.1f;  // per-frame movement and distance threshold, foil fraction
// Same order as the Target enum, because the constructor assigns them by index.
constexpr const char* kPrefixes[4] = {"Calib_Ref_TL_", "Calib_Ref_TR_", "Calib_Ref_BL_",
                                      "Calib_Ref_BR_"};
constexpr int kStoredPoints = 3;  // BR is captured but plays no part in the mapping

// Clamps to 0 … 1; anything that is not a number in that range (NaN included) ends inside it,
// so a damaged file can never put a NaN into the mapping.
float clampUnit(double v)
{
    if (v >= 1.0) return 1.0f;
    // Written as a negated comparison because every comparison with NaN is false, so NaN ends here
    // as 0.
    if (!(v > 0.0)) return 0.0f;
    return static_cast<float>(v);
}
} // namespace

CalibrateInner::CalibrateInner(CalibrationFlagsRecord& flags, Global_Data& global)
    : flags_(flags), global_(global)
{
    for (int i = 0; i < 4; ++i) points[i].keyPrefix = kPrefixes[i];
}

void CalibrateInner::start()
{
    if (state != Idle && state != IdleCalibrated) return;
    startRequest = true;
    // Raised at once, while the state itself changes only in the next step().
    flags_.CalibrationRunning = true;
}

void CalibrateInner::stop()
{
    if (state < CapturingTL || state > CapturingBR) return;
    stopRequest = true;
    flags_.CalibrationRunning = false;
}

void CalibrateInner::reset()
{
    stopRequest = true;
    area.clearSamples();
    refX = refY = 0.0f;
    unsteadyCount = 0;
    lastProgress = 0;
}

// Passing -1 matches no point and so hides all four targets.
void CalibrateInner::showOnly(int target)
{
    for (int i = 0; i < 4; ++i) {
        points[i].shown = i == target;
        points[i].progress = 0;
        points[i].press = i == target;
    }
}

// Takes the given position as the new reference and drops the samples. The previous distances and
// the steady flag stay as they were.
void CalibrateInner::restartSampleTest(float x, float y)
{
    refX = x;
    refY = y;
    unsteadyCount = 0;
    lastProgress = 0;
    area.count = 0;
    area.sumX = area.sumY = 0.0f;
}

// Compares the touch with a reference that moves along with it, so slow drift is accepted and a
// jump is not. With the reference at (0.50, 0.50), a touch at (0.52, 0.50) is steady, is counted
// and becomes the new reference. One at (0.70, 0.50) is not counted and raises unsteadyCount.
// Returns the sample count, or 0 for a frame that was not followed.
int32_t CalibrateInner::sampleTest(float x, float y)
{
    area.dx = std::fabs(refX - x);
    area.dy = std::fabs(refY - y);
    // With both previous distances at zero there is nothing to compare with, so steady and follow
    // keep their last values.
    if (area.prevDx != 0.0f || area.prevDy != 0.0f) {
        const float limX = area.prevDx + kNear;
        const float limY = area.prevDy + kNear;
        area.steady = area.dx < limX && area.dy < limY && area.dx < kNear && area.dy < kNear;
        area.follow = area.steady;
    }
    area.prevDx = area.dx;
    area.prevDy = area.dy;
    // A reference of (0, 0) means none has been taken yet. The touch is adopted as the reference,
    // and its distance from zero is discarded because it is not a movement.
    if (refX == 0.0f && refY == 0.0f) {
        area.follow = true;
        area.prevDx = area.prevDy = 0.0f;
    }
    // The foil's origin corner is where an absent peak would sit: never follow a finger there.
    if (std::fabs(x) <= kNear && std::fabs(y) <= kNear) area.follow = false;
    // The cap matters because a target with enough samples keeps collecting while it waits for the
    // edge stages.
    if (area.steady && area.count < kMaxSamples) {
        area.count += 1;
        area.sumX += x;
        area.sumY += y;
    }
    int32_t u = 0;
    if (area.follow) {
        refX = x;
        refY = y;
        unsteadyCount = 0;
        u = area.count;
    } else {
        unsteadyCount += 1;
    }
    // After this many unfollowed frames in a row the finger is taken to have moved: sampling
    // starts over from where it is now.
    if (unsteadyCount >= unsteadyLimit) {
        refX = x;
        refY = y;
        unsteadyCount = 0;
        area.count = 0;
        area.sumX = area.sumY = 0.0f;
        u = 0;
    }
    lastProgress = u;
    return u;
}

// Both matrices start from a unit frame with TL at (0, 0), TR at (1, 0) and BL at (0, 1): a leads
// to the screen, f to the foil. Inverting f and applying a afterwards therefore takes foil to
// screen. TR's foil position, for example, becomes (1, 0) and then TR's screen position. The three
// foil points must not lie on one line, or f has no inverse.
void CalibrateInner::buildMapping()
{
    const CalibrationPoint& tl = points[TL];
    const CalibrationPoint& tr = points[TR];
    const CalibrationPoint& bl = points[BL];
    Matrix3x3 a;
    a.set(tr.SX - tl.SX, bl.SX - tl.SX, tl.SX, tr.SY - tl.SY, bl.SY - tl.SY, tl.SY, 0.0f, 0.0f,
          1.0f);
    Matrix3x3 f;
    f.set(tr.SA - tl.SA, bl.SA - tl.SA, tl.SA, tr.SB - tl.SB, bl.SB - tl.SB, tl.SB, 0.0f, 0.0f,
          1.0f);
    Matrix3x3 b;
    b.invertFrom(f);
    mapping.multiply(a, b);
}

void CalibrateInner::restorePoints()
{
    // Only the coordinates go back; shown, progress and press belong to the display and are set by
    // showOnly().
    for (int i = 0; i < 4; ++i) {
        points[i].SA = pointsBackup[i].SA;
        points[i].SB = pointsBackup[i].SB;
        points[i].SX = pointsBackup[i].SX;
        points[i].SY = pointsBackup[i].SY;
    }
}

void CalibrateInner::completeCapture()
{
    captureCompleted = true;
    points[BR].shown = false;
    points[BR].progress = 0;
    points[BR].press = false;
    points[TL].shown = true;
    points[TL].progress = 0;
    points[TL].press = true;
    buildMapping();
    // The capture is closed by the stop branch of the next step(), which restores backup. Copying
    // the new mapping there first is what lets it survive, and captureCompleted keeps the new
    // points in the same way.
    backup = mapping;
    stopRequest = true;
    area.clearSamples();
    global_.setOutputSuspended(false);
    global_.setCalibrated(true);
    if (!global_.optionsLinkActive() && !global_.modernWindows()) global_.startupCheck(1);
    flags_.CalibrationHandshake = HandshakeIdle;
}

void CalibrateInner::step(const ImagePeak2D& touch)
{
    CalibrationFlagsRecord& flags = flags_;
    // The capture starts with this same frame, as control falls through to the touch handling
    // below. A stop request pending at the same time waits for the next step.
    if ((state == Idle || state == IdleCalibrated) && startRequest) {
        startRequest = false;
        backup = mapping;
        pointsBackup = points;
        captureCompleted = false;
        captureState.active = true;
        showOnly(TL);
        flags.CalibrationHandshake = HandshakeWaiting;
        state = CapturingTL;
    } else if (state >= CapturingTL && state <= CapturingBR && stopRequest) {
        stopRequest = false;
        mapping = backup;
        if (!captureCompleted) restorePoints();
        captureCompleted = false;
        area.clearSamples();
        captureState.active = false;
        showOnly(-1);
        // An identity mapping counts as no calibration.
        state = mapping.isIdentity() ? Idle : IdleCalibrated;
        finished = true;
    }
    // A state set from outside the known range would index past the points: treat it as idle.
    if (state > CapturingBR || state < Idle) {
        state = Idle;
        return;
    }
    if (state < CapturingTL) return;

    const int t = state - CapturingTL;
    CalibrationPoint& target = points[t];
    const float x = touch.x.position;
    const float y = touch.y.position;
    // Lifting the finger discards the target's samples, so they have to come from one unbroken
    // touch.
    if (!touch.present()) {
        restartSampleTest(x, y);
        target.shown = true;
        target.progress = 0;
        target.press = true;
        flags.CalibrationPointReset = true;
        return;
    }
    if (t != TL) {
        // Still on (or near) the previous target: not a touch for this one.
        const float* prev = averages[t - 1];
        // Both axes must be within the threshold to count as the old target. With the previous
        // average at (0.10, 0.10), a touch at (0.15, 0.80) is accepted as new.
        if (!(std::fabs(x - prev[0]) > kNear) && !(std::fabs(y - prev[1]) > kNear)) return;
    }
    const int32_t u = sampleTest(x, y);
    target.shown = true;
    target.progress = u;
    target.press = true;
    // Published from the sixth sample on; a frame that was not followed yields 0 and leaves the
    // index alone.
    if (u > 5) flags.CalibrationPointIndex = t;
    if (u <= kCompleteAbove) return;
    // The edge stages must have finished their statistics for this target first.
    if (flags.CalibrationHandshake != HandshakeReady) return;
    // Uses up the ready signal, so the next target needs a fresh one.
    flags.CalibrationHandshake = HandshakeWaiting;
    float avgX = 0.0f, avgY = 0.0f;
    if (area.count != 0) {
        avgX = area.sumX / static_cast<float>(area.count);
        avgY = area.sumY / static_cast<float>(area.count);
    }
    // averages serves the next target's distance check, while SA and SB feed the mapping.
    averages[t][0] = avgX;
    averages[t][1] = avgY;
    target.SA = avgX;
    target.SB = avgY;
    if (t != BR) {
        target.shown = false;
        target.progress = 0;
        target.press = false;
        CalibrationPoint& next = points[t + 1];
        next.shown = true;
        next.progress = 0;
        next.press = true;
        area.clearSamples();
        state += 1;
        return;
    }
    completeCapture();
}

void CalibrateInner::mapPoint(const ImagePeak2D& source, ImagePeak2D& destination) const
{
    const float x = source.x.position;
    const float y = source.y.position;
    // Both positions were read above and are written only after the transform, so source and
    // destination can be the same record. The copy carries over the remaining fields.
    if (&destination != &source) destination.CopyFrom(&source);
    const Matrix3x3::Vector v = mapping.transform(x, y, 1.0f);
    destination.x.position = v.x;
    destination.y.position = v.y;
}

void CalibrateInner::save(SettingsObject& settings) const
{
    for (int i = 0; i < kStoredPoints; ++i) {
        const CalibrationPoint& p = points[i];
        const std::string prefix = p.keyPrefix;
        // Clamping affects only the written value; the point in memory keeps its own.
        settings.writeDouble(prefix + "SA", clampUnit(p.SA));
        settings.writeDouble(prefix + "SB", clampUnit(p.SB));
        settings.writeDouble(prefix + "SX", clampUnit(p.SX));
        settings.writeDouble(prefix + "SY", clampUnit(p.SY));
    }
}

void CalibrateInner::load(const SettingsObject& settings)
{
    static const char* const kSuffixes[4] = {"SA", "SB", "SX", "SY"};
    // A load ends a running capture: what it measured so far does not count.
    if (state >= 2 && state <= 5 && !captureCompleted) restorePoints();
    for (int i = 0; i < kStoredPoints; ++i) {
        CalibrationPoint& p = points[i];
        const std::string prefix = p.keyPrefix;
        // The four values are collected first, so a missing key never leaves a point half updated.
        double v[4] = {};
        bool all = true;
        for (int k = 0; k < 4 && all; ++k) all = settings.readDouble(prefix + kSuffixes[k], &v[k]);
        if (!all) continue;  // the point keeps what it had
        p.SA = clampUnit(v[0]);
        p.SB = clampUnit(v[1]);
        p.SX = clampUnit(v[2]);
        p.SY = clampUnit(v[3]);
    }
    buildMapping();
    state = IdleCalibrated;
}

// The engine keeps references to the shared flags and to global, so both must outlive it.
Calibrate::Calibrate(CalibrationShared& shared, Global_Data& global)
    : inner_(std::make_unique<CalibrateInner>(shared.flags, global))
{
}
Calibrate::~Calibrate() = default;

void Calibrate::step(const ImagePeak2D& touch) { inner_->step(touch); }
void Calibrate::mapPoint(const ImagePeak2D& source, ImagePeak2D& destination) const
{
    inner_->mapPoint(source, destination);
}
void Calibrate::start() { inner_->start(); }
void Calibrate::stop() { inner_->stop(); }
void Calibrate::reset() { inner_->reset(); }
void Calibrate::setState(int32_t value) { inner_->state = value; }
int32_t Calibrate::state() const { return inner_->state; }
bool Calibrate::isIdle() const
{
    // Still true between start() and the next step(), and still false after BR completes until the
    // following step() closes the capture.
    return inner_->state == CalibrateInner::Idle || inner_->state == CalibrateInner::IdleCalibrated;
}
bool Calibrate::isFinished() const { return inner_->finished; }
void Calibrate::clearFinished() { inner_->finished = false; }
// A negative index becomes a huge unsigned one in the cast, so at() rejects it too.
CalibrationPoint& Calibrate::point(int index) { return inner_->points.at(static_cast<size_t>(index)); }
const CalibrationPoint& Calibrate::point(int index) const
{
    return inner_->points.at(static_cast<size_t>(index));
}
const CalibrateState& Calibrate::captureState() const { return inner_->captureState; }
const Matrix3x3& Calibrate::mapping() const { return inner_->mapping; }
bool Calibrate::isPresent() const
{
    for (int i = 0; i < kStoredPoints; ++i) {
        const CalibrationPoint& p = inner_->points[i];
        // load() turns a negative or NaN coordinate into 0, so a point damaged in that way counts
        // as missing here.
        if (p.SA == 0.0f || p.SB == 0.0f) return false;
    }
    return true;
}
void Calibrate::save(SettingsObject& settings) const { inner_->save(settings); }
void Calibrate::load(const SettingsObject& settings) { inner_->load(settings); }
