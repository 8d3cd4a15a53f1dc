/*
 * Moves a cursor to a new position and time, deriving its motion from the difference to the stored
 * values.
 */
#include "TuioCursor.h"

#include <cmath>

namespace TUIO {

void TuioContainer::update(const TuioTime& t, float x, float y)
{
    const int64_t dtMs = t.totalMs() - time_.totalMs();
    if (dtMs > 0) {
        const float dt = static_cast<float>(dtMs) / 1000.0f;
        const float dx = x - x_;
        const float dy = y - y_;
        const float dx2 = dx * dx;
        const float dy2 = dy * dy;
        const float sum = dx2 + dy2;
        const float distance = std::sqrt(sum);
        const float xSpeed = dx / dt;
        const float ySpeed = dy / dt;
        const float speed = distance / dt;
        // Uses the speed of the previous move, so motionSpeed_ must not be overwritten earlier.
        // From rest, 0.1 units in 100 ms give speed 1 and acceleration 10.
        const float speedChange = speed - motionSpeed_;
        const float accel = speedChange / dt;
        xSpeed_ = xSpeed;
        ySpeed_ = ySpeed;
        motionSpeed_ = speed;
        motionAccel_ = accel;
    }
    x_ = x;
    y_ = y;
    time_ = t;
}

} // namespace TUIO
