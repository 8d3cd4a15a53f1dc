#include "settingsfile/ConfigFrameCore.h"

#include <cmath>
#include <cstdio>

#include "settings/SettingsObject.h"

float ConfigFrameCore::EdgeGain(int32_t sensitivity) const
{
    // Each factor is rounded to float before the product, as the edge stages expect.
    const float power = std::ldexp(1.0f, edgeGainX_.Get());
    const float share = static_cast<float>(sensitivity) * 0.01f;
    const float gain = power * share;
    return gain;
}

void ConfigFrameCore::SetRate(int32_t n)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d", static_cast<int>(n));
    rate_ = text;
}

namespace {
// A slider read: the slider's value is the default, and whatever was read is clamped by it.
void readSlider(const SettingsObject& settings, const char* key, SliderValue& slider)
{
    long value = slider.Get();
    if (!settings.readLong(key, &value)) return;
    // Clamp in long first: a file value beyond 32 bits must not wrap into the range.
    if (value < slider.Min()) value = slider.Min();
    if (value > slider.Max()) value = slider.Max();
    slider.Set(static_cast<int32_t>(value));
}

void readChoice(const SettingsObject& settings, const char* key, ChoiceValue& choice)
{
    long value = choice.Get();
    if (!settings.readLong(key, &value)) return;
    if (value < 0 || value >= choice.Count()) return;  // not one of the choices: ignored
    choice.Set(static_cast<int32_t>(value));
}
} // namespace

void ConfigFrameCore::load(const SettingsObject& settings, SliderValue& threshold,
                           SliderValue& sensitivity)
{
    readSlider(settings, "EdgePreScale", edgePreScale_);
    readSlider(settings, "EdgeGain", sensitivity);
    readSlider(settings, "EdgeGainX", edgeGainX_);
    readSlider(settings, "EdgeThreshold", threshold);
    readSlider(settings, "CentrePreScale", centrePreScale_);
    readSlider(settings, "CentreGain", centreGain_);
    readSlider(settings, "CentreGainX", centreGainX_);
    readSlider(settings, "DampCentre", dampCentre_);
    readSlider(settings, "DampRadius", dampRadius_);
    readSlider(settings, "DampAngle", dampAngle_);
    readChoice(settings, "Pointer", pointer_);
    readChoice(settings, "Show", show_);
}

void ConfigFrameCore::save(SettingsObject& settings, int32_t threshold, int32_t sensitivity) const
{
    settings.writeLong("EdgePreScale", edgePreScale_.Get());
    settings.writeLong("EdgeGain", sensitivity);
    settings.writeLong("EdgeGainX", edgeGainX_.Get());
    settings.writeLong("EdgeThreshold", threshold);
    settings.writeLong("CentrePreScale", centrePreScale_.Get());
    settings.writeLong("CentreGain", centreGain_.Get());
    settings.writeLong("CentreGainX", centreGainX_.Get());
    settings.writeLong("DampCentre", dampCentre_.Get());
    settings.writeLong("DampRadius", dampRadius_.Get());
    settings.writeLong("DampAngle", dampAngle_.Get());
    settings.writeLong("Pointer", pointer_.Get());
    settings.writeLong("Show", show_.Get());
}
