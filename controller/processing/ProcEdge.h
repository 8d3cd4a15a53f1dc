// The edge stage of one axis: turns successive edge profiles into at most two touch positions
// on that axis. Keeps an adaptive baseline, takes the difference, removes the floor, finds the
// peaks and decides the touch count; runs the narrow 13-sample window pass and hands every
// profile's highest peak to the automatic sensitivity measurement (SensitivityMeasure).
#pragma once
#include <cstdint>

#include "processing/ImagePeak.h"
#include "processing/LinearData.h"
#include "processing/SensitivityMeasure.h"

class ProcEdge {
public:
    static constexpr int32_t kWarmUpTicks = 10;
    static constexpr int32_t kWindowSamples = 13;

    // shared: the calibration flags and the sensitivity measurement this stage takes part in.
    explicit ProcEdge(CalibrationShared& shared) : sensitivityMeasure_(shared) { Reset(); }
    virtual ~ProcEdge() = default;
    ProcEdge(const ProcEdge&) = delete;
    ProcEdge& operator=(const ProcEdge&) = delete;

    // Restarts the warm-up and empties the lines; peaks and touch count keep their last values.
    void Reset();
    // One full profile of n samples (the panel passes scale 1).
    void Feed(int32_t n, const float* values, float scale);
    // The baseline update, every 10 ms once the panel is ready.
    void Tick();
    // A window of 13 samples starting at `start` (samples outside the profile are skipped).
    void WindowPass(int32_t start, const float* values);

    void SetThreshold(float threshold) { threshold_ = threshold; }
    void SetGain(float gain) { gain_ = gain; }
    void SetOrderPeaks(bool order) { orderPeaks_ = order; }
    float Threshold() const { return threshold_; }
    float Gain() const { return gain_; }

    // Where the automatic sensitivity measurement puts its choice and reads the gain exponent
    // (SensitivityMeasure::Connect).
    void ConnectSensitivity(SliderValue* sensitivity, const SliderValue* edgeGainX)
    {
        sensitivityMeasure_.Connect(sensitivity, edgeGainX);
    }

    int32_t TouchCount() const { return touchCount_; }
    const ImagePeak1D& FirstPeak() const { return firstPeak_; }
    const ImagePeak1D& SecondPeak() const { return secondPeak_; }
    int32_t WindowTouchCount() const { return windowTouchCount_; }
    const ImagePeak1D& WindowFirstPeak() const { return windowFirstPeak_; }
    const ImagePeak1D& WindowSecondPeak() const { return windowSecondPeak_; }
    const LinearData& Work() const { return work_; }
    const LinearData& WindowWork() const { return windowWork_; }
    const LinearData& Baseline() const { return baseline_; }
    const LinearData& DifferenceLine() const { return difference_; }
    // Whether a touch peak of the last profile stands on the foil itself: gain × (raw −
    // baseline) at its index reaches the threshold. Peaks that only the floor removal raised,
    // beside the dip a long-resting finger leaves in the baseline when it lifts, do not.
    bool PeakAboveBaseline() const;
    int32_t WarmUp() const { return warmUp_; }

private:
    void ProfilePass();
    int32_t DecideTouchCount();

    int32_t warmUp_ = kWarmUpTicks;
    int32_t frames_ = 0;
    bool orderPeaks_ = true;
    float threshold_ = 1.0f;
    float gain_ = 1.0f;

    LinearData baseline_;
    LinearData raw_;
    LinearData accumulator_;
    LinearData difference_;
    LinearData floorRemoved_;
    LinearData work_;
    int32_t touchCount_ = 0;
    ImagePeak1D firstPeak_;
    ImagePeak1D secondPeak_;

    LinearData windowRaw_;
    LinearData windowDifference_;
    LinearData windowFloorRemoved_;
    LinearData windowWork_;
    int32_t windowTouchCount_ = 0;
    ImagePeak1D windowFirstPeak_;
    ImagePeak1D windowSecondPeak_;

    // Scratch peaks of the finders, kept so that nothing is built per profile.
    ImagePeak1D a_;
    ImagePeak1D b_;
    ImagePeak1D c_;

    SensitivityMeasure sensitivityMeasure_;
};
