// WakeSignal on an auto-reset event: a wait that sees it raised takes it.
#include "win_object.h"

#include <qr7platform/wake_signal.h>

namespace qr7 {

WakeSignal::WakeSignal()
{
    // Auto-reset and initially not raised, so the first wait blocks until notify() is called.
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    fd_ = event == nullptr ? -1 : win::handleToInt(event);
}

WakeSignal::~WakeSignal()
{
    if (fd_ != -1) CloseHandle(win::intToHandle(fd_));
}

void WakeSignal::notify()
{
    if (fd_ != -1) SetEvent(win::intToHandle(fd_));
}

void WakeSignal::clear()
{
    if (fd_ != -1) ResetEvent(win::intToHandle(fd_));
}

bool WakeSignal::wait(int timeoutMs)
{
    // A negative timeout becomes 0: cast to DWORD, -1 would be INFINITE and the wait would never
    // time out.
    if (timeoutMs < 0) timeoutMs = 0;
    if (fd_ == -1) {
        // Without an event the full timeout is still slept, so a caller looping on wait() doesn't
        // spin.
        Sleep(static_cast<DWORD>(timeoutMs));
        return false;
    }
    return WaitForSingleObject(win::intToHandle(fd_), static_cast<DWORD>(timeoutMs)) == WAIT_OBJECT_0;
}

} // namespace qr7
