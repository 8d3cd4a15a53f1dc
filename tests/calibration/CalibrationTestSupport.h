// Synthetic touches for the calibration tests: a foil mounted slanted and shifted in front of
// the screen, a finger that trembles slightly as real fingers do (a perfectly still synthetic
// finger would never register as steady), and a stand-in for the edge stages' handshake.
#pragma once
#include "calibration/Calibrate.h"
#include "global/Global_Data.h"
#include "processing/CalibrationShared.h"
#include "processing/ImagePeak.h"

#include "TouchFixtures.h"

namespace calibtest {

struct Mounting {
    // foil = [a b; c d]·screen + (e, f)
    float a, b, c, d, e, f;
    void toFoil(float sx, float sy, float& fx, float& fy) const
    {
        fx = a * sx + b * sy + e;
        fy = c * sx + d * sy + f;
    }
};

// A foil a little smaller than the screen, sheared and shifted.
constexpr Mounting kSlanted{0.82f, 0.07f, -0.05f, 0.88f, 0.06f, 0.08f};

using qr7test::noTouch;
using qr7test::touchAt;

// Tremble of ±0.0015 foil units, alternating per frame.
inline float tremble(int frame)
{
    return (frame % 2 == 0) ? 0.0015f : -0.0015f;
}

// The edge stages report their statistics done as soon as the engine waits for them.
inline void edgeStagesAnswer(CalibrationFlagsRecord& flags)
{
    if (flags.CalibrationHandshake == 1) flags.CalibrationHandshake = 2;
}

} // namespace calibtest
