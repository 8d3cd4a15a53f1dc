// Holds a resting finger's reported position still: from touch-down until the first movement
// beyond the boundary, and again once it has moved only by small steps for `delay` frames.
// Works on the final, calibrated 0..1 positions; the output hub owns one per output touch.
#pragma once
#include <cstdint>
#include <string>

#include "processing/ImagePeak.h"

class Global_Data;
class SettingsObject;

class JitterData {
public:
    // Stores the default boundary in the global data, which keeps the boundary in force.
    explicit JitterData(Global_Data& global);
    virtual ~JitterData() = default;

    // Rewrites touch.x.position and touch.y.position; returns the touch.
    ImagePeak2D& Filter(ImagePeak2D& touch);
    // 0 means the output hub bypasses the filter.
    int32_t Boundary() const { return boundary_; }
    int32_t Delay() const { return delay_; }

    // Reads "JitterBoundary" and "JitterDelay" (a missing key keeps the current value), then
    // stores the boundary in the global data.
    void Load(const SettingsObject& settings);
    // Takes the boundary from the global data, then writes both keys.
    void Save(SettingsObject& settings);

    void SetBoundary(int32_t boundary) { boundary_ = boundary; }
    void SetDelay(int32_t delay) { delay_ = delay; }

private:
    struct Position {
        int32_t x = 0;  // thousandths
        int32_t y = 0;
        float exactX = 0.0f;
        float exactY = 0.0f;
    };

    bool IsStill() const;

    Global_Data& global_;
    std::string boundaryKey_ = "JitterBoundary";
    std::string delayKey_ = "JitterDelay";
    Position current_;
    Position held_;
    int32_t counter_ = 0;
    int32_t boundary_ = 8;
    int32_t delay_ = 15;  // −1: never freeze by count
    bool holding_ = true;
    bool hasReference_ = false;
};
