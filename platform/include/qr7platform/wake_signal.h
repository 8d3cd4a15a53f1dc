// A signal one thread waits on and any other thread raises: lets a worker that waits on a device
// return at once when there is something else to do.
#pragma once

namespace qr7 {

class WakeSignal {
public:
    WakeSignal();
    ~WakeSignal();
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    // Raises the signal (any thread); it stays raised until a wait or clear() takes it.
    void notify();
    // Waits at most timeoutMs for the signal; true when it was raised (and takes it).
    bool wait(int timeoutMs);
    // Takes a raised signal without waiting.
    void clear();
    // A descriptor that is readable while the signal is raised, for waits on several things;
    // -1 when none could be made (then waits are plain sleeps).
    int fd() const { return fd_; }

private:
    int fd_;
};

} // namespace qr7
