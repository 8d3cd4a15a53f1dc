// Named mutexes: Windows kernel mutexes. A holder that ends without releasing leaves the mutex
// abandoned, and the next wait gets it with WAIT_ABANDONED: reported as Abandoned, as the
// Linux backend reports a dead holder. The holding thread may wait on it again (recursive).
// A mutex this process creates lets only its user and SYSTEM in (win_object.h).
#include "win_object.h"

#include <qr7platform/named_mutex.h>
#include <qr7platform/object_namespace.h>

namespace qr7 {
namespace {

class WinNamedMutex final : public NamedMutex {
public:
    explicit WinNamedMutex(HANDLE mutex) : mutex_(mutex) {}
    ~WinNamedMutex() override { CloseHandle(mutex_); }

    WaitResult wait(int timeoutMs) override
    {
        switch (WaitForSingleObject(mutex_, timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs))) {
        case WAIT_OBJECT_0:
            return WaitResult::Acquired;
        case WAIT_ABANDONED:
            return WaitResult::Abandoned;
        case WAIT_TIMEOUT:
            return WaitResult::Timeout;
        default:
            return WaitResult::Failed;
        }
    }

    // Releasing a mutex this thread does not own fails harmlessly.
    void release() override { ReleaseMutex(mutex_); }

private:
    HANDLE mutex_;
};

} // namespace

std::unique_ptr<NamedMutex> NamedMutex::open(const std::string& name, std::string* error)
{
    const std::string objectName = objectPath(name, error);
    if (objectName.empty()) return nullptr;
    SECURITY_ATTRIBUTES* security = win::ownUserOnly(error);
    if (security == nullptr) return nullptr;
    HANDLE mutex = CreateMutexA(security, FALSE, objectName.c_str());
    if (mutex == nullptr) {
        win::fail(error, "can't open named mutex '" + name + "'", GetLastError());
        return nullptr;
    }
    return std::make_unique<WinNamedMutex>(mutex);
}

// A mutex's name goes away with its last handle.
bool NamedMutex::unlink(const std::string&)
{
    return false;
}

} // namespace qr7
