#include "processing/DualPageCore.h"

#include <cmath>

#include "processing/CalibrationShared.h"
#include "processing/GraphBuffer.h"
#include "processing/SliderValue.h"

namespace {
constexpr int32_t kDefaultEdgePreScale = 2;
constexpr int32_t kDefaultCentrePreScale = 1;

int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }
// lo..hi as the board parameters are clamped: the upper bound wins when the range is empty.
int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return Min(hi, Max(v, lo)); }

// Start of a 13-sample edge window around a peak.
int32_t WindowStart(int32_t index, int32_t length)
{
    const int32_t start = index - 6;
    if (start < 0) return 0;
    return Min(start, length - 14);
}
}  // namespace

DualPageCore::DualPageCore(CalibrationShared& shared) : shared_(shared), xEdge_(shared), yEdge_(shared) {}

int32_t DualPageCore::EdgePreScale() const
{
    return edgePreScale_ != nullptr ? edgePreScale_->Get() : kDefaultEdgePreScale;
}

int32_t DualPageCore::CentrePreScale() const
{
    return centrePreScale_ != nullptr ? centrePreScale_->Get() : kDefaultCentrePreScale;
}

void DualPageCore::HandleReport1(int selector, int n, const float* v)
{
    // The sensitivity measurement tells X heights from Y heights by this marker.
    shared_.measure.xLineMarker = true;
    EdgeProfile(ScanViewFeed::X, selector, n, v);
}

void DualPageCore::HandleReport2(int selector, int n, const float* v)
{
    EdgeProfile(ScanViewFeed::Y, selector, n, v);
    Decide();
}

void DualPageCore::EdgeProfile(ScanViewFeed::Axis axis, int selector, int n, const float* v)
{
    const bool isX = axis == ScanViewFeed::X;
    int32_t& length = isX ? xLength_ : yLength_;
    ProcEdge& stage = isX ? xEdge_ : yEdge_;

    if (selector != EdgePreScale() || n != length) {
        length = n;
        if (sinks_.views != nullptr) sinks_.views->ProfileLength(axis, length);
        xEdge_.Reset();
        yEdge_.Reset();
    }

    GraphLock& graph = GetGraphLock();
    graph.axis = isX ? GraphAxisX : GraphAxisY;
    stage.Feed(n, v, 1.0f);

    if (sinks_.views != nullptr) {
        // X peaks travel in the markers' y part, Y peaks in their x part.
        marker0_.x.Reset();
        marker0_.y.Reset();
        marker1_.x.Reset();
        marker1_.y.Reset();
        ImagePeak1D& m0 = isX ? marker0_.y : marker0_.x;
        ImagePeak1D& m1 = isX ? marker1_.y : marker1_.x;
        m0.CopyFrom(&stage.FirstPeak());
        m1.CopyFrom(&stage.SecondPeak());
        marker0_.pointerId = 0;
        marker1_.pointerId = 1;
        sinks_.views->Profile(axis, stage.Work(), marker0_, marker1_);
    }
    graph.axis = GraphAxisNone;
}

void DualPageCore::HandleReport3(int selector, int p1, int n, const float* v)
{
    CentreLine(rowScan_, &rowLength_, selector, p1, n, v);
}

void DualPageCore::HandleReport4(int selector, int p1, int n, const float* v)
{
    CentreLine(columnScan_, &columnLength_, selector, p1, n, v);
}

void DualPageCore::CentreLine(ProcScan& stage, int32_t* length, int selector, int line, int n,
                              const float* v)
{
    // No such grid line: the report is ignored as a whole.
    if (line < 0 || line >= ProcScan::kLines) return;
    if (selector != CentrePreScale() || n != *length) {
        *length = n;
        rowScan_.Reset();
        columnScan_.Reset();
    }
    stage.FeedLine(line, n, v);
}

bool DualPageCore::AnswerAccepted(int32_t command, int selector, int p1, int p2, int p3, int n,
                                  int expectedN) const
{
    // Outside 5..64 samples the windows cannot be placed on the lines; an answer would only
    // bring back peaks of an earlier frame.
    if (!ProfileLengthUsable(xLength_) || !ProfileLengthUsable(yLength_)) return false;
    return selector == CentrePreScale() && n == expectedN && command_ == command && p1 == p1_ &&
           p2 == p2_ && p3 == p3_;
}

