// The centre scan stage: one line per grid row (or column). Lines are fed as the board sends
// them and keep a slowly following baseline; a window or probe answer then finds where on the
// line the touch dips deepest.
#pragma once
#include <cstdint>

#include "processing/ImagePeak.h"
#include "processing/LinearData.h"

class ProcScan {
public:
    static constexpr int32_t kLines = 64;
    static constexpr int32_t kWarmUpFrames = 2;

    virtual ~ProcScan() = default;

    // warm-up := 2; the lines are kept.
    void Reset() { warmUp_ = kWarmUpFrames; }
    // One whole line. An index outside 0..63 is ignored.
    void FeedLine(int32_t line, int32_t n, const float* values);
    // Five samples around `centre`; the line's primary and secondary peaks are searched.
    // Ignored when the line or the window lies outside the stage.
    void Window5(int32_t line, int32_t centre, const float* values);
    // Three samples around centre A and three around centre B, searched as one line.
    void Window3x2(int32_t line, int32_t centreA, int32_t centreB, const float* a, const float* b);

    // The line's primary peak; an index outside 0..63 gives an invalid peak.
    const ImagePeak1D& PrimaryPeak(int32_t line) const;
    const ImagePeak1D& SecondaryPeak(int32_t line) const;

    int32_t WarmUp() const { return warmUp_; }
    const LinearData& Baseline(int32_t line) const { return baseline_[line]; }
    const LinearData& Raw(int32_t line) const { return raw_[line]; }
    const LinearData& DifferenceLine(int32_t line) const { return difference_[line]; }
    const LinearData& Work(int32_t line) const { return work_[line]; }

private:
    static bool LineInside(int32_t line) { return line >= 0 && line < kLines; }
    // Builds the inverted window line from the differences d at the given sample positions and
    // searches its peaks.
    void SearchWindow(int32_t line, const int32_t* positions, const float* d, int32_t count);

    int32_t warmUp_ = kWarmUpFrames;
    LinearDataGroup baseline_;
    LinearDataGroup raw_;
    LinearDataGroup difference_;
    LinearDataGroup inverted_;
    LinearDataGroup work_;
    ImagePeak1DGroup primary_;
    ImagePeak1DGroup secondary_;
    LinearData scratch_;
    ImagePeak1D invalid_;
};
