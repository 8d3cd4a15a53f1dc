// The pair smoother: smooths two simultaneous pointers as a pair (centre, angle, half distance),
// each with its own percentage; a single pointer passes through unchanged.
#pragma once
#include <cstdint>
#include <memory>

#include "processing/DualPtrItem.h"
#include "processing/ImagePeak.h"

class SmartDampInner {
public:
    virtual ~SmartDampInner() = default;

    void Update(const ImagePeak2D* p1, const ImagePeak2D* p2);
    void Get(ImagePeak2D* out1, ImagePeak2D* out2) const;

    DualPtrItem measured;
    DualPtrItem smoothed;  // its three percentages are the settings
};

class SmartDamp {
public:
    SmartDamp();
    virtual ~SmartDamp();
    SmartDamp(const SmartDamp&) = delete;
    SmartDamp& operator=(const SmartDamp&) = delete;

    void Update(const ImagePeak2D* p1, const ImagePeak2D* p2) { inner_->Update(p1, p2); }
    // Rewrites both outputs' axes; their pointer ids are left as they were.
    void Get(ImagePeak2D* out1, ImagePeak2D* out2) const { inner_->Get(out1, out2); }

    void SetCentreDamping(int32_t percent) { inner_->smoothed.centreDamping = percent; }
    void SetRadiusDamping(int32_t percent) { inner_->smoothed.radiusDamping = percent; }
    void SetAngleDamping(int32_t percent) { inner_->smoothed.angleDamping = percent; }
    int32_t CentreDamping() const { return inner_->smoothed.centreDamping; }
    int32_t RadiusDamping() const { return inner_->smoothed.radiusDamping; }
    int32_t AngleDamping() const { return inner_->smoothed.angleDamping; }

    const SmartDampInner& inner() const { return *inner_; }

private:
    std::unique_ptr<SmartDampInner> inner_;
};
