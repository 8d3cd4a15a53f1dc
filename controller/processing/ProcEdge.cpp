#include "processing/ProcEdge.h"

#include "processing/PeakFinder.h"

void ProcEdge::Reset()
{
    warmUp_ = kWarmUpTicks;
    frames_ = 0;
    baseline_.Empty();
    raw_.Empty();
    accumulator_.Empty();
    difference_.Empty();
    floorRemoved_.Empty();
    work_.Empty();
    windowRaw_.Empty();
    windowWork_.Empty();
}

void ProcEdge::Feed(int32_t n, const float* values, float scale)
{
    raw_.SetScaled(n, values, scale);
    if (warmUp_ <= 0) {
        difference_.Difference(raw_, baseline_);
        accumulator_.Accumulate(difference_);
    } else {
        baseline_.CopyFrom(raw_);
    }
    frames_ = frames_ + 1;
    ProfilePass();
}

void ProcEdge::ProfilePass()
{
    difference_.Difference(raw_, baseline_);
    floorRemoved_.RemoveFloor(difference_);
    work_.CopyFrom(floorRemoved_);
    FindMaximum(work_, a_);
    FindSecond(work_, a_, b_);
    FindValley(work_, a_, b_, c_);

    sensitivityMeasure_.Sample(a_.height, threshold_);

    const int32_t count = DecideTouchCount();
    Refine(work_, a_);
    Refine(work_, b_);
    touchCount_ = count;
    firstPeak_.CopyFrom(&a_);
    secondPeak_.CopyFrom(&b_);
}

bool ProcEdge::PeakAboveBaseline() const
{
    const ImagePeak1D* peaks[2] = {&firstPeak_, &secondPeak_};
    for (const ImagePeak1D* peak : peaks) {
        if (!peak->valid || peak->index < 0 || peak->index >= difference_.count) continue;
        const float e = gain_ * difference_.values[peak->index];
        // A value equal to the threshold counts as reaching it, as in DecideTouchCount.
        if (!(threshold_ > e)) return true;
    }
    return false;
}

void ProcEdge::Tick()
{
    if (warmUp_ > 0) {
        // Ticks that saw no profile do not count toward the warm-up.
        if (frames_ > 0) {
            warmUp_ = warmUp_ - 1;
            frames_ = 0;
        }
        return;
    }
    if (frames_ > 0) {
        // The sum becomes a mean, so four profiles in a tick (factor 0.25) weigh no more than one.
        // Warm-up ticks clear frames_, which keeps the divisor equal to the number of accumulated
        // profiles.
        accumulator_.Scale(1.0f / static_cast<float>(frames_));
        baseline_.AdjustBaseline(accumulator_);
        accumulator_.Empty();
        frames_ = 0;
    }
}

void ProcEdge::WindowPass(int32_t start, const float* values)
{
    windowRaw_.count = raw_.count;
    windowRaw_.SetWindow(start, kWindowSamples, values, 1.0f);
    windowDifference_.Difference(windowRaw_, baseline_);
    const float m = windowDifference_.WindowMinimum(start, kWindowSamples);
    // Positions outside the window have no new samples. Giving them the window's lowest difference
    // keeps them from standing above the samples that were measured.
    windowDifference_.FillOutside(start, kWindowSamples, m);
    windowFloorRemoved_.RemoveFloor(windowDifference_);
    windowWork_.CopyFrom(windowFloorRemoved_);

    FindMaximum(windowWork_, a_);
    FindSecond(windowWork_, a_, b_);
    FindValley(windowWork_, a_, b_, c_);

    const int32_t count = DecideTouchCount();
    Refine(windowWork_, a_);
    Refine(windowWork_, b_);
    windowTouchCount_ = count;
    windowFirstPeak_.CopyFrom(&a_);
    windowSecondPeak_.CopyFrom(&b_);
}

// How many touches the peaks a_, b_ and c_ found make on the line: none below the threshold, one
// when the second peak is under half the first or only a shoulder (the valley reaches it), else
// two (in line order when asked). Clears the validity of the peaks it rejects.
int32_t ProcEdge::DecideTouchCount()
{
    // The comparisons are strict: with gain 1 and threshold 1, heights 10 and 4 make one touch
    // because 5 > 4, while 10 and 5 go on to the valley test.
    const float e = gain_ * a_.height;
    const float f = gain_ * b_.height;
    int32_t count = 0;
    if (!a_.valid) {
        count = 0;
    } else if (threshold_ > e) {
        a_.valid = false;
        b_.valid = false;
        count = 0;
    } else if (0.5f * e > f) {
        b_.valid = false;  // the second peak is less than half the first
        count = 1;
    } else if (!c_.valid) {
        b_.valid = false;
        count = 1;
    } else if (f < gain_ * c_.height) {
        b_.valid = false;  // only a shoulder: the valley is higher than the second peak
        count = 1;
    } else {
        count = 2;
        if (orderPeaks_ && a_.index > b_.index) {
            const ImagePeak1D t = a_;
            a_ = b_;
            b_ = t;
        }
    }
    return count;
}
