// Named objects of tests never meet those of a running controller or of another test program:
// every test program runs in its own object namespace (TestNamespace.cpp sets QR7_NAMESPACE at
// start and removes the namespace's folder at exit). ScopedNamespace moves a part of a test
// into yet another namespace and removes it afterwards.
#pragma once
#include <qr7platform/object_namespace.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace qr7test {

// A namespace tag no other test process uses.
inline std::string uniqueNamespaceTag(const std::string& stem)
{
    static std::atomic<int> counter{0};
    return stem + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

// Removes the folder of the namespace in force (everything a test created in it).
inline void removeCurrentNamespace()
{
    const std::string dir = qr7::objectNamespacePath();
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
}

// Sets QR7_NAMESPACE for its lifetime; removes that namespace and restores the old value after.
class ScopedNamespace {
public:
    explicit ScopedNamespace(const std::string& tag = uniqueNamespaceTag("s"))
    {
        const char* old = std::getenv(qr7::kObjectNamespaceVariable);
        hadOld_ = old != nullptr;
        if (hadOld_) old_ = old;
        setenv(qr7::kObjectNamespaceVariable, tag.c_str(), 1);
        removeCurrentNamespace();
        path_ = qr7::objectNamespacePath();
    }
    ~ScopedNamespace()
    {
        removeCurrentNamespace();
        if (hadOld_)
            setenv(qr7::kObjectNamespaceVariable, old_.c_str(), 1);
        else
            unsetenv(qr7::kObjectNamespaceVariable);
    }
    ScopedNamespace(const ScopedNamespace&) = delete;
    ScopedNamespace& operator=(const ScopedNamespace&) = delete;

    // The namespace's folder (it may not exist yet).
    const std::string& path() const { return path_; }

private:
    bool hadOld_ = false;
    std::string old_;
    std::string path_;
};

} // namespace qr7test
