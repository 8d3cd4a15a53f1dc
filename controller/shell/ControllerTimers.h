// The controller's repeating timers on the injected clock: each has an id, a period and the
// tick it is next due at. A front end drives them: the headless loop sleeps until the next due
// tick on the real clock, tests and qr7-replay advance a virtual clock to it.
#pragma once
#include <cstdint>
#include <functional>

namespace qr7 {
class Clock;
}

class ControllerTimers {
public:
    using Callback = std::function<void()>;
    static constexpr int kMaxTimers = 8;

    explicit ControllerTimers(qr7::Clock& clock) : clock_(clock) {}

    // Registers a stopped timer; false when the id is taken or the table is full.
    bool Add(int id, Callback callback);
    // (Re)starts a repeating timer: first due periodMs from now, then every periodMs.
    void Start(int id, uint32_t periodMs);
    void Stop(int id);
    void StopAll();
    bool Running(int id) const;
    uint32_t Period(int id) const;

    // Runs every timer that is due, earliest due first; timers due at the same tick run in the
    // order they were added. Each timer runs at most once per call (late ticks are not caught
    // up, as with toolkit timers). A callback may restart or stop any timer. Returns the count.
    int RunDue();
    // Milliseconds until the next timer is due (0 when one is due now), -1 when none runs.
    int32_t MsUntilNext() const;

private:
    struct Timer {
        int id = 0;
        bool running = false;
        uint32_t period = 0;
        uint32_t due = 0;
        Callback callback;
    };
    Timer* find(int id);
    const Timer* find(int id) const;

    qr7::Clock& clock_;
    Timer timers_[kMaxTimers];
    int count_ = 0;
};
