// The single-instance check as every platform answers it: held, taken, or not decidable (which
// counts as held, with the reason to the caller or the error log).
#include "instance_lock.h"

#include <qr7platform/log.h>
#include <qr7platform/single_instance.h>

namespace qr7 {

std::unique_ptr<SingleInstanceLock> SingleInstanceLock::acquire(const std::string& name, std::string* error)
{
    if (error != nullptr) error->clear();
    int handle = -1;
    std::string why;
    switch (common::takeInstanceLock(name, &handle, &why)) {
    case common::InstanceLock::Taken:
        return std::unique_ptr<SingleInstanceLock>(new SingleInstanceLock(handle));
    case common::InstanceLock::Held:
        return nullptr;
    case common::InstanceLock::Failed:
        break;
    }
    logOrStore("single instance check: " + why, error);
    return nullptr;
}

} // namespace qr7
