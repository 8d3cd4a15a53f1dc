// What each backend does for SingleInstanceLock::acquire (platform/common/single_instance.cpp):
// takes the lock `name` for this process with the platform's own means.
#pragma once
#include <string>

namespace qr7 {
namespace common {

enum class InstanceLock {
    Taken,   // this process holds it now; its handle (descriptor) is in *handle
    Held,    // another holder has it
    Failed,  // the check itself could not be made; the reason is in *why (the caller treats it
             // as held, so two instances never run together)
};
InstanceLock takeInstanceLock(const std::string& name, int* handle, std::string* why);

} // namespace common
} // namespace qr7
