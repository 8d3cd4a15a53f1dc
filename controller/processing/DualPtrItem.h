// Two pointers as one pair: the pair's centre, angle and half distance, which the pair smoother
// smooths separately so that a pinch or a rotation stays steady without lagging as a whole.
#pragma once
#include <cstdint>

#include "processing/PtrItem.h"

class DualPtrItem {
public:
    virtual ~DualPtrItem() = default;

    // Derives centre, angle and radius from a and b; leaves them alone unless both are valid, so
    // they keep the values of the last complete pair.
    void ToPolar();
    // Rebuilds a and b from centre, angle and radius (only for a complete pair).
    void FromPolar();
    // Takes the measured pair m (whose pair is valid) into this smoothed pair.
    void Smooth(const DualPtrItem& m);

    PtrItem a;
    PtrItem b;
    bool pairValid = false;
    float centreX = 0.0f;
    float centreY = 0.0f;
    float angle = 0.0f;   // radians, −π..π
    float radius = 0.0f;  // half the distance between a and b
    int32_t centreDamping = 90;  // percentages of the old value kept per frame
    int32_t radiusDamping = 75;
    int32_t angleDamping = 75;
};
