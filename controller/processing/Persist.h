// The tracker: keeps up to two tracked pointers, matches each frame's touches to them by
// distance and gives each pointer an id (0 or 1) that stays with it while it lives.
#pragma once
#include "processing/ImagePeak.h"

class Persist {
public:
    Persist();
    virtual ~Persist() = default;
    Persist(const Persist&) = delete;
    Persist& operator=(const Persist&) = delete;

    void Track(const ImagePeak2D* t1, const ImagePeak2D* t2);
    // out1 := the first active pointer, out2 := the second; an output without a pointer is
    // cleared. Either output may be absent.
    void Output(ImagePeak2D* out1, ImagePeak2D* out2) const;

    int ActiveCount() const;

    // The weight of the old position when a pointer is blended with a new measurement (0.5 as
    // every record starts). A hook for tests that show what a heavier smoothing costs; the
    // controller never changes it.
    void SetBlendWeight(float weight);

private:
    static constexpr int kSlots = 4;

    // Moves a free record into the first empty active slot; null when none is free.
    ImagePeak2D* Acquire();
    void Release(ImagePeak2D* record);
    ImagePeak2D* ActiveAt(int k) const;
    static void TakeKeepingIdentity(ImagePeak2D* record, const ImagePeak2D* touch);

    ImagePeak2D pool_[kSlots];
    ImagePeak2D* free_[kSlots];
    ImagePeak2D* active_[kSlots];
};
