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

} // namespace win
} // namespace qr7
