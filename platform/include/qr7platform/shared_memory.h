// Named shared memory with the lifetime of a Windows page-file mapping: while any process has
// the block open it keeps its contents; the first opener after everyone closed sees zeros.
#pragma once
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

namespace qr7 {

class SharedMemory {
public:
    // Creates or opens the block `name` with at least `size` bytes, mode 0600, mapped
    // read/write. Returns nullptr on failure with a reason in *error when given.
    static std::unique_ptr<SharedMemory> open(const std::string& name, std::size_t size,
                                              std::string* error = nullptr);
    // Removes the name `name`, so the next open starts a new block even
    // while old users still have the old one open. For tests and clean-up; false when absent.
    static bool unlink(const std::string& name);
    virtual ~SharedMemory() = default;
    virtual void* data() = 0;
    virtual std::size_t size() const = 0;
    // True when this opener found no other user and so started from a zero-filled block.
    virtual bool fresh() const = 0;
    // False, with a message naming the block in *error, when another process of the user has
    // cut the object below the mapped size since it was opened: touching the mapping then would
    // end the process (SIGBUS). Holders check before each use and leave the block alone then.
    virtual bool intact(std::string* error = nullptr) const
    {
        (void)error;
        return true;
    }
    // Copy `n` bytes at `offset` out of or into the block. A check with intact() before touching
    // data() still leaves a moment in which the object can be cut; these copies cannot end the
    // process then: they give false. Also false for a range outside the block.
    virtual bool readAt(std::size_t offset, void* out, std::size_t n)
    {
        if (offset > size() || n > size() - offset) return false;
        std::memcpy(out, static_cast<const unsigned char*>(data()) + offset, n);
        return true;
    }
    virtual bool writeAt(std::size_t offset, const void* in, std::size_t n)
    {
        if (offset > size() || n > size() - offset) return false;
        std::memcpy(static_cast<unsigned char*>(data()) + offset, in, n);
        return true;
    }
};

} // namespace qr7
