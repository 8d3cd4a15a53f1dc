/*
 * Turns each block snapshot into one server frame. poll starts the frame, lets present or absent
 * update each finger's slot, then commits. The frame has to start first because new and moved
 * cursors are stamped with its time.
 */
#include "TuioBridge.h"

#include <qr7platform/clock.h>

namespace qr7tuio {

bool TuioBridge::isShutdownMark(const BlockSnapshot& s)
{
    return s.status1 == 999 && s.x1 == 999 && s.y1 == 999;
}

float TuioBridge::toUnit(int thousandths)
{
    const double product = static_cast<double>(thousandths) * 0.001;
    return static_cast<float>(product);
}

bool TuioBridge::poll(const BlockSnapshot& s)
{
    if (isShutdownMark(s)) return false;
    const float x1 = toUnit(s.x1);
    const float y1 = toUnit(s.y1);
    const float x2 = toUnit(s.x2);
    const float y2 = toUnit(s.y2);
    server_.startFrame(TUIO::TuioTime::fromMs(clock_.tickMs()));

    if (s.status1 == kPresent) {
        present(0, x1, y1);
        // Finger 1 alone drives the pacing, so each poll advances exactly one of the two counters.
        pace(&presentPacing_);
    } else {
        absent(0);
        pace(&absentPacing_);
    }
    if (s.status2 == kPresent) present(1, x2, y2);
    else absent(1);

    server_.commitFrame();
    return true;
}

void TuioBridge::present(int index, float x, float y)
{
    FingerSlot& slot = slots_[index];
    if (!slot.added) {
        slot.absent = 0;
        slot.cursor = server_.addCursor(x, y);
        // A null cursor leaves the slot unadded, so the next present poll tries again.
        slot.added = slot.cursor != nullptr;
        if (slot.added) logNewCursor(index, x, y);
    }
    // On the poll that added the cursor this changes nothing: the time stamps are equal.
    if (slot.added) server_.updateCursor(slot.cursor, x, y);
}

void TuioBridge::absent(int index)
{
    FingerSlot& slot = slots_[index];
    ++slot.absent;
    // Absences add up over the cursor's life, as present clears the count only before adding: 39
    // keep the cursor, the 40th removes it, even with present polls in between.
    if (slot.absent >= kRemoveAfterAbsent) {
        if (slot.added) server_.removeCursor(slot.cursor);
        slot.cursor = nullptr;
        slot.added = false;
        slot.absent = 0;
    }
}

void TuioBridge::pace(int* counter)
{
    // The first sleep comes on call 1001; the counter then restarts at 1, so later ones follow
    // every 1000 calls.
    if (*counter == kPacingPolls) {
        clock_.sleepMs(1);
        *counter = 0;
    }
    ++*counter;
}

void TuioBridge::logNewCursor(int index, float x, float y)
{
    if (log_ == nullptr) return;
    if (index == 0) {
        *log_ << "First Cursor \n" << "First Finger X = " << x << '\n' << "First Finger Y = " << y << '\n';
    } else {
        *log_ << "Second Cursor\n" << "Second Finger X = " << x << '\n' << "Second  Finger Y = " << y << '\n';
    }
    log_->flush();
}

} // namespace qr7tuio
