#include "shell/CalibrationReport.h"

#include <qr7platform/log.h>

#include "calibration/Calibrate.h"
#include "shell/ControllerCore.h"

namespace {

constexpr int kTargets = 4;
// Samples a target takes: it completes when its progress passes kCompleteAbove.
constexpr int kSamplesPerTarget = CalibrateInner::kCompleteAbove + 1;

std::string Prefix(int target)
{
    return "calibration: target " + std::to_string(target + 1) + " of " + std::to_string(kTargets) + ", " +
           CalibrationReport::TargetName(target) + ": ";
}

// Where each target sits: one tenth of the active area in from its two edges.
const char* Edges(int target)
{
    static const char* const edges[kTargets] = {"top and left", "top and right", "bottom and left",
                                                "bottom and right"};
    return edges[target];
}

// The capture that just ended measured new points: a capture that is stopped before the last
// target puts the points of before back.
bool NewPointsTaken(const CalibrateInner& engine)
{
    for (int i = 0; i < kTargets; ++i) {
        if (engine.points[i].SA != engine.pointsBackup[i].SA || engine.points[i].SB != engine.pointsBackup[i].SB)
            return true;
    }
    return false;
}

} // namespace

const char* CalibrationReport::TargetName(int target)
{
    static const char* const names[kTargets] = {"top left", "top right", "bottom left", "bottom right"};
    return target >= 0 && target < kTargets ? names[target] : "";
}

std::vector<std::string> CalibrationReport::Update(ControllerCore& core)
{
    std::vector<std::string> lines;
    const bool shown = core.calibrationWindow().shown();
    const CalibrateInner& engine = core.engine().inner();
    if (shown && !open_) {
        open_ = true;
        target_ = -1;
        quarters_ = 0;
        lines.push_back("calibration starts: touch the four targets in turn, each one tenth of the screen in "
                        "from its corner, and hold the finger still on each until told to lift it");
    }
    if (open_) {
        const int32_t state = engine.state;
        const int target = state >= CalibrateInner::CapturingTL && state <= CalibrateInner::CapturingBR
                               ? state - CalibrateInner::CapturingTL
                               : -1;
        if (target != target_ && target >= 0) {
            if (target_ >= 0) lines.push_back(Prefix(target_) + "done, lift the finger");
            target_ = target;
            quarters_ = 0;
            lines.push_back(Prefix(target) + "touch the screen one tenth in from the " + Edges(target) +
                            " edges and hold still");
        }
        if (target >= 0) {
            const int percent = engine.points[target].progress * 100 / kSamplesPerTarget;
            const int quarters = percent / 25;
            if (quarters > quarters_ && quarters < 4) {
                quarters_ = quarters;
                lines.push_back(Prefix(target) + "hold \u2026 " + std::to_string(percent) + " %");
            }
        }
    }
    if (!shown && open_) {
        open_ = false;
        if (NewPointsTaken(engine)) {
            if (target_ >= 0) lines.push_back(Prefix(target_) + "done, lift the finger");
            lines.push_back("calibration done: the points are stored in " + qr7::fullPath(core.settingsFile().path()));
        } else if (core.engine().isPresent()) {
            lines.push_back("calibration ended without new points: the stored calibration stays in use");
        } else {
            lines.push_back("calibration ended without new points: no calibration is stored");
        }
        target_ = -1;
    }
    return lines;
}
