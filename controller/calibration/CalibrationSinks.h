// Plugs the calibration engine and the calibration window's active area into the main panel's
// frame step (whose interfaces live in processing, which cannot depend on calibration).
#pragma once
#include "calibration/Calibrate.h"
#include "calibration/XCalibFrameCore.h"
#include "processing/FrameSinks.h"

class CalibrateFrameLink final : public FrameCalibration {
public:
    explicit CalibrateFrameLink(Calibrate& engine) : engine_(engine) {}
    void step(const ImagePeak2D& touch) override { engine_.step(touch); }
    void mapPoint(const ImagePeak2D& source, ImagePeak2D& destination) override
    {
        engine_.mapPoint(source, destination);
    }
    bool isFinished() const override { return engine_.isFinished(); }
    void clearFinished() override { engine_.clearFinished(); }

private:
    Calibrate& engine_;
};

class XCalibAreaLink final : public ActiveAreaSource {
public:
    explicit XCalibAreaLink(const XCalibFrameCore& window) : window_(window) {}
    float AreaLeft() const override { return window_.AreaLeft(); }
    float AreaRight() const override { return window_.AreaRight(); }
    float AreaTop() const override { return window_.AreaTop(); }
    float AreaBottom() const override { return window_.AreaBottom(); }

private:
    const XCalibFrameCore& window_;
};
