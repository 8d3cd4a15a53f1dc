// Session time of the TUIO server: whole seconds plus microseconds, built from a millisecond tick.
#pragma once
#include <cstdint>

namespace TUIO {

struct TuioTime {
    int64_t seconds = 0;
    int64_t micros = 0;

    static TuioTime fromMs(int64_t ms) { return TuioTime{ms / 1000, (ms % 1000) * 1000}; }
    int64_t totalMs() const { return seconds * 1000 + micros / 1000; }
    bool operator==(const TuioTime& o) const { return seconds == o.seconds && micros == o.micros; }
    bool operator!=(const TuioTime& o) const { return !(*this == o); }
};

} // namespace TUIO
