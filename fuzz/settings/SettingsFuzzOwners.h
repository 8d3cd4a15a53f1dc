// Every owner of the settings file at its defaults, and the checks both settings fuzz targets
// make: values stay in their owners' ranges whatever the text says.
#pragma once
#include <string>

#include "FuzzCheck.h"

#include "calibration/Calibrate.h"
#include "calibration/Edge_Stretch.h"
#include "calibration/XCalibFrameCore.h"
#include "global/Global_Data.h"
#include "processing/CalibrationShared.h"
#include "processing/DualPageCore.h"
#include "output/JitterData.h"
#include "settingsfile/ConfigFrameCore.h"
#include "settingsfile/SettingsFile.h"
#include "settings/SettingsObject.h"

namespace settingsfuzz {

// The processing side is big to build (its sample lines) and holds one persistent value, so
// every owner set shares one, put back to what a new one holds.
inline DualPageCore& sharedProcessing()
{
    static CalibrationShared calibration;
    static DualPageCore processing(calibration);
    return processing;
}

// Opening "myTouchMemory" for every input would slow the run down: every owner set shares one
// global data too, put back to its defaults (the sets of one input never live at once apart
// from the text fuzzer's two, which shared it before as well).
inline Global_Data& sharedGlobal()
{
    static Global_Data global;
    return global;
}

// With an edge stretch of their own, at its defaults.
struct Owners {
    Owners() : global(sharedGlobal()), processing(sharedProcessing())
    {
        global.resetForTest();
        static const bool freshJitterOff = [] {
            CalibrationShared records;
            return DualPageCore(records).DisableSecondTouchJitter();
        }();
        processing.SetDisableSecondTouchJitter(freshJitterOff);
        owners = bindSettingsOwners(config, panel, processing, calibration, window, stretch,
                                    jitter1, jitter2, global);
    }
    Owners(const Owners&) = delete;
    Owners& operator=(const Owners&) = delete;

    void checkRanges(qr7fuzz::Verdict& verdict)
    {
        verdict.require(panel.threshold.Get() >= 1 && panel.threshold.Get() <= 40, "threshold in 1..40");
        verdict.require(panel.sensitivity.Get() >= 2 && panel.sensitivity.Get() <= 50, "sensitivity in 2..50");
        verdict.require(config.EdgePreScale() >= 0 && config.EdgePreScale() <= 15, "edge pre-scale in 0..15");
        verdict.require(config.PointerSelection() >= 0 && config.PointerSelection() <= 1, "pointer selection 0 or 1");
        verdict.require(config.ShowSelection() >= 0 && config.ShowSelection() <= 2, "show selection in 0..2");
        for (int i = 0; i < 3; ++i) {
            const CalibrationPoint& p = calibration.point(i);
            verdict.require(p.SA >= 0.0f && p.SA <= 1.0f && p.SB >= 0.0f && p.SB <= 1.0f,
                            "calibration foil points in 0..1");
            verdict.require(p.SX >= 0.0f && p.SX <= 1.0f && p.SY >= 0.0f && p.SY <= 1.0f,
                            "calibration screen points in 0..1");
        }
        verdict.require((global.mode() & ~0x05B) == (1 & ~0x05B), "only the five bits the file carries move");
    }

    Global_Data& global;
    Edge_Stretch stretch;
    CalibrationShared shared;
    ConfigFrameCore config;
    DualPageValues panel;
    DualPageCore& processing;
    Calibrate calibration{shared, global};
    XCalibFrameCore window{shared, global};
    JitterData jitter1{global};
    JitterData jitter2{global};
    SettingsOwners owners;
};

} // namespace settingsfuzz
