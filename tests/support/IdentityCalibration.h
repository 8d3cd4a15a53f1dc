// A 1:1 calibration: the foil's 0.1 and 0.9 lines land on the screen's, so a simulated finger
// comes out where it lies on the foil. kIdentityCalibration holds the keys of the three stored
// targets and no mode key, for those that choose their road themselves ("Win7Touch=1" the
// virtual device); kIdentityOnThePipe adds the pipe road, as tests/support/identity-calibration.ini
// (the scripts' copy) has it.
#pragma once
#include <string>

namespace qr7test {

inline const std::string kIdentityCalibration =
    "Calib_Ref_TL_SA=0.1\nCalib_Ref_TL_SB=0.1\nCalib_Ref_TL_SX=0.1\nCalib_Ref_TL_SY=0.1\n"
    "Calib_Ref_TR_SA=0.9\nCalib_Ref_TR_SB=0.1\nCalib_Ref_TR_SX=0.9\nCalib_Ref_TR_SY=0.1\n"
    "Calib_Ref_BL_SA=0.1\nCalib_Ref_BL_SB=0.9\nCalib_Ref_BL_SX=0.1\nCalib_Ref_BL_SY=0.9\n";

inline const std::string kIdentityOnThePipe = kIdentityCalibration + "Win7Touch=0\n";

} // namespace qr7test
