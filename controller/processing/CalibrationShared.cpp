/*
 * Both functions return one process-wide record, built on the first call and shared afterwards.
 */
#include "processing/CalibrationShared.h"

CalibrationFlagsRecord& CalibrationFlags()
{
    static CalibrationFlagsRecord record;
    return record;
}

SensitivityMeasureRecord& SensitivityMeasure()
{
    static SensitivityMeasureRecord record;
    return record;
}
