// The quality report's three forms: the table for people, JSON for machines and the picture.
#pragma once
#include <string>
#include <vector>

#include "QualityFigures.h"
#include "QualityRun.h"

namespace qr7quality {

std::string FormatValue(const Figure& f);
std::string FormatLimit(const Figure& f);
std::string Table(const std::vector<Figure>& figures, const DisplaySize& display);
std::string Json(const std::vector<Figure>& figures, const DisplaySize& display, const RunResult& run);
// The screen rectangle with the true and the reported paths of the lines, the held positions
// and where they were reported, the taps and the two-finger positions.
std::string Svg(const RunResult& run, const std::vector<Figure>& figures, const DisplaySize& display);

} // namespace qr7quality
