// What a front end without a calibration window tells the user while a calibration runs:
// which target to touch and where, how far its capture is, when it is done, and where the
// points were stored. The headless front end prints the lines on standard error (the journal,
// when a service manager runs it).
#pragma once
#include <string>
#include <vector>

class ControllerCore;

class CalibrationReport {
public:
    // The lines to tell after the calibration window changed (opened, repainted, closed); none
    // when nothing worth telling changed since the last call.
    std::vector<std::string> Update(ControllerCore& core);

    // "top left", "top right", "bottom left", "bottom right" for targets 0 … 3.
    static const char* TargetName(int target);

private:
    bool open_ = false;
    int target_ = -1;    // the target being captured, -1 before the first
    int quarters_ = 0;   // quarters of its capture told so far
};
