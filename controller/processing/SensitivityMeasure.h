// The automatic sensitivity measurement of a calibration: the first 1000 profiles of the run's
// calibrations give the noise level; at each target, 100 X and 100 Y peak heights above twice
// the noise give the touch level; after the fourth target the Sensitivity slider takes the value
// that lifts the lower of the two average levels over the threshold.
//
// It lives beside the edge stage rather than in the calibration library because it samples the
// highest peak of every profile each edge stage computes, and the processing stands below the
// calibration library: the calibration engine takes part only through the flags and records of
// CalibrationShared, which both reach.
#pragma once
#include <cstdint>

class SliderValue;
struct CalibrationShared;

class SensitivityMeasure {
public:
    // shared: the calibration flags and the measurement's records, shared by both edge stages.
    explicit SensitivityMeasure(CalibrationShared& shared) : shared_(shared) {}
    SensitivityMeasure(const SensitivityMeasure&) = delete;
    SensitivityMeasure& operator=(const SensitivityMeasure&) = delete;

    // Where the measurement puts its choice (the Sensitivity slider) and where it reads the gain
    // exponent (the EdgeGainX setting). Without a target the choice is computed but not applied.
    void Connect(SliderValue* sensitivity, const SliderValue* edgeGainX)
    {
        sensitivity_ = sensitivity;
        edgeGainX_ = edgeGainX;
    }

    // The highest peak of one profile of an edge stage whose threshold is `threshold`.
    void Sample(float height, float threshold);

    // The sensitivity that lifts `level` over threshold + 4 with gain 2^edgeGainX × s × 0.01:
    // one above the first sensitivity that does, 1 when the level is already over the limit.
    // The search stops at maxSensitivity + 1 (the slider cannot show more).
    static int32_t ChooseSensitivity(float level, float threshold, int32_t edgeGainX,
                                     int32_t maxSensitivity);

private:
    void FinishStep(float threshold);

    CalibrationShared& shared_;
    SliderValue* sensitivity_ = nullptr;
    const SliderValue* edgeGainX_ = nullptr;
};
