// One holder per name in the session: a named mutex that the holder creates, open only to its
// user and SYSTEM. The name goes with the holder's handle, also when the holder dies, so a
// crashed instance never blocks.
#include "instance_lock.h"
#include "win_object.h"

#include <qr7platform/object_namespace.h>
#include <qr7platform/single_instance.h>

namespace qr7 {

common::InstanceLock common::takeInstanceLock(const std::string& name, int* handle, std::string* why)
{
    const std::string objectName = objectPath(name + ".instance", why);
    if (objectName.empty()) return InstanceLock::Failed;
    SECURITY_ATTRIBUTES* security = win::ownUserOnly(why);
    if (security == nullptr) return InstanceLock::Failed;
    HANDLE mutex = CreateMutexA(security, FALSE, objectName.c_str());
    const DWORD created = GetLastError();
    if (mutex == nullptr) {
        win::fail(why, "can't create '" + objectName + "'", created);
        return InstanceLock::Failed;
    }
    if (created == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return InstanceLock::Held;
    }
    *handle = win::handleToInt(mutex);
    return InstanceLock::Taken;
}

SingleInstanceLock::~SingleInstanceLock()
{
    if (fd_ != 0 && fd_ != -1) CloseHandle(win::intToHandle(fd_));
}

} // namespace qr7
