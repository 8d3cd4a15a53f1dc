/*
 * Keeps a baseline per scan line and uses it to locate the dip in later window samples. FeedLine
 * updates the baseline and the derived lines but not the peaks. Window5 and Window3x2 subtract the
 * stored baseline from their samples and hand the differences to SearchWindow, which overwrites
 * the line's inverted_ and work_ and sets its peaks. A line should therefore be fed before it is
 * windowed.
 */
#include "processing/ProcScan.h"

#include "processing/PeakFinder.h"

void ProcScan::FeedLine(int32_t line, int32_t n, const float* values)
{
    if (!LineInside(line)) return;
    raw_[line].SetScaled(n, values, 1.0f);
    if (warmUp_ <= 0) {
        baseline_[line].Follow(raw_[line]);
    } else {
        // Line 0 starts each sweep of the grid, so the warm-up counts sweeps.
        if (line == 0) warmUp_ = warmUp_ - 1;
        baseline_[line].CopyFrom(raw_[line]);
    }
    difference_[line].Difference(raw_[line], baseline_[line]);
    inverted_[line].InvertFromTop(difference_[line]);
    work_[line].CopyFrom(inverted_[line]);
}

void ProcScan::Window5(int32_t line, int32_t centre, const float* values)
{
    if (!LineInside(line) || values == nullptr) return;
    // The window must fit the array capacity, not the line's current count: centres from 2 to
    // kCapacity - 3 pass.
    if (centre - 2 < 0 || centre + 2 >= LinearData::kCapacity) return;
    int32_t positions[5];
    float d[5];
    const LinearData& base = baseline_[line];
    for (int32_t k = 0; k < 5; ++k) {
        positions[k] = centre - 2 + k;
        d[k] = values[k] - base.values[positions[k]];
    }
    SearchWindow(line, positions, d, 5);
}

void ProcScan::Window3x2(int32_t line, int32_t centreA, int32_t centreB, const float* a, const float* b)
{
    if (!LineInside(line) || a == nullptr || b == nullptr) return;
    if (centreA - 1 < 0 || centreA + 1 >= LinearData::kCapacity) return;
    if (centreB - 1 < 0 || centreB + 1 >= LinearData::kCapacity) return;
    // Interleaved A, B, A, B …: where the two windows overlap, B's later write stands.
    int32_t positions[6];
    float d[6];
    const LinearData& base = baseline_[line];
    for (int32_t k = 0; k < 3; ++k) {
        positions[2 * k] = centreA - 1 + k;
        d[2 * k] = a[k] - base.values[centreA - 1 + k];
        positions[2 * k + 1] = centreB - 1 + k;
        d[2 * k + 1] = b[k] - base.values[centreB - 1 + k];
    }
    SearchWindow(line, positions, d, 6);
}

void ProcScan::SearchWindow(int32_t line, const int32_t* positions, const float* d, int32_t count)
{
    float hi = d[0];
    float lo = d[0];
    for (int32_t k = 1; k < count; ++k) {
        if (d[k] > hi) hi = d[k];
        if (d[k] < lo) lo = d[k];
    }
    const float span = hi - lo;
    scratch_.count = baseline_[line].count;
    // With d = {-1, -4, -9, -3, -2}, lo is -9 and span 8, so the window holds {8, 5, 0, 6, 7} and
    // unsampled positions hold 8. They are level with the highest sample, so after the inversion
    // only the dip stands out.
    for (int32_t i = 0; i < LinearData::kCapacity; ++i) scratch_.values[i] = span;
    for (int32_t k = 0; k < count; ++k) scratch_.values[positions[k]] = d[k] - lo;

    inverted_[line].InvertFromTop(scratch_);
    work_[line].CopyFrom(inverted_[line]);
    FindMaximum(work_[line], primary_[line]);
    FindSecond(work_[line], primary_[line], secondary_[line]);
    Refine(work_[line], primary_[line]);
    Refine(work_[line], secondary_[line]);
}

const ImagePeak1D& ProcScan::PrimaryPeak(int32_t line) const
{
    // The method returns a reference, so an outside index needs a member to refer to.
    return LineInside(line) ? primary_[line] : invalid_;
}

const ImagePeak1D& ProcScan::SecondaryPeak(int32_t line) const
{
    return LineInside(line) ? secondary_[line] : invalid_;
}
