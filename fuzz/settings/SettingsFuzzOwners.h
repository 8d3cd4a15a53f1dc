// Every owner of the settings file at its defaults, and the checks both settings fuzz targets
// make: values stay in their owners' ranges whatever the text says.
#pragma once
#include <cstdlib>
#include <string>

#include "calibration/Calibrate.h"
#include "calibration/Edge_Stretch.h"
#include "calibration/XCalibFrameCore.h"
#include "output/Global_Data.h"
#include "processing/CalibrationShared.h"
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

// With a mode word and an edge stretch of their own, at their defaults too.
struct Owners {
    Owners()
    {
        owners = bindSettingsOwners(config, panel, processing, calibration, window, stretch,
                                    jitter1, jitter2, global);
    }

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
        check((global.mode() & ~0x05B) == (1 & ~0x05B));
    }

    // Every value the owners hold, as a save into an empty text writes them.
    std::string values(SettingsFile& file)
    {
        SettingsObject all(SettingsObject::fromBytes, std::string());
        file.saveInto(all, true);
        return all.bytes();
    }

    Global_Data global;
    Edge_Stretch stretch;
    CalibrationShared shared;
    ConfigFrameCore config;
    DualPageValues panel;
    DualPageCore processing{shared};
    Calibrate calibration{shared, global};
    XCalibFrameCore window{shared, global};
    JitterData jitter1{global};
    JitterData jitter2{global};
    SettingsOwners owners;
};

} // namespace settingsfuzz
