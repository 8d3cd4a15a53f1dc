// The figures of the quality report, computed from a run against what the fingers truly did,
// each with its certification limit. docs/quality.md says how each one is computed.
#pragma once
#include <string>
#include <vector>

#include "QualityPlan.h"
#include "QualityRun.h"

namespace qr7quality {

struct Figure {
    std::string key;   // for --json: "accuracy_centre_median"
    std::string name;  // for the table: "accuracy, centre, median"
    std::string unit;  // "mm", "ms", "/s"
    double value = 0.0; // +infinity when the run never showed it (it fails)
    double low = 0.0;   // the limit: low <= value <= high
    double high = 0.0;
    bool pass = false;
};

// The figures in the table's order.
std::vector<Figure> ComputeFigures(const RunResult& run, const DisplaySize& display);

bool AllPass(const std::vector<Figure>& figures);
const Figure* FindFigure(const std::vector<Figure>& figures, const std::string& key);

// Helpers shared with the picture.
// The true position of the (first) finger of a single-finger segment at scenario time t.
void TruePosition(const Segment& g, double t, float& x, float& y);
// The reported slot nearest (x, y), or -1 when none is present.
int NearestSlot(const OutputSample& s, float x, float y);

} // namespace qr7quality
