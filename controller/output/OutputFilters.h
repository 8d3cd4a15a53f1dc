// What the output hub needs from the jitter filters and the edge stretch. The hub takes them
// through these interfaces so that this library does not depend on the processing and
// calibration libraries that own the real classes (calibration links output for Global_Data);
// whoever builds the hub binds the real objects with the adapters below.
#pragma once
#include <cstdint>

#include "processing/ImagePeak.h"

// A per-finger jitter filter.
class OutputJitter {
public:
    virtual ~OutputJitter() = default;
    // 0 switches both of the hub's filters off.
    virtual int32_t Boundary() const = 0;
    // Rewrites the touch's x and y positions.
    virtual void Filter(ImagePeak2D& touch) = 0;
};

// The edge stretch of finger 1.
class OutputEdgeStretch {
public:
    virtual ~OutputEdgeStretch() = default;
    virtual bool enabled() const = 0;
    // Stretches the touch's position in place.
    virtual void apply(ImagePeak2D& touch) = 0;
};

// Binds any filter offering Boundary() and Filter(touch) (returning the filtered touch).
template <class Jitter>
class JitterBinding final : public OutputJitter {
public:
    explicit JitterBinding(Jitter& jitter) : jitter_(jitter) {}
    int32_t Boundary() const override { return static_cast<int32_t>(jitter_.Boundary()); }
    void Filter(ImagePeak2D& touch) override { touch = jitter_.Filter(touch); }

private:
    Jitter& jitter_;
};

// Binds any edge stretch through two callables: isEnabled() → bool and apply(ImagePeak2D&).
template <class IsEnabled, class Apply>
class EdgeStretchBinding final : public OutputEdgeStretch {
public:
    EdgeStretchBinding(IsEnabled isEnabled, Apply apply) : isEnabled_(isEnabled), apply_(apply) {}
    bool enabled() const override { return isEnabled_(); }
    void apply(ImagePeak2D& touch) override { apply_(touch); }

private:
    IsEnabled isEnabled_;
    Apply apply_;
};

template <class IsEnabled, class Apply>
EdgeStretchBinding<IsEnabled, Apply> bindEdgeStretch(IsEnabled isEnabled, Apply apply)
{
    return EdgeStretchBinding<IsEnabled, Apply>(isEnabled, apply);
}
