// What the main panel's frame step reaches outside the processing: the calibration engine, the
// settings file, the calibration window's active area, the output hub and the two scan image
// views. Small interfaces, so that the processing builds and runs before (and without) them;
// the front end wires the real objects in. Every sink is optional.
#pragma once
#include <cstdint>

#include "processing/ImagePeak.h"

class LinearData;

// The calibration engine as the frame step drives it.
class FrameCalibration {
public:
    virtual ~FrameCalibration() = default;
    // Runs the capture once with the frame's raw first touch.
    virtual void step(const ImagePeak2D& touch) = 0;
    // destination := record copy of source with its positions mapped to the screen.
    virtual void mapPoint(const ImagePeak2D& source, ImagePeak2D& destination) = 0;
    virtual bool isFinished() const = 0;
    virtual void clearFinished() = 0;
};

// Writes the whole settings file (after a capture ends).
class SettingsSaver {
public:
    virtual ~SettingsSaver() = default;
    virtual void SaveSettings() = 0;
};

// The active screen area of the calibration window, 0..1 (slider values / 100), read per frame.
class ActiveAreaSource {
public:
    virtual ~ActiveAreaSource() = default;
    virtual float AreaLeft() const = 0;
    virtual float AreaRight() const = 0;
    virtual float AreaTop() const = 0;
    virtual float AreaBottom() const = 0;
};

// The output hub: takes the frame's two screen-mapped touches.
class TouchOutput {
public:
    virtual ~TouchOutput() = default;
    virtual void output(const ImagePeak2D& touch1, const ImagePeak2D& touch2, float left, float right,
                        float top, float bottom, bool disableSecondTouchJitter) = 0;
};

// The two scan image views. View 1 shows the Y profile as one row, view 2 the X profile as one
// column.
class ScanViewFeed {
public:
    enum Axis : int32_t { X = 1, Y = 2 };
    virtual ~ScanViewFeed() = default;
    // A new edge profile length: X sets view 1's columns, Y sets view 2's rows.
    virtual void ProfileLength(Axis axis, int32_t length) = 0;
    // A processed edge profile: X goes to view 2's column 0, Y to view 1's row 0. The markers are
    // the axis' first and second peak, carried in the y part (X) or x part (Y), ids 0 and 1.
    virtual void Profile(Axis axis, const LinearData& work, const ImagePeak2D& marker0,
                         const ImagePeak2D& marker1) = 0;
    // The panel's 10 ms tick: repaint a view that changed since its last repaint.
    virtual void RefreshIfChanged() = 0;
};

struct FrameSinks {
    FrameCalibration* calibration = nullptr;  // none: positions pass unmapped
    SettingsSaver* settings = nullptr;
    ActiveAreaSource* activeArea = nullptr;   // none: the whole screen
    TouchOutput* output = nullptr;
    ScanViewFeed* views = nullptr;
};
