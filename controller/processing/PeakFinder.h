// The peak finders on a processed scan line: the highest peak, a second peak, the valley between
// them and the sub-sample refinement of a peak's position.
#pragma once
#include "processing/ImagePeak.h"
#include "processing/LinearData.h"

// Highest sample (the first of equal maxima); always valid, also on an empty line (height 0,
// index 0, position 0.5). The caller decides against its threshold.
void FindMaximum(const LinearData& line, ImagePeak1D& a);
// Highest sample at least two samples away from a; invalid when a is invalid or none qualifies.
void FindSecond(const LinearData& line, const ImagePeak1D& a, ImagePeak1D& b);
// Lowest sample strictly between a and b that is below a's height; invalid when there is none.
void FindValley(const LinearData& line, const ImagePeak1D& a, const ImagePeak1D& b, ImagePeak1D& c);
// Replaces p.position by the interpolated position (0 = centre of the first sample, 1 = centre of
// the last). Lines of fewer than two samples give 0.5. Index, height and valid stay.
void Refine(const LinearData& line, ImagePeak1D& p);

// The 257-entry sine table used by the refinement's bias correction: sin(2π·k/256).
const float* RefineSineTable();
