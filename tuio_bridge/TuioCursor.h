// A TUIO cursor: a point with a time stamp (TuioPoint), a session id and its motion
// (TuioContainer), and the cursor itself (TuioCursor).
#pragma once
#include <cstdint>

#include "TuioTime.h"

namespace TUIO {

class TuioPoint {
public:
    TuioPoint() = default;
    TuioPoint(const TuioTime& t, float x, float y) : time_(t), x_(x), y_(y) {}
    virtual ~TuioPoint() = default;
    float getX() const { return x_; }
    float getY() const { return y_; }
    const TuioTime& getTuioTime() const { return time_; }

protected:
    TuioTime time_;
    float x_ = 0.0f;
    float y_ = 0.0f;
};

class TuioContainer : public TuioPoint {
public:
    TuioContainer() = default;
    TuioContainer(const TuioTime& t, int32_t sessionId, float x, float y)
        : TuioPoint(t, x, y), sessionId_(sessionId) {}
    int32_t getSessionID() const { return sessionId_; }
    float getXSpeed() const { return xSpeed_; }
    float getYSpeed() const { return ySpeed_; }
    float getMotionSpeed() const { return motionSpeed_; }
    float getMotionAccel() const { return motionAccel_; }

    // Moves to (x, y) at time t and derives the velocities from the time since the last move.
    // A move without time passed (same millisecond, or the tick count wrapped) keeps the old
    // motion: there is no time to divide by.
    void update(const TuioTime& t, float x, float y);

protected:
    int32_t sessionId_ = 0;
    float xSpeed_ = 0.0f;
    float ySpeed_ = 0.0f;
    float motionSpeed_ = 0.0f;
    float motionAccel_ = 0.0f;
};

class TuioCursor : public TuioContainer {
public:
    using TuioContainer::TuioContainer;
};

} // namespace TUIO