void DualPageCore::HandleReport5(int selector, int p1, int p2, int p3, int /*p4*/, int n, const float* v)
{
    if (!AnswerAccepted(RowWindow, selector, p1, p2, p3, n, 10)) return;
    const int32_t centre = Clamp(p1, 2, xLength_ - 3);
    const int32_t rowA = Clamp(p2, 0, yLength_ - 1);
    const int32_t rowB = Clamp(p3, 0, yLength_ - 1);
    rowScan_.Window5(rowA, centre, v);
    rowScan_.Window5(rowB, centre, v + 5);
    touch1_.SetFromPeaks(&rowScan_.PrimaryPeak(rowA), &yEdge_.FirstPeak());
    touch2_.SetFromPeaks(&rowScan_.PrimaryPeak(rowB), &yEdge_.SecondPeak());
    FrameStep();
}

void DualPageCore::HandleReport6(int selector, int p1, int p2, int p3, int /*p4*/, int n, const float* v)
{
    if (!AnswerAccepted(ColumnWindow, selector, p1, p2, p3, n, 10)) return;
    const int32_t centre = Clamp(p1, 2, yLength_ - 3);
    const int32_t columnA = Clamp(p2, 0, xLength_ - 1);
    const int32_t columnB = Clamp(p3, 0, xLength_ - 1);
    columnScan_.Window5(columnA, centre, v);
    columnScan_.Window5(columnB, centre, v + 5);
    touch1_.SetFromPeaks(&xEdge_.FirstPeak(), &columnScan_.PrimaryPeak(columnA));
    touch2_.SetFromPeaks(&xEdge_.SecondPeak(), &columnScan_.PrimaryPeak(columnB));
    FrameStep();
}

void DualPageCore::PairAndStep(bool firstWithFirst)
{
    if (firstWithFirst) {
        touch1_.SetFromPeaks(&xEdge_.FirstPeak(), &yEdge_.FirstPeak());
        touch2_.SetFromPeaks(&xEdge_.SecondPeak(), &yEdge_.SecondPeak());
    } else {
        touch1_.SetFromPeaks(&xEdge_.FirstPeak(), &yEdge_.SecondPeak());
        touch2_.SetFromPeaks(&xEdge_.SecondPeak(), &yEdge_.FirstPeak());
    }
    FrameStep();
}

void DualPageCore::HandleReport7(int selector, int p1, int p2, int p3, int /*p4*/, int n, const float* v)
{
    if (!AnswerAccepted(RowPairProbe, selector, p1, p2, p3, n, 6)) return;
    const int32_t row = Clamp(p1, 0, yLength_ - 1);
    const int32_t columnA = Clamp(p2, 1, xLength_ - 2);
    const int32_t columnB = Clamp(p3, 1, xLength_ - 2);
    rowScan_.Window3x2(row, columnA, columnB, v, v + 3);
    const int32_t x1 = xEdge_.FirstPeak().index;
    const int32_t x2 = Max(xEdge_.SecondPeak().index, 0);
    const int32_t middle = (x2 + x1) / 2;
    // Where along X the probed row (Y first) is touched tells which X peak belongs to Y first.
    PairAndStep(rowScan_.PrimaryPeak(row).index < middle);
}

void DualPageCore::HandleReport8(int selector, int p1, int p2, int p3, int /*p4*/, int n, const float* v)
{
    if (!AnswerAccepted(ColumnPairProbe, selector, p1, p2, p3, n, 6)) return;
    const int32_t column = Clamp(p1, 0, xLength_ - 1);
    const int32_t rowA = Clamp(p2, 1, yLength_ - 2);
    const int32_t rowB = Clamp(p3, 1, yLength_ - 2);
    columnScan_.Window3x2(column, rowA, rowB, v, v + 3);
    const int32_t y1 = yEdge_.FirstPeak().index;
    const int32_t y2 = Max(yEdge_.SecondPeak().index, 0);
    const int32_t middle = (y2 + y1) / 2;
    PairAndStep(columnScan_.PrimaryPeak(column).index < middle);
}

