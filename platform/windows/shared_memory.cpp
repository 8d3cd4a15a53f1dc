// Named shared memory: a page-file-backed named file mapping. Windows gives the lifetime the
// interface describes by itself: the mapping lives while any process holds a handle, and the
// first creator after everyone closed gets zero-filled pages. A mapping this process creates
// lets only its user and SYSTEM in (win_object.h); one that exists already keeps its own.
#include "win_object.h"

#include <qr7platform/object_namespace.h>
#include <qr7platform/shared_memory.h>

namespace qr7 {
namespace {

class WinSharedMemory final : public SharedMemory {
public:
    WinSharedMemory(HANDLE mapping, void* data, std::size_t size, bool fresh)
        : mapping_(mapping), data_(data), size_(size), fresh_(fresh)
    {
    }
    ~WinSharedMemory() override
    {
        UnmapViewOfFile(data_);
        CloseHandle(mapping_);
    }
    void* data() override { return data_; }
    std::size_t size() const override { return size_; }
    bool fresh() const override { return fresh_; }

private:
    HANDLE mapping_;
    void* data_;
    std::size_t size_;
    bool fresh_;
};

} // namespace

std::unique_ptr<SharedMemory> SharedMemory::open(const std::string& name, std::size_t size, std::string* error)
{
    const std::string objectName = objectPath(name, error);
    if (objectName.empty()) return nullptr;
    if (size == 0) {
        win::fail(error, "shared memory '" + name + "' needs a size");
        return nullptr;
    }
    SECURITY_ATTRIBUTES* security = win::ownUserOnly(error);
    if (security == nullptr) return nullptr;
    const unsigned long long wanted = size;
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, security, PAGE_READWRITE,
                                        static_cast<DWORD>(wanted >> 32), static_cast<DWORD>(wanted & 0xFFFFFFFFu),
                                        objectName.c_str());
    const DWORD created = GetLastError();
    if (mapping == nullptr) {
        win::fail(error, "can't open shared memory '" + name + "'", created);
        return nullptr;
    }
    const bool fresh = created != ERROR_ALREADY_EXISTS;
    // A view larger than an existing mapping fails here, so a block is never used beyond its end.
    void* data = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, size);
    if (data == nullptr) {
        win::fail(error, "can't map shared memory '" + name + "'", GetLastError());
        CloseHandle(mapping);
        return nullptr;
    }
    return std::make_unique<WinSharedMemory>(mapping, data, size, fresh);
}

// A mapping's name goes away with its last handle; there is nothing to remove by name.
bool SharedMemory::unlink(const std::string&)
{
    return false;
}

} // namespace qr7
