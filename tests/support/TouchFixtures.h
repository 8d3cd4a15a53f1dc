// Touches as the peak detection hands them on, for tests of every stage after it: one at a
// position (both peaks valid, or both invalid), and none.
#pragma once
#include "processing/ImagePeak.h"

namespace qr7test {

inline ImagePeak2D touchAt(float x, float y, bool valid = true)
{
    ImagePeak2D t;
    t.x.position = x;
    t.y.position = y;
    t.x.valid = valid;
    t.y.valid = valid;
    return t;
}

// No finger: both peaks invalid, at the positions an absent peak carries.
inline ImagePeak2D noTouch() { return ImagePeak2D(); }

} // namespace qr7test
