// A mutex shared by name between processes. A holder that dies does not block the others:
// the next wait succeeds and says so, like an abandoned Windows mutex.
#pragma once
#include <memory>
#include <string>

namespace qr7 {

enum class WaitResult { Acquired, Abandoned, Timeout, Failed };

class NamedMutex {
public:
    // Creates or opens the mutex `name`; nullptr on failure with a reason in *error.
    static std::unique_ptr<NamedMutex> open(const std::string& name, std::string* error = nullptr);
    // Removes the name `name`, like SharedMemory::unlink. For tests and clean-up.
    static bool unlink(const std::string& name);
    virtual ~NamedMutex() = default;
    // Waits at most timeoutMs (negative: forever). Acquired and Abandoned both mean "held now".
    virtual WaitResult wait(int timeoutMs) = 0;
    virtual void release() = 0;
};

inline bool held(WaitResult r) { return r == WaitResult::Acquired || r == WaitResult::Abandoned; }

} // namespace qr7
