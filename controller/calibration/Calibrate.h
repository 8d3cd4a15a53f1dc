// The four-target calibration engine: captures the targets from the stream of raw touches (one
// step per frame, with a steadiness test), builds the affine mapping from foil to screen from
// TL, TR and BL, maps every touch through it and stores the points in the settings file.
#pragma once
#include <array>
#include <cstdint>
#include <memory>

#include "calibration/Matrix.h"
#include "processing/ImagePeak.h"

class Global_Data;
class SettingsObject;
struct CalibrationShared;
struct CalibrationFlagsRecord;

// One target. SA/SB are where the foil saw it, SX/SY where the screen showed it.
struct CalibrationPoint {
    const char* keyPrefix = "";
    float SA = 0.0f;  // measured foil x: the average of the accepted samples
    float SB = 0.0f;  // measured foil y
    float SX = 0.0f;  // screen x of the target, fraction of the display width
    float SY = 0.0f;  // screen y of the target, fraction of the display height
    bool shown = false;
    int32_t progress = 0;  // accepted samples so far, for the progress ring
    bool press = false;    // "Press" is written at the target
};

// Movement test and running sums of the target being captured.
struct CalibrateArea {
    float dx = 0.0f, dy = 0.0f;          // distance of the latest touch from the reference
    float prevDx = 0.0f, prevDy = 0.0f;  // the same of the frame before
    bool steady = false;
    bool follow = false;
    int32_t count = 0;  // accepted samples, 0 … 400
    float sumX = 0.0f, sumY = 0.0f;

    // Count, sums and current distances (the previous distances and the flags stay).
    void clearSamples()
    {
        count = 0;
        sumX = sumY = 0.0f;
        dx = dy = 0.0f;
    }
};

struct CalibrateState {
    bool active = false;  // a capture runs; the window draws targets only then
};

class CalibrateInner {
public:
    enum Target : int { TL = 0, TR = 1, BL = 2, BR = 3 };
    static constexpr int kUnsteadyLimitDefault = 10;
    static constexpr int kMaxSamples = 400;
    static constexpr int kCompleteAbove = 90;  // a target completes at 91 samples

    // flags: the handshake with the edge stages; global: the output's suspension, the
    // calibrated flag and the start-up check of a completed capture.
    CalibrateInner(CalibrationFlagsRecord& flags, Global_Data& global);
    virtual ~CalibrateInner() = default;

    void step(const ImagePeak2D& touch);
    void mapPoint(const ImagePeak2D& source, ImagePeak2D& destination) const;
    void start();
    void stop();
    void reset();
    void buildMapping();
    void save(SettingsObject& settings) const;
    void load(const SettingsObject& settings);

    // The values of `state`: idle without a mapping, idle with one, capturing a target.
    enum StateValue : int32_t {
        Idle = 0,
        IdleCalibrated = 1,
        CapturingTL = 2,
        CapturingTR = 3,
        CapturingBL = 4,
        CapturingBR = 5,
    };

    int32_t state = Idle;  // a StateValue; a value set from outside is checked at each step
    bool startRequest = false;
    bool stopRequest = false;
    bool finished = false;
    float refX = 0.0f, refY = 0.0f;
    int32_t unsteadyCount = 0;
    int32_t unsteadyLimit = kUnsteadyLimitDefault;
    int32_t lastProgress = 0;
    float averages[4][2] = {};
    std::array<CalibrationPoint, 4> points;
    CalibrateArea area;
    CalibrateState captureState;
    Matrix3x3 mapping;
    Matrix3x3 backup;
    // The four points as they were when the running capture began; a capture that ends without
    // completing BR puts them back, so a later save never mixes new and old points.
    std::array<CalibrationPoint, 4> pointsBackup;
    bool captureCompleted = false;

private:
    int32_t sampleTest(float x, float y);
    void restartSampleTest(float x, float y);
    void showOnly(int target);
    void completeCapture();
    void restorePoints();

    CalibrationFlagsRecord& flags_;
    Global_Data& global_;
};

// The engine as the main panel, the frame step and the calibration window hold it.
class Calibrate {
public:
    Calibrate(CalibrationShared& shared, Global_Data& global);
    virtual ~Calibrate();
    Calibrate(const Calibrate&) = delete;
    Calibrate& operator=(const Calibrate&) = delete;

    // Runs the capture once with the frame's raw first touch (before any filtering).
    void step(const ImagePeak2D& touch);
    // destination := record copy of source, positions mapped to the screen (not clamped).
    // source and destination may be the same record.
    void mapPoint(const ImagePeak2D& source, ImagePeak2D& destination) const;
    // Requests a capture (states 0 and 1 only); it begins with the next step.
    void start();
    // Requests the end of a running capture (states 2…5 only); the mapping in force before it
    // began comes back with the next step.
    void stop();
    // Clears the target's samples and leaves a stop request pending.
    void reset();
    void setState(int32_t value);
    int32_t state() const;
    bool isIdle() const;
    // Raised whenever a capture has ended (completed or stopped): the settings file is due.
    bool isFinished() const;
    void clearFinished();
    // index 0 … 3 = TL, TR, BL, BR; throws std::out_of_range otherwise. The window writes the
    // target's screen position (SX, SY) through it.
    CalibrationPoint& point(int index);
    const CalibrationPoint& point(int index) const;
    const CalibrateState& captureState() const;
    const Matrix3x3& mapping() const;
    // A calibration counts as present when TL, TR and BL all have non-zero measured x and y.
    bool isPresent() const;

    // Settings hooks: the TL, TR and BL points under "Calib_Ref_TL_SA" … "Calib_Ref_BL_SY".
    void save(SettingsObject& settings) const;
    // Builds the mapping from what is loaded and sets state 1.
    void load(const SettingsObject& settings);

    CalibrateInner& inner() { return *inner_; }
    const CalibrateInner& inner() const { return *inner_; }

private:
    std::unique_ptr<CalibrateInner> inner_;
};
