// The value of a slider control without the widget: an integer kept inside the slider's range.
// Widgets show and edit it; the processing, the settings and the calibration read it.
#pragma once
#include <cstdint>

class SliderValue {
public:
    // A range given upside down is put the right way round; the value is clamped into it.
    SliderValue(int32_t minValue, int32_t maxValue, int32_t value)
        : min_(minValue < maxValue ? minValue : maxValue),
          max_(minValue < maxValue ? maxValue : minValue)
    {
        Set(value);
    }
    virtual ~SliderValue() = default;

    int32_t Min() const { return min_; }
    int32_t Max() const { return max_; }
    int32_t Get() const { return value_; }

    // A value outside the range is brought into it, as the slider itself does.
    void Set(int32_t value) { value_ = value < min_ ? min_ : (value > max_ ? max_ : value); }

private:
    int32_t min_;
    int32_t max_;
    int32_t value_ = 0;
};