void DualPageCore::HandleReport9(int /*selector*/, int p1, int p2, int /*p3*/, int /*p4*/, int n,
                                 const float* v)
{
    if (n != 2 * kEdgeWindowSamples || v == nullptr) return;
    xEdge_.WindowPass(p1, v);
    yEdge_.WindowPass(p2, v + kEdgeWindowSamples);
    Decide();
}

void DualPageCore::GetCommand(int* command, int* p1, int* p2, int* p3, int* sequence)
{
    if (command != nullptr) *command = command_;
    if (p1 != nullptr) *p1 = p1_;
    if (p2 != nullptr) *p2 = p2_;
    if (p3 != nullptr) *p3 = p3_;
    if (sequence != nullptr) *sequence = sequence_;
}

void DualPageCore::Decide()
{
    const int32_t nX = xEdge_.TouchCount();
    const int32_t nY = yEdge_.TouchCount();
    int32_t x1 = xEdge_.FirstPeak().index;
    int32_t x2 = Max(xEdge_.SecondPeak().index, 0);
    int32_t y1 = yEdge_.FirstPeak().index;
    int32_t y2 = Max(yEdge_.SecondPeak().index, 0);
    sequence_ = (sequence_ + 1) % 256;

    // Two peaks on an axis would wait for a window or probe answer before any frame goes out.
    // When no peak on one axis stands above the baseline there is no finger to measure: the
    // peaks are what the floor removal makes of the dip a long-resting finger leaves in the
    // baselines after it lifts, and the answers, asked anew at every pair as those peaks
    // wander, would all come too late. While something is down that is taken as no touch, so
    // the lift goes out now; with nothing down the decision is as it always was.
    const bool multiTouch = (nX == 2 && nY >= 1) || (nY == 2 && nX >= 1);
    const bool ghostPeaks = multiTouch && SomethingDown() &&
                            !(xEdge_.PeakAboveBaseline() && yEdge_.PeakAboveBaseline());

    if (ghostPeaks) {
        LiftStep();
    } else if (nX == 1 && nY == 1) {
        touch1_.SetFromPeaks(&xEdge_.FirstPeak(), &yEdge_.FirstPeak());
        touch2_.SetFromPeaks(nullptr, nullptr);
        command_ = EdgeWindow;
        p1_ = WindowStart(x1, xLength_);
        p2_ = WindowStart(y1, yLength_);
        p3_ = 0;
        FrameStep();
    } else if (nX == 1 && nY == 2) {
        command_ = RowWindow;
        p1_ = Clamp(x1, 2, xLength_ - 3);
        p2_ = Clamp(y1, 0, yLength_ - 1);
        p3_ = Clamp(y2, 0, yLength_ - 1);
    } else if (nX == 2 && nY == 1) {
        command_ = ColumnWindow;
        p1_ = Clamp(y1, 2, yLength_ - 3);
        p2_ = Clamp(x1, 0, xLength_ - 1);
        p3_ = Clamp(x2, 0, xLength_ - 1);
    } else if (nX == 2 && nY == 2) {
        x1 = Clamp(x1, 0, xLength_ - 1);
        x2 = Clamp(x2, 0, xLength_ - 1);
        y1 = Clamp(y1, 0, yLength_ - 1);
        y2 = Clamp(y2, 0, yLength_ - 1);
        const int32_t dy = y1 > y2 ? y1 - y2 : y2 - y1;
        const int32_t dx = x1 > x2 ? x1 - x2 : x2 - x1;
        if (dy < dx) {
            // Closer in Y: probe the row of the first Y touch around both X touches.
            command_ = RowPairProbe;
            p1_ = y1;
            p2_ = Clamp(x1, 1, xLength_ - 2);
            p3_ = Clamp(x2, 1, xLength_ - 2);
        } else {
            command_ = ColumnPairProbe;
            p1_ = x1;
            p2_ = Clamp(y1, 1, yLength_ - 2);
            p3_ = Clamp(y2, 1, yLength_ - 2);
        }
    } else {
        LiftStep();
    }
}

void DualPageCore::LiftStep()
{
    touch1_.SetFromPeaks(nullptr, nullptr);
    touch2_.SetFromPeaks(nullptr, nullptr);
    command_ = NoWindow;
    p1_ = p2_ = p3_ = 0;
    FrameStep();
}

