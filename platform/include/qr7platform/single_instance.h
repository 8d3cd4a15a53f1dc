// A lock that only one process per user can hold for a given name.
#pragma once
#include <memory>
#include <string>

namespace qr7 {

class SingleInstanceLock {
public:
    // nullptr when another process holds the lock `name` already. The lock is held until the
    // object is destroyed or the process ends (also when it dies).
    static std::unique_ptr<SingleInstanceLock> acquire(const std::string& name);
    ~SingleInstanceLock();

private:
    explicit SingleInstanceLock(int fd) : fd_(fd) {}
    int fd_;
};

} // namespace qr7
