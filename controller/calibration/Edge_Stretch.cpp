#include "calibration/Edge_Stretch.h"

#include <cfloat>

#include "settings/SettingsObject.h"

namespace {
// NaN ends at 0: the output converts these positions to integers.
float clampUnit(float v)
{
    if (!(v >= 0.0f)) return 0.0f;
    if (v > 1.0f) return 1.0f;
    return v;
}

// Values from the file are used as they are, but one beyond the float range saturates instead
// of overflowing the conversion.
float toFloat(double v)
{
    if (v > FLT_MAX) return FLT_MAX;
    if (v < -FLT_MAX) return -FLT_MAX;
    return static_cast<float>(v);
}

// One axis: below `low` the distance from the line grows by `gainLow`, above `high` by
// `gainHigh`. The position is single precision; the margins and gains stay double, and each
// intermediate result (distance, grown distance, new position) is rounded to single precision.
float stretch(float v, double low, double high, double gainLow, double gainHigh)
{
    if (v < low) {
        const float dist = toFloat(low - v);
        const float grown = toFloat(dist * gainLow);
        v = toFloat(low - grown);
    } else if (v > high) {
        const float dist = toFloat(v - high);
        const float grown = toFloat(dist * gainHigh);
        v = toFloat(high + grown);
    }
    return clampUnit(v);
}
} // namespace

void Edge_Stretch::apply(ImagePeak2D& touch) const
{
    touch.x.position = stretch(touch.x.position, lowX, highX, gainLeft, gainRight);
    touch.y.position = stretch(touch.y.position, lowY, highY, gainTop, gainBottom);
}

void Edge_Stretch::load(const SettingsObject& settings)
{
    settings.readDouble("Edge_LowX", &lowX);
    settings.readDouble("Edge_HighX", &highX);
    settings.readDouble("Edge_LowY", &lowY);
    settings.readDouble("Edge_HighY", &highY);
    settings.readDouble("Edge_Scale", &gainLeft);
    int v = enabled;
    if (settings.readInt("Edge_Gain", &v)) enabled = v;
    gainRight = gainLeft;
    gainTop = gainLeft;
    gainBottom = gainLeft;
}

void Edge_Stretch::save(SettingsObject& settings) const
{
    settings.writeDouble("Edge_LowX", lowX);
    settings.writeDouble("Edge_HighX", highX);
    settings.writeDouble("Edge_LowY", lowY);
    settings.writeDouble("Edge_HighY", highY);
    settings.writeDouble("Edge_Scale", gainLeft);
    settings.writeLong("Edge_Gain", enabled);
}
