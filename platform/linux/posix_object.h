// Helpers the Linux backends share: object names, error texts and the shared memory opener that
// lets a caller initialise a block before any other process can see it.
#pragma once
#include <qr7platform/shared_memory.h>

#include <functional>
#include <memory>
#include <string>

namespace qr7 {
namespace posix {

// The text of an errno value (thread-safe).
std::string errorText(int err);

// Stores "what: <errno text>" in *error when given; always returns false.
bool fail(std::string* error, const std::string& what, int err);
bool fail(std::string* error, const std::string& what);

// A name that can stand for one file or object inside a folder: not empty, no '/', not "." or "..".
bool validObjectName(const std::string& name, std::string* error);

// The file of shared memory block `name` in the namespace folder `dir`.
std::string sharedMemoryPath(const std::string& dir, const std::string& name);

// SharedMemory::open with a hook: when this opener is the only user, `initialise` runs on the
// zero-filled block while the opener still holds it exclusively, so no other process ever maps
// a half-initialised block.
std::unique_ptr<SharedMemory> openSharedMemory(const std::string& name, std::size_t size,
                                               std::string* error,
                                               const std::function<void(void*, std::size_t)>& initialise);

} // namespace posix
} // namespace qr7
