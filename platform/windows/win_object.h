// Helpers the Windows backends share: handles kept in the headers' int slots, error texts.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

namespace qr7 {
namespace win {

// Kernel handles fit in 32 bits (Windows keeps them so for 32-bit interop), so the headers'
// int slots carry them: truncated on the way in, sign-extended on the way out.
inline int handleToInt(HANDLE h) { return static_cast<int>(reinterpret_cast<intptr_t>(h)); }
inline HANDLE intToHandle(int v) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(v)); }

// "<text of the error> (<code>)".
std::string errorText(DWORD code);

// Stores "what: <error text>" in *error when given; always returns false.
bool fail(std::string* error, const std::string& what, DWORD code);
bool fail(std::string* error, const std::string& what);

// A name that can stand for one kernel object: not empty, no backslash, no NUL.
bool validObjectName(const std::string& name, std::string* error);

// The security of every named object the suite creates (mappings, mutexes, pipes): owned by the
// user the process runs as, whose access list (protected from inheritance) lets only that user
// and SYSTEM in. Other users of the machine (fast user switching, remote desktop) can neither
// open nor add to them; pipes need it most, as their names are machine-wide. Built once; nullptr
// with a reason in *error when the process's user cannot be read (nothing is created then).
SECURITY_ATTRIBUTES* ownUserOnly(std::string* error);

// The user the process runs as, "S-1-5-21-..."; empty when it cannot be read.
std::string currentUserSid();

// True when the kernel object behind `handle` is owned by the user the process runs as. Otherwise
// false, with its owner ("S-1-...", or "none") in *owner.
bool ownedByCurrentUser(HANDLE handle, std::string* owner);

} // namespace win
} // namespace qr7
