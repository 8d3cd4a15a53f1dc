// What the output hub needs from the jitter filters and the edge stretch. The hub takes them
// through these interfaces, so tests can hand it stand-ins; OutputBindings.h binds the real
// JitterData and Edge_Stretch.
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
