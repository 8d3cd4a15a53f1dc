// The values of the GUI thread through which the edge stages and the calibration engine
// cooperate: the calibration flags and the automatic sensitivity measurement. The controller core
// creates the one CalibrationShared of the process and hands it to the edge stages (through the
// main panel's processing side), the calibration engine, the calibration window's model and the
// message window; tests create their own.
#pragma once
#include <cstdint>

// The values of CalibrationHandshake: the calibration engine waits for the edge stages'
// statistics of the current target, the edge stages have them ready, or no capture runs.
enum CalibrationHandshakeValue : int32_t {
    HandshakeWaiting = 1,
    HandshakeReady = 2,
    HandshakeIdle = 4,
};

struct CalibrationFlagsRecord {
    bool CalibrationRunning = false;     // collect calibration statistics
    int32_t CalibrationPointIndex = 0;   // target the statistics belong to (TL 0 … BR 3)
    int32_t CalibrationHandshake = HandshakeIdle;  // a CalibrationHandshakeValue
    bool CalibrationPointReset = false;  // restart the current target's statistics
    bool CalibrationRestart = false;     // restart the statistics at the first target
};


struct SensitivityMeasureRecord {
    float noiseSamples[1000] = {};
    int32_t noiseCount = 0;              // 0 … 1001; never reset while the program runs
    float noiseMean = 0.0f;
    bool xLineMarker = false;
    float xSamples[100] = {};
    float ySamples[100] = {};
    int32_t xCount = 0;                  // 0 … 101
    int32_t yCount = 0;
    bool xCollecting = true;
    bool yCollecting = true;
    bool xDone = false;
    bool yDone = false;
    float xMean = 0.0f;
    float yMean = 0.0f;
    int32_t step = 0;                    // target being measured, 0 … 3
    float stepMeans[4][2] = {};          // (X mean, Y mean) per target
};

struct CalibrationShared {
    CalibrationFlagsRecord flags;
    SensitivityMeasureRecord measure;
};
