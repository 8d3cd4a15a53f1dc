// The configuration dialog without its widgets: the scan and smoothing tuning values, each a
// slider or choice model with the dialog's range and initial value, the readers the rest of the
// program uses, the rate read-out, and the settings hooks. The dialog is never shown; its values
// change only through the settings file. GUI thread only.
#pragma once
#include <cstdint>
#include <string>

#include "processing/SliderValue.h"

class SettingsObject;

// A radio box's selection: an index into a fixed number of choices. A selection outside the
// choices is ignored and the box keeps the one it has.
class ChoiceValue {
public:
    ChoiceValue(int32_t count, int32_t selection) : count_(count) { Set(selection); }
    virtual ~ChoiceValue() = default;

    int32_t Count() const { return count_; }
    int32_t Get() const { return selection_; }
    // False (and nothing changes) when `selection` is not one of the choices.
    bool Set(int32_t selection)
    {
        if (selection < 0 || selection >= count_) return false;
        selection_ = selection;
        return true;
    }

private:
    int32_t count_;
    int32_t selection_ = 0;
};

class ConfigFrameCore {
public:
    ConfigFrameCore() = default;
    virtual ~ConfigFrameCore() = default;
    ConfigFrameCore(const ConfigFrameCore&) = delete;
    ConfigFrameCore& operator=(const ConfigFrameCore&) = delete;

    // --- Readers ---------------------------------------------------------------------------
    // Scan setting 0 sent to the board, and the echo the edge profiles are checked against.
    int32_t EdgePreScale() const { return edgePreScale_.Get(); }
    // Scan setting 1: rows, columns and probes.
    int32_t CentrePreScale() const { return centrePreScale_.Get(); }
    // 2^EdgeGainX × (sensitivity × 0.01), in single precision.
    float EdgeGain(int32_t sensitivity) const;
    int32_t DampCentre() const { return dampCentre_.Get(); }
    int32_t DampRadius() const { return dampRadius_.Get(); }
    int32_t DampAngle() const { return dampAngle_.Get(); }
    int32_t ShowSelection() const { return show_.Get(); }
    int32_t PointerSelection() const { return pointer_.Get(); }

    // The rate read-out shows n formatted with "%d".
    void SetRate(int32_t n);
    const std::string& RateText() const { return rate_; }

    // --- The controls themselves (the widgets show and edit these) --------------------------
    SliderValue& EdgePreScaleSlider() { return edgePreScale_; }
    SliderValue& EdgeGainSlider() { return edgeGain_; }  // read by nothing
    SliderValue& EdgeGainXSlider() { return edgeGainX_; }
    SliderValue& EdgeThresholdSlider() { return edgeThreshold_; }  // read by nothing
    SliderValue& CentrePreScaleSlider() { return centrePreScale_; }
    SliderValue& CentreGainSlider() { return centreGain_; }
    SliderValue& CentreGainXSlider() { return centreGainX_; }
    SliderValue& DampCentreSlider() { return dampCentre_; }
    SliderValue& DampRadiusSlider() { return dampRadius_; }
    SliderValue& DampAngleSlider() { return dampAngle_; }
    ChoiceValue& PointerChoice() { return pointer_; }  // "Pre  Calib", "Post Calib"
    ChoiceValue& ShowChoice() { return show_; }        // "Scan Row", "Scan Col", "Phase 2"
    const SliderValue& EdgePreScaleSlider() const { return edgePreScale_; }
    const SliderValue& CentrePreScaleSlider() const { return centrePreScale_; }
    const SliderValue& EdgeGainXSlider() const { return edgeGainX_; }
    const SliderValue& CentreGainSlider() const { return centreGain_; }
    const SliderValue& CentreGainXSlider() const { return centreGainX_; }

    // --- Settings hooks ----------------------------------------------------------------------
    // Reads the twelve keys "EdgePreScale", "EdgeGain", "EdgeGainX", "EdgeThreshold",
    // "CentrePreScale", "CentreGain", "CentreGainX", "DampCentre", "DampRadius", "DampAngle",
    // "Pointer", "Show", each with the control's current value as the default. "EdgeGain" goes
    // to the main panel's Sensitivity slider and "EdgeThreshold" to its Threshold slider. Sliders
    // bring a value into their range; an out-of-range choice is ignored.
    void load(const SettingsObject& settings, SliderValue& threshold, SliderValue& sensitivity);
    // Writes the same twelve keys in the same order; "EdgeGain" := sensitivity,
    // "EdgeThreshold" := threshold.
    void save(SettingsObject& settings, int32_t threshold, int32_t sensitivity) const;

private:
    SliderValue edgePreScale_{0, 15, 2};
    SliderValue edgeGain_{1, 100, 50};
    SliderValue edgeGainX_{0, 30, 15};
    SliderValue edgeThreshold_{1, 100, 20};
    SliderValue centrePreScale_{0, 15, 1};
    SliderValue centreGain_{1, 100, 50};
    SliderValue centreGainX_{0, 30, 15};
    SliderValue dampCentre_{0, 99, 80};
    SliderValue dampRadius_{0, 99, 75};
    SliderValue dampAngle_{0, 99, 75};
    ChoiceValue pointer_{2, 0};
    ChoiceValue show_{3, 0};
    std::string rate_ = "####";
};
