// Runs the quality plan through the whole controller core on the board simulator in virtual
// time, from a first start without settings (so the calibration runs on the plan's calibration
// targets), and keeps what the output hub handed on in every frame step.
#pragma once
#include <cstdint>
#include <vector>

#include "QualityPlan.h"

namespace qr7quality {

// One frame step's output: both slots as they left the output hub (screen 0..1).
struct OutputSample {
    double t = 0.0;          // scenario time, ms
    bool suspended = false;  // output held back (calibrating)
    bool present[2] = {false, false};
    float x[2] = {0.0f, 0.0f};
    float y[2] = {0.0f, 0.0f};
};

// Deliberately broken stages, so tests can show that the figures catch them.
struct RunFaults {
    bool skipCalibration = false; // no first-start calibration: foil positions go out unmapped
    bool heavyTracker = false;    // the tracker keeps 0.9 of the old position instead of half
};

struct RunOptions {
    DisplaySize display;
    uint64_t seed = 1;            // the simulator's noise, line offsets and faults
    RunFaults faults;
};

struct RunResult {
    Plan plan;
    std::vector<OutputSample> outputs;
    bool calibrated = false;      // a calibration was stored when the measured part began
    double endMs = 0.0;
};

RunResult RunPlan(const RunOptions& options);

} // namespace qr7quality
