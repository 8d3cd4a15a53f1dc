// The per-frame values of the output hub that both roads share.
#pragma once
#include <cstdint>

struct FrameFinger {
    int32_t counter = 0;  // advances on every call of the hub
    int32_t status = 0;   // 2 finger down, 1 no finger
    int32_t X = 0;        // oriented device coordinates; only the low 16 bits reach a report
    int32_t Y = 0;
    int32_t pointerId = 0;  // the tracker's id of the finger (0 or 1); meaningful while down
};

struct FrameRecord {
    FrameFinger finger[2];
};
