// The damper of one output slot: reports a pointer only once it has been present, with the same
// pointer id and without a jump, in the three newest frames, at the mean of those three.
#pragma once
#include <cstdint>

#include "processing/ImagePeak.h"

class Damp {
public:
    virtual ~Damp() = default;

    void Store(const ImagePeak2D* state);
    // Leaves out empty (both axes at their defaults) unless the three newest states agree.
    void Get(ImagePeak2D* out) const;

    int32_t newest() const { return newest_; }
    // The state stored last.
    const ImagePeak2D& Newest() const { return history_[newest_]; }
    // Trades histories with another damper (the pointer moved to that damper's slot).
    void Exchange(Damp& other);

private:
    ImagePeak2D history_[8];
    int32_t newest_ = 0;
};
