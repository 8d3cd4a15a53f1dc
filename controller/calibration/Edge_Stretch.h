// The edge stretch of finger 1: inside four margins near the edges of the screen area the
// distance of a touch from the margin line is multiplied by a gain, so that the screen's very
// edges, which the foil sees a little inside, can be reached.
#pragma once
#include <cstdint>

#include "processing/ImagePeak.h"

class SettingsObject;

class Edge_Stretch {
public:
    // Margin defaults: the float values 0.05 and 1 − 0.05 carried in double.
    static constexpr double kLowDefault = static_cast<double>(0.05f);
    static constexpr double kHighDefault = 1.0 - static_cast<double>(0.05f);
    static constexpr double kGainDefault = 1.5;

    // With the default margins and gains, disabled. The controller core creates the one object
    // of the process and hands it to the output hub and the settings page; tests create their own.
    Edge_Stretch() = default;
    virtual ~Edge_Stretch() = default;
    Edge_Stretch(const Edge_Stretch&) = default;
    Edge_Stretch& operator=(const Edge_Stretch&) = default;

    // Stretches the touch's screen position in place and clamps it to 0 … 1. The output hub
    // calls it for finger 1 only, and only while enabled.
    void apply(ImagePeak2D& touch) const;

    // "Edge_LowX", "Edge_HighX", "Edge_LowY", "Edge_HighY", "Edge_Scale" (one gain for all four
    // sides) and "Edge_Gain"; a missing key leaves its value.
    void load(const SettingsObject& settings);
    void save(SettingsObject& settings) const;

    // Back to the defaults (tests).
    void resetToDefaults() { *this = Edge_Stretch(); }

    double lowX = kLowDefault;
    double highX = kHighDefault;
    double lowY = kLowDefault;
    double highY = kHighDefault;
    double gainLeft = kGainDefault;
    double gainRight = kGainDefault;
    double gainTop = kGainDefault;
    double gainBottom = kGainDefault;
    int32_t enabled = 0;
};