bool DualPageCore::SomethingDown() const
{
    return tracker_.ActiveCount() > 0 || d1_.present() || d2_.present();
}

bool DualPageCore::LiftTouches()
{
    if (!SomethingDown()) return false;
    sequence_ = (sequence_ + 1) % 256;
    LiftStep();
    return true;
}

void DualPageCore::FrameStep()
{
    float left = 0.0f, right = 1.0f, top = 0.0f, bottom = 1.0f;
    if (sinks_.activeArea != nullptr) {
        left = sinks_.activeArea->AreaLeft();
        right = sinks_.activeArea->AreaRight();
        top = sinks_.activeArea->AreaTop();
        bottom = sinks_.activeArea->AreaBottom();
    }

    FrameCalibration* calibration = sinks_.calibration;
    if (calibration != nullptr) calibration->step(touch1_);

    tracker_.Track(&touch1_, &touch2_);
    tracker_.Output(&out1_, &out2_);

    // Output slots are counted over the live pointers, so a pointer changes slot when the one
    // before it lifts or a new one lands before it. Its history goes with it: a finger that
    // stays on the foil must not lose its three agreeing frames.
    if (PointerChangedSlot(damp1_, damp2_, out1_, out2_)) damp1_.Exchange(damp2_);

    damp1_.Store(&out1_);
    damp2_.Store(&out2_);
    damp1_.Get(&d1_);
    damp2_.Get(&d2_);

    smoother_.Update(&d1_, &d2_);
    smoother_.Get(&d1_, &d2_);

    if (calibration != nullptr && calibration->isFinished()) {
        if (sinks_.settings != nullptr) sinks_.settings->SaveSettings();
        calibration->clearFinished();
    }

    if (calibration != nullptr) {
        calibration->mapPoint(d1_, s1_);
        calibration->mapPoint(d2_, s2_);
    } else {
        s1_.CopyFrom(&d1_);
        s2_.CopyFrom(&d2_);
    }

    if (sinks_.output != nullptr)
        sinks_.output->output(s1_, s2_, left, right, top, bottom, secondTouchJitterOff_);

    frameCounter_ = frameCounter_ + 1;
}

bool DualPageCore::PointerChangedSlot(const Damp& first, const Damp& second, const ImagePeak2D& out1,
                                      const ImagePeak2D& out2)
{
    // Whether the pointer in an output slot was last stored by the damper of the other slot
    // (and not by its own): the live pointers' ids differ, so the ids tell them apart.
    const auto was = [](const Damp& d, const ImagePeak2D& p) {
        return p.present() && d.Newest().present() && d.Newest().pointerId == p.pointerId;
    };
    return (was(second, out1) && !was(first, out1)) || (was(first, out2) && !was(second, out2));
}

int32_t DualPageCore::TakeFrameCounter()
{
    const int32_t frames = frameCounter_;
    frameCounter_ = 0;
    return frames;
}

float DualPageCore::EdgeGain(int32_t sensitivity, int32_t edgeGainX)
{
    const float power = std::ldexp(1.0f, edgeGainX);
    const float share = static_cast<float>(sensitivity) * 0.01f;
    return power * share;
}

void DualPageCore::PushTuning(int32_t threshold, int32_t sensitivity, int32_t edgeGainX,
                              int32_t dampCentre, int32_t dampRadius, int32_t dampAngle)
{
    const float thresholdValue = static_cast<float>(threshold);
    const float gain = EdgeGain(sensitivity, edgeGainX);
    xEdge_.SetThreshold(thresholdValue);
    xEdge_.SetGain(gain);
    yEdge_.SetThreshold(thresholdValue);
    yEdge_.SetGain(gain);
    smoother_.SetCentreDamping(dampCentre);
    smoother_.SetRadiusDamping(dampRadius);
    smoother_.SetAngleDamping(dampAngle);
}

void DualPageCore::Tick()
{
    if (!panelReady_) return;
    xEdge_.Tick();
    yEdge_.Tick();
    if (sinks_.views != nullptr) sinks_.views->RefreshIfChanged();
}
