// The calibration window without its widgets: the four area sliders with their limits, the
// area constraint, where the targets go and how big they are drawn, and the open, "Reset",
// "Cancel", double-click and timer rules. The GUI window draws what paint() returns; the headless
// front end calls the same operations (paint included: it is what tells the engine where the
// targets are) to calibrate without a window.
#pragma once
#include <cstdint>

#include "processing/SliderValue.h"

class Calibrate;
class Global_Data;
struct CalibrationShared;
class SettingsObject;

struct XCalibRect {
    int32_t x = 0, y = 0, w = 0, h = 0;
};

// One target as paint() decided to draw it.
struct XCalibTargetDraw {
    int32_t a = 0, b = 0;          // centre, pixels
    bool drawRings = false;        // the two black rings and the green cross
    bool drawProgress = false;     // green disc and red progress ring (controls hidden)
    int32_t discRadius = 0;
    int32_t ringLines = 0;         // red lines at 0°, 1°, … ringLines − 1° (360 is a full ring)
    bool drawWarning = false;      // "../Images/CalibrationWarningMsg.png" at (warningX, warningY)
    int32_t warningX = 0, warningY = 0;
    bool drawPress = false;        // "Press" centred on (a, b)
};

struct XCalibPaint {
    int32_t areaLeft = 0, areaTop = 0, areaRight = 0, areaBottom = 0;  // the black rectangle
    bool targets = false;  // false: only the rectangle is drawn
    XCalibTargetDraw target[4];  // TL, TR, BL, BR
    int32_t R = 0, half = 0, arm = 0;  // ring radius, inner ring radius, cross arm
};

class XCalibFrameCore {
public:
    // Control identifiers of the window.
    enum Id : int {
        TopSlider = 0, LeftSlider = 1, RightSlider = 2, BottomSlider = 3,
        ResetButton = 4, CancelButton = 5,
        TopPlus = 6, LeftPlus = 7, RightPlus = 8, BottomPlus = 9,
        TopMinus = 10, LeftMinus = 11, RightMinus = 12, BottomMinus = 13,
        TimerId = 5999,
    };
    enum Side : int { Top = 0, Left = 1, Right = 2, Bottom = 3 };
    static constexpr int32_t kShownIntervalMs = 100;
    static constexpr int32_t kHiddenIntervalMs = 1000;

    // Creating the window restarts the edge stages' calibration statistics. shared: those
    // statistics; global: the output's suspension, which "Cancel" lifts.
    XCalibFrameCore(CalibrationShared& shared, Global_Data& global);
    virtual ~XCalibFrameCore() = default;

    void link(Calibrate* engine) { engine_ = engine; }
    Calibrate* engine() const { return engine_; }

    SliderValue& slider(Side side) { return sliders_[side]; }
    const SliderValue& slider(Side side) const { return sliders_[side]; }
    int32_t widthLimit() const { return widthLimit_; }
    int32_t heightLimit() const { return heightLimit_; }
    void setLimits(int32_t width, int32_t height)
    {
        widthLimit_ = width;
        heightLimit_ = height;
    }
    bool movedUp(Side side) const { return movedUp_[side]; }
    int32_t saved(Side side) const { return saved_[side]; }

    // The active area the output stage reads every frame (slider / 100).
    float AreaLeft() const { return sliders_[Left].Get() / 100.0f; }
    float AreaRight() const { return sliders_[Right].Get() / 100.0f; }
    float AreaTop() const { return sliders_[Top].Get() / 100.0f; }
    float AreaBottom() const { return sliders_[Bottom].Get() / 100.0f; }

    bool shown() const { return shown_; }
    // The sliders and the eight ± buttons are hidden ("Reset" and "Cancel" stay).
    bool controlsHidden() const { return controlsHidden_; }
    int32_t displayWidth() const { return displayW_; }
    int32_t displayHeight() const { return displayH_; }

    // "Calibrate": with an engine, covers the display and requests a capture. False without one.
    bool open(int32_t displayWidth, int32_t displayHeight);
    // A slider was dragged (the widget has already stored the new value).
    void sliderChanged();
    // Buttons 6 … 13.
    void stepButton(int id);
    void resetPressed();
    void cancelPressed();
    void doubleClick();
    // Timer 5999; returns the interval to restart it with.
    int32_t timerTick();
    // Works out one repaint for a display of W × H pixels; may move sliders (area constraint),
    // hide the controls and record the targets' screen positions in the engine.
    XCalibPaint paint(int32_t W, int32_t H);

    // Grid layout of control `id` in a client area of cw × ch pixels.
    static XCalibRect layout(int id, int32_t cw, int32_t ch);

    // Settings hooks: "TopSlider", "BottomSlider", "LeftSlider", "RightSlider", "WidthLimit",
    // "HeightLimit". A save into a file that did not exist writes the defaults 0, 100, 0, 100,
    // 10, 10 whatever the window holds.
    void load(const SettingsObject& settings);
    void save(SettingsObject& settings, bool fileExisted);

private:
    void hide();
    void constrain(Side low, Side high, int32_t limit);
    void drawTarget(XCalibTargetDraw& out, int index, int32_t a, int32_t b, int32_t w, int32_t h,
                    int32_t W, int32_t H);

    CalibrationShared& shared_;
    Global_Data& global_;
    Calibrate* engine_ = nullptr;
    SliderValue sliders_[4] = {SliderValue(0, 100, 0), SliderValue(0, 100, 0),
                               SliderValue(0, 100, 100), SliderValue(0, 100, 100)};
    int32_t widthLimit_ = 20;
    int32_t heightLimit_ = 20;
    int32_t saved_[4] = {0, 0, 100, 100};
    bool movedUp_[4] = {false, false, false, false};
    int32_t rect_[4] = {0, 0, 0, 0};  // left, top, right, bottom of the last paint
    int32_t R_ = 0, half_ = 0, arm_ = 0;
    float discScale_ = 0.0f;
    bool controlsHidden_ = false;
    bool shown_ = false;
    int32_t displayW_ = 0, displayH_ = 0;
};
