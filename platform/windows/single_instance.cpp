// One holder per name in the session: a named mutex that the holder creates, open only to its
// user and SYSTEM. The name goes with the holder's handle, also when the holder dies, so a
// crashed instance never blocks.
#include "win_object.h"

#include <qr7platform/log.h>
#include <qr7platform/object_namespace.h>
#include <qr7platform/single_instance.h>

namespace qr7 {

namespace {
std::nullptr_t refuse(const std::string& reason, std::string* error)
{
    logOrStore(reason, error);
    return nullptr;
}
} // namespace

std::unique_ptr<SingleInstanceLock> SingleInstanceLock::acquire(const std::string& name, std::string* error)
{
    if (error != nullptr) error->clear();
    std::string why;
    const std::string objectName = objectPath(name + ".instance", &why);
    if (objectName.empty()) return refuse("single instance check: " + why, error);
    SECURITY_ATTRIBUTES* security = win::ownUserOnly(&why);
    if (security == nullptr) return refuse("single instance check: " + why, error);
    HANDLE mutex = CreateMutexA(security, FALSE, objectName.c_str());
    const DWORD created = GetLastError();
    // Undecidable: treat as held, so two instances never run together.
    if (mutex == nullptr)
        return refuse("single instance check: can't create '" + objectName + "': " + win::errorText(created), error);
    if (created == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return nullptr;
    }
    return std::unique_ptr<SingleInstanceLock>(new SingleInstanceLock(win::handleToInt(mutex)));
}

SingleInstanceLock::~SingleInstanceLock()
{
    if (fd_ != 0 && fd_ != -1) CloseHandle(win::intToHandle(fd_));
}

} // namespace qr7
