#include "output/JitterData.h"

#include "global/Global_Data.h"
#include "settings/SettingsObject.h"

namespace {
int32_t Thousandths(float p)
{
    const float scaled = p * 1000.0f;
    return static_cast<int32_t>(scaled);
}

bool WithinBoundary(int32_t current, int32_t held, int32_t boundary)
{
    return current == held || (held - boundary <= current && current <= held + boundary);
}
}  // namespace

JitterData::JitterData(Global_Data& global) : global_(global)
{
    global_.setJitterBoundary(boundary_);
}

bool JitterData::IsStill() const
{
    return WithinBoundary(current_.x, held_.x, boundary_) && WithinBoundary(current_.y, held_.y, boundary_);
}

ImagePeak2D& JitterData::Filter(ImagePeak2D& touch)
{
    current_.exactX = touch.x.position;
    current_.exactY = touch.y.position;
    current_.x = Thousandths(current_.exactX);
    current_.y = Thousandths(current_.exactY);

    if (touch.present()) {
        if (!hasReference_) {
            held_ = current_;
            hasReference_ = true;
        }
        if (!IsStill()) {
            holding_ = false;
            counter_ = 0;
            held_ = current_;
        } else if (holding_) {
            current_ = held_;
        } else if (delay_ != -1) {
            counter_ = counter_ + 1;
            if (counter_ < delay_)
                held_ = current_;  // follow the finger
            else
                current_ = held_;  // freeze at the last followed position
        }
    } else if (hasReference_) {
        counter_ = 0;
        holding_ = true;
        hasReference_ = false;
        held_ = current_;
    }

    touch.x.position = current_.exactX;
    touch.y.position = current_.exactY;
    return touch;
}

void JitterData::Load(const SettingsObject& settings)
{
    int value = boundary_;
    if (settings.readInt(boundaryKey_, &value)) boundary_ = value;
    value = delay_;
    if (settings.readInt(delayKey_, &value)) delay_ = value;
    global_.setJitterBoundary(boundary_);
}

void JitterData::Save(SettingsObject& settings)
{
    boundary_ = global_.jitterBoundary();
    settings.writeLong(boundaryKey_, boundary_);
    settings.writeLong(delayKey_, delay_);
}
