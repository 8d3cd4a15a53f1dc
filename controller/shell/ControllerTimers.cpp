/*
 * Keeps a fixed table of repeating timers and runs their callbacks when a caller polls RunDue; no
 * code here sleeps or starts a thread. Add fills the next slot and Start arms it, so an id must be
 * added before it can be started. Slots are not freed or reordered, so slot order stays the order
 * of adding.
 */
#include "shell/ControllerTimers.h"

#include <qr7platform/clock.h>

namespace {
// Signed distance from `now` to `due` on a tick count that wraps at 2^32.
int32_t untilDue(uint32_t due, uint32_t now) { return static_cast<int32_t>(due - now); }
} // namespace

ControllerTimers::Timer* ControllerTimers::find(int id)
{
    for (int i = 0; i < count_; ++i)
        if (timers_[i].id == id) return &timers_[i];
    return nullptr;
}

const ControllerTimers::Timer* ControllerTimers::find(int id) const
{
    for (int i = 0; i < count_; ++i)
        if (timers_[i].id == id) return &timers_[i];
    return nullptr;
}

bool ControllerTimers::Add(int id, Callback callback)
{
    if (find(id) != nullptr || count_ >= kMaxTimers) return false;
    Timer& t = timers_[count_++];
    t.id = id;
    t.callback = std::move(callback);
    return true;
}

void ControllerTimers::Start(int id, uint32_t periodMs)
{
    Timer* t = find(id);
    if (t == nullptr) return;
    t->running = true;
    // A zero period would be due again at once, for ever, without time moving on.
    t->period = periodMs == 0 ? 1 : periodMs;
    // The sum may wrap: at tick 4294967290 a period of 10 gives due 4, and untilDue still returns
    // 10.
    t->due = clock_.tickMs() + t->period;
}

void ControllerTimers::Stop(int id)
{
    if (Timer* t = find(id)) t->running = false;
}

void ControllerTimers::StopAll()
{
    for (int i = 0; i < count_; ++i) timers_[i].running = false;
}

bool ControllerTimers::Running(int id) const
{
    const Timer* t = find(id);
    return t != nullptr && t->running;
}

uint32_t ControllerTimers::Period(int id) const
{
    const Timer* t = find(id);
    return t == nullptr ? 0 : t->period;
}

int ControllerTimers::RunDue()
{
    const uint32_t now = clock_.tickMs();
    bool ran[kMaxTimers] = {};
    int count = 0;
    for (;;) {
        int next = -1;
        for (int i = 0; i < count_; ++i) {
            const Timer& t = timers_[i];
            if (!t.running || ran[i] || untilDue(t.due, now) > 0) continue;
            // Strictly earlier, so on a tie the lower slot keeps its place.
            if (next < 0 || untilDue(t.due, timers_[next].due) < 0) next = i;
        }
        if (next < 0) return count;
        Timer& t = timers_[next];
        // Marked, and given its next tick, before the callback runs, so a Start or Stop inside the
        // callback has the last word.
        ran[next] = true;
        // Repeating: the next tick is one period after this one unless the callback restarts.
        t.due = now + t.period;
        ++count;
        if (t.callback) t.callback();
    }
}

int32_t ControllerTimers::MsUntilNext() const
{
    const uint32_t now = clock_.tickMs();
    int32_t best = -1;
    for (int i = 0; i < count_; ++i) {
        const Timer& t = timers_[i];
        if (!t.running) continue;
        int32_t d = untilDue(t.due, now);
        // Without this an overdue timer could look like the -1 that means none runs.
        if (d < 0) d = 0;
        if (best < 0 || d < best) best = d;
    }
    return best;
}
