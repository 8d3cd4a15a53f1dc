// A lock that only one process per user can hold for a given name.
#pragma once
#include <memory>
#include <string>

namespace qr7 {

class SingleInstanceLock {
public:
    // nullptr when another process holds the lock `name` already. The lock is held until the
    // object is destroyed or the process ends (also when it dies). When the check itself cannot
    // be made (the object folder is refused, the lock cannot be taken or asked) it is nullptr
    // too, so two instances never run together: then the reason goes to *error when given (and
    // *error stays empty for a lock that is merely held), else to the error log.
    static std::unique_ptr<SingleInstanceLock> acquire(const std::string& name, std::string* error = nullptr);
    ~SingleInstanceLock();

private:
    explicit SingleInstanceLock(int fd) : fd_(fd) {}
    int fd_;
};

} // namespace qr7
