// Every owner of the settings file at its defaults, and the checks both settings fuzz targets
// make: values stay in their owners' ranges whatever the text says.
#pragma once
#include <cstdlib>
#include <string>

#include "calibration/Calibrate.h"
#include "calibration/Edge_Stretch.h"
#include "calibration/XCalibFrameCore.h"
#include "output/Global_Data.h"
#include "processing/DualPageCore.h"
#include "processing/JitterData.h"
#include "settings/ConfigFrameCore.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsObject.h"

namespace settingsfuzz {

inline void check(bool ok)
{
    if (!ok) std::abort();
}

// The processing side is big to build (its sample lines) and holds one persistent value, so
// every owner set shares one, put back to what a new one holds.
inline DualPageCore& sharedProcessing()
{
    static DualPageCore processing;
    return processing;
}

// The process-wide owners (mode word, edge stretch) are put back to their defaults too.
struct Owners {
    Owners() : processing(sharedProcessing())
    {
        static const bool freshJitterOff = DualPageCore().DisableSecondTouchJitter();
        processing.SetDisableSecondTouchJitter(freshJitterOff);
        Global_Data::instance().resetForTest();
        Edge_Stretch::instance().resetToDefaults();
        owners = bindSettingsOwners(config, panel, processing, calibration, window,
                                    Edge_Stretch::instance(), jitter1, jitter2,
                                    Global_Data::instance());
    }
    Owners(const Owners&) = delete;
    Owners& operator=(const Owners&) = delete;

    void checkRanges()
    {
        check(panel.threshold.Get() >= 1 && panel.threshold.Get() <= 40);
        check(panel.sensitivity.Get() >= 2 && panel.sensitivity.Get() <= 50);
        check(config.EdgePreScale() >= 0 && config.EdgePreScale() <= 15);
        check(config.PointerSelection() >= 0 && config.PointerSelection() <= 1);
        check(config.ShowSelection() >= 0 && config.ShowSelection() <= 2);
        for (int i = 0; i < 3; ++i) {
            const CalibrationPoint& p = calibration.point(i);
            check(p.SA >= 0.0f && p.SA <= 1.0f && p.SB >= 0.0f && p.SB <= 1.0f);
            check(p.SX >= 0.0f && p.SX <= 1.0f && p.SY >= 0.0f && p.SY <= 1.0f);
        }
        // Only the five bits the file carries move.
        check((Global_Data::instance().mode() & ~0x05B) == (1 & ~0x05B));
    }

    ConfigFrameCore config;
    DualPageValues panel;
    DualPageCore& processing;
    Calibrate calibration;
    XCalibFrameCore window;
    JitterData jitter1;
    JitterData jitter2;
    SettingsOwners owners;
};

} // namespace settingsfuzz
