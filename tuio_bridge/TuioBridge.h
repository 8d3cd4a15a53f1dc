// One poll of the bridge: the shutdown mark, the two finger slots with their absence counters,
// the pacing of the busy loop, and the log lines of new cursors.
#pragma once
#include <ostream>

#include "SharedBlockReader.h"
#include "TuioServer.h"

namespace qr7 {
class Clock;
}

namespace qr7tuio {

// A finger record of the block that a TUIO cursor stands for.
struct FingerSlot {
    TUIO::TuioCursor* cursor = nullptr;
    bool added = false;
    int absent = 0; // absent polls since the cursor was added
};

class TuioBridge {
public:
    static constexpr int kPresent = 2;
    static constexpr int kRemoveAfterAbsent = 40;
    static constexpr int kPacingPolls = 1000;

    // `log` may be null (no logging).
    TuioBridge(TUIO::TuioServer& server, qr7::Clock& clock, std::ostream* log)
        : server_(server), clock_(clock), log_(log) {}

    // True when finger 1 carries 999 as status, x and y.
    static bool isShutdownMark(const BlockSnapshot& s);
    // Block thousandths to a TUIO coordinate (the product is formed in double, then narrowed).
    static float toUnit(int thousandths);

    // Runs one poll on `s`: a frame with both slots, then the commit. False on the shutdown
    // mark, with nothing committed.
    bool poll(const BlockSnapshot& s);

    const FingerSlot& slot(int index) const { return slots_[index]; }

private:
    void present(int index, float x, float y);
    void absent(int index);
    void pace(int* counter);
    void logNewCursor(int index, float x, float y);

    TUIO::TuioServer& server_;
    qr7::Clock& clock_;
    std::ostream* log_;
    FingerSlot slots_[2];
    int presentPacing_ = 0;
    int absentPacing_ = 0;
};

} // namespace qr7tuio
