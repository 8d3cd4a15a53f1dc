/*
 * Feed scales a profile, stores it as the baseline during warm-up or adds its difference to the
 * accumulator afterwards, and then has ProfilePass find the peaks. Tick turns the accumulated
 * differences into one baseline step. WindowPass runs the same search on a narrow window against
 * that baseline, without changing it, and takes its line length from the last Feed. Both passes
 * work in the scratch peaks a_, b_ and c_, so each copies its result out before it ends. Full
 * profiles also drive the sensitivity measurement, whose state lives in the shared calibration
 * records.
 */
#include "processing/ProcEdge.h"

#include <cmath>

#include "processing/CalibrationShared.h"
#include "processing/PeakFinder.h"
#include "processing/SliderValue.h"

namespace {

float meanOf(const float* v, int32_t n)
{
    float sum = 0.0f;
    for (int32_t i = 0; i < n; ++i) sum = sum + v[i];
    return sum / static_cast<float>(n);
}

} // namespace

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

    // Must run before DecideTouchCount, which may swap a_ and b_ into line order; until then a_ is
    // the peak FindMaximum chose.
    SampleSensitivity(a_.height);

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

// Collects peak heights in stages: noise first, then 100 heights for x and 100 for y at the
// current calibration point. Touch heights are taken only while the handshake is waiting and the
// point index equals the step.
void ProcEdge::SampleSensitivity(float height)
{
    CalibrationFlagsRecord& flags = shared_.flags;
    SensitivityMeasureRecord& m = shared_.measure;
    if (flags.CalibrationRunning) {
        if (flags.CalibrationRestart) {
            flags.CalibrationRestart = false;
            m.step = 0;
        }
        if (flags.CalibrationPointReset) {
            flags.CalibrationPointReset = false;
            m.xMean = 0.0f;
            m.yMean = 0.0f;
            m.xDone = false;
            m.yDone = false;
            m.xCount = 0;
            m.yCount = 0;
            m.xCollecting = true;
            m.yCollecting = true;
        }
        if (m.noiseCount <= 1000) {
            // The first 1000 profiles of calibrations measure the noise, once per run.
            if (m.noiseCount < 1000) {
                m.noiseSamples[m.noiseCount] = height;
                m.noiseCount = m.noiseCount + 1;
                if (m.noiseCount == 1000) m.noiseMean = meanOf(m.noiseSamples, 1000);
            } else {
                // One profile passes without a sample here; at 1001 the noise stage is over and
                // later profiles reach the touch stage.
                m.noiseCount = 1001;
            }
        } else if (flags.CalibrationHandshake == HandshakeWaiting && m.step == flags.CalibrationPointIndex) {
            const float twiceNoise = 2.0f * m.noiseMean;
            if (m.xLineMarker) {
                if (height > twiceNoise) {
                    // The mean is taken on the accepted profile after the hundredth sample, and a
                    // count of 101 keeps this branch from running again.
                    if (m.xCount == 100) {
                        m.xMean = meanOf(m.xSamples, 100);
                        m.xCount = 101;
                        m.xCollecting = false;
                        m.xDone = true;
                    } else if (m.xCollecting && m.xCount < 100) {
                        m.xSamples[m.xCount] = height;
                        m.xCount = m.xCount + 1;
                    }
                    m.xLineMarker = false;
                }
            } else if (height > twiceNoise) {
                if (m.yCount == 100) {
                    m.yMean = meanOf(m.ySamples, 100);
                    m.yCount = 101;
                    m.yCollecting = false;
                    m.yDone = true;
                } else if (m.yCollecting && m.yCount < 100) {
                    m.ySamples[m.yCount] = height;
                    m.yCount = m.yCount + 1;
                }
            }
        }
    }
    if (m.xDone && m.yDone) FinishSensitivityStep();
}

// Stores the point's two means and, after the fourth point (step 3), derives the sensitivity.
// Clearing the means, counts and done flags prepares the next point; sampling resumes when the
// handshake is waiting again and the point index equals the advanced step.
void ProcEdge::FinishSensitivityStep()
{
    CalibrationFlagsRecord& flags = shared_.flags;
    SensitivityMeasureRecord& m = shared_.measure;
    flags.CalibrationRunning = false;
    if (m.step >= 0 && m.step < 4) {
        m.stepMeans[m.step][0] = m.xMean;
        m.stepMeans[m.step][1] = m.yMean;
    }
    if (m.step == 3) {
        float sumX = 0.0f;
        float sumY = 0.0f;
        for (int k = 0; k < 4; ++k) {
            sumX = sumX + m.stepMeans[k][0];
            sumY = sumY + m.stepMeans[k][1];
        }
        const float averageX = sumX * 0.25f;
        const float averageY = sumY * 0.25f;
        // The lower average decides, since a sensitivity that lifts the weaker axis over the limit
        // lifts the stronger one too.
        const float level = averageX < averageY ? averageX : averageY;
        const int32_t gainX = edgeGainX_ != nullptr ? edgeGainX_->Get() : 15;
        const int32_t maxSensitivity = sensitivity_ != nullptr ? sensitivity_->Max() : 50;
        const int32_t s = ChooseSensitivity(level, threshold_, gainX, maxSensitivity);
        // Set clamps, so the maximum + 1 that the search can return becomes the maximum.
        if (sensitivity_ != nullptr) sensitivity_->Set(s);
        // Becomes 0 with the increment below, so the next run starts at the first point.
        m.step = -1;
    }
    m.xMean = 0.0f;
    m.yMean = 0.0f;
    m.xDone = false;
    m.yDone = false;
    m.xCount = 0;
    m.yCount = 0;
    m.step = m.step + 1;
    flags.CalibrationHandshake = HandshakeReady;
    flags.CalibrationRunning = true;
    m.xCollecting = true;
    m.yCollecting = true;
}

int32_t ProcEdge::ChooseSensitivity(float level, float threshold, int32_t edgeGainX,
                                    int32_t maxSensitivity)
{
    const float limit = threshold + 4.0f;
    const float power = std::ldexp(1.0f, edgeGainX);
    int32_t s = 1;
    if (level <= limit) {
        // A level that no sensitivity the slider offers can lift (0, for one) would search
        // forever; beyond the slider's maximum the answer is the maximum anyway.
        const int32_t last = maxSensitivity < 1 ? 1 : maxSensitivity;
        // Threshold 6, edgeGainX 2 and level 8 give limit 10 and v = 0.32 × j. At j = 31 v is 9.92
        // and at j = 32 it is 10.24, so the loop ends with s = 33. With a maximum of 20 it breaks
        // at j = 20 and returns 21.
        float v = 0.0f;
        do {
            const int32_t j = s;
            s = s + 1;
            const float fraction = static_cast<float>(j) * 0.01f;
            const float g = power * fraction;
            v = g * level;
            if (j >= last) break;
        } while (!(v > limit));
    }
    return s;
}
